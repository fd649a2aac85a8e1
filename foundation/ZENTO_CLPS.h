#pragma once
// A length-prefixed string held as one object, and functions on raw LPS blocks
// (one C-heap block: a 32-bit little-endian count, then the bytes).
#include <cstddef>
#include <cstdint>

class ZENTO_CString;
class ZENTO_CInputStream;
class ZENTO_COutputStream;

class ZENTO_CLPS {
public:
    ZENTO_CLPS() = default;
    explicit ZENTO_CLPS(uint32_t value);
    ZENTO_CLPS(const void* bytes, int count);
    explicit ZENTO_CLPS(const char16_t* text);
    explicit ZENTO_CLPS(const char* text);
    ZENTO_CLPS(const ZENTO_CLPS& other);
    ZENTO_CLPS& operator=(const ZENTO_CLPS& other);
    virtual ~ZENTO_CLPS();

    int GetLength() const { return static_cast<int>(size_ - 4); }
    int GetSize() const { return static_cast<int>(size_); }
    const unsigned char* GetBuffer() const { return buffer_; }
    const unsigned char* GetBody() const { return buffer_ != nullptr ? buffer_ + 4 : nullptr; }
    bool IsWide() const { return wide_ != 0; }

    // Body length, 0 on failure. A failed read leaves the empty LPS and sets
    // ReadFailed(), so that an empty body and a broken stream can be told apart.
    int Read(ZENTO_CInputStream& stream);
    bool ReadFailed() const { return readFailed_; }
    // Whether Read takes an LPS of this count with `left` bytes after it.
    static bool IsReadableCount(uint32_t count, int left) {
        return count < 0xFFFFFFFCu && count + 4 < 0xF0000000u &&
               count <= static_cast<uint32_t>(left);
    }
    int Write(ZENTO_COutputStream& stream) const;
    // Copies a whole raw LPS; refuses a count of 0xF0000000 or more (0, unchanged).
    uint32_t Assign(const void* rawLps);
    int Equals(const ZENTO_CLPS& other) const;

    ZENTO_CString GetString(int codePage) const;
    ZENTO_CString GetStringW() const;

private:
    void Reset();
    void SetBody(const void* bytes, uint32_t count);

    uint32_t size_ = 4;
    unsigned char* buffer_ = nullptr;
    int wide_ = 0;
    bool readFailed_ = false;
};

// Raw LPS blocks. The *Into forms take the size of the caller's buffer (bytes
// for char buffers and raw blocks, units for char16_t buffers) and return null
// without writing anything when the result does not fit.
void* LpsFromWide(const char16_t* text);
void* LpsFromChar(const char* text);
void* LpsFromWideInto(void* out, size_t outBytes, const char16_t* text);
void* LpsFromCharInto(void* out, size_t outBytes, const char* text);
void* LpsAppendWide(void** cursor, const char16_t* text);
void* LpsAppendChar(void** cursor, const char* text);
void* LpsClone(const void* lps);
char* LpsToCharString(const void* lps);
char* LpsCopyCharInto(char* out, size_t outBytes, const void* lps);
char16_t* LpsToWideCopy(const void* lps);
char16_t* LpsCopyWideInto(char16_t* out, size_t outUnits, const void* lps);
char16_t* LpsToWide(const void* lps, int codePage);
char16_t* LpsToWideInto(char16_t* out, size_t outUnits, const void* lps, int codePage);
char16_t* LpsToWideString(char16_t* out, size_t outUnits, const void* lps);
char* LpsToMultiByte(const void* lps, int codePage);
char* LpsToMultiByteInto(char* out, size_t outBytes, const void* lps, int codePage);
int IsLpsCountSane(const void* lps);
void* LpsXorBody(void* lps, int value);
// The count of a raw LPS block.
uint32_t LpsCount(const void* lps);
