#pragma once
// Byte streams over memory buffers: every packet is built in, or read from, one
// of these. Integers are little-endian; strings travel as length-prefixed
// strings (LPS: a 32-bit byte count, then the bytes). Buffers handed out come
// from the C heap and are released with free().
#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "UTF-16LE and little-endian integers are copied as they lie in memory");

class ZENTO_CString;
class ZENTO_CLPS;

// Index of the first occurrence of pattern in data, -1 when absent or when an
// argument is null or a length is not positive.
int FindBytes(const void* data, int dataLength, const void* pattern, int patternLength);

class ZENTO_CInputStream {
public:
    virtual ~ZENTO_CInputStream() = default;
    virtual int Read(void* out, int count) = 0;
    virtual uint32_t ReadUInt32(int* ok = nullptr) = 0;
    virtual uint64_t ReadUInt64(int* ok = nullptr) = 0;
    virtual uint16_t ReadUInt16(int* ok = nullptr) = 0;
    virtual uint8_t ReadUInt8(int* ok = nullptr) = 0;
    virtual void Close() = 0;
    virtual int GetSize() = 0;
};

class ZENTO_COutputStream {
public:
    virtual ~ZENTO_COutputStream() = default;
    virtual int Write(const void* data, int count) = 0;
    virtual int WriteUInt32(uint32_t value) = 0;
    virtual int WriteUInt16(uint16_t value) = 0;
    virtual int WriteUInt8(uint8_t value) = 0;
    virtual int WriteLpsA(const char* text) = 0;
    virtual int WriteLpsW(const char16_t* text) = 0;
    virtual int WriteLpsText(const char16_t* text) = 0;
    virtual int WriteLps(const void* data, int count) = 0;
    virtual void Close() = 0;
    virtual int GetSize() = 0;
    virtual unsigned char* AppendSpace(int count) = 0;
};

// Reads a block that the caller owns and keeps alive; never frees it.
class ZENTO_CBufferInputStream : public ZENTO_CInputStream {
public:
    ZENTO_CBufferInputStream() = default;
    // The view never writes through the pointer; the cast only lets the
    // reader-writer share one view type.
    ZENTO_CBufferInputStream(const void* data, int size)
        : in_{static_cast<unsigned char*>(const_cast<void*>(data)),
              data != nullptr && size > 0 ? size : 0, 0} {}

    int Read(void* out, int count) override;
    // Inline, as GetSize and Take: a packet reader calls them a few times per
    // field, and a call costs more than the read.
    uint32_t ReadUInt32(int* ok = nullptr) override {
        if (in_.size - in_.position < 4) {
            return ReadShortUInt32(ok);
        }
        uint32_t value = 0;
        std::memcpy(&value, in_.data + in_.position, 4);
        in_.position += 4;
        if (ok != nullptr) {
            *ok = 1;
        }
        return value;
    }
    uint64_t ReadUInt64(int* ok = nullptr) override;
    uint16_t ReadUInt16(int* ok = nullptr) override;
    uint8_t ReadUInt8(int* ok = nullptr) override;
    void Close() override {}
    int GetSize() override { return in_.size > in_.position ? in_.size - in_.position : 0; }

    virtual int ReadUntil(void* out, int max, const void* delimiter, int delimiterLength);
    virtual int ReadLpsString(ZENTO_CString& out, int codePage);
    virtual int ReadLpsStringW(ZENTO_CString& out);
    virtual char* ReadLpsTextA();
    virtual int ReadLpsA(char** out);
    virtual char16_t* ReadLpsTextW();
    virtual int ReadLpsW(char16_t** out);
    virtual char16_t* ReadLpsTextAToW(int codePage);
    virtual char* ReadLpsTextWToA(int codePage);
    virtual char16_t* ReadLpsTextCP(int codePage);
    virtual char16_t* ReadLpsText();
    virtual uint32_t* ReadLpsBuffer();
    // One LPS into a new heap block (count, then bytes); count + 4, or 0 with
    // *out null when the count or the bytes are not all there.
    virtual int ReadLps(uint32_t** out);
    virtual unsigned char* GetData();
    // The next count bytes where they lie, skipped over: no copy. Null, and
    // nothing consumed, when fewer are left (or count is 0 on an empty view).
    const unsigned char* Take(int count) {
        if (count < 0 || in_.data == nullptr || count > in_.size - in_.position) {
            return nullptr;
        }
        const unsigned char* bytes = in_.data + in_.position;
        in_.position += count;
        return bytes;
    }

protected:
    struct View {
        unsigned char* data = nullptr;
        int size = 0;
        int position = 0;
    };
    View in_;

private:
    // Fewer than four bytes left: what is there, as Read takes it.
    uint32_t ReadShortUInt32(int* ok);
};

// Writes into a buffer that it owns; the buffer grows to exactly what is written.
class ZENTO_CBufferOutputStream : public ZENTO_COutputStream {
public:
    ZENTO_CBufferOutputStream() = default;
    ~ZENTO_CBufferOutputStream() override;
    ZENTO_CBufferOutputStream(const ZENTO_CBufferOutputStream&) = delete;
    ZENTO_CBufferOutputStream& operator=(const ZENTO_CBufferOutputStream&) = delete;

    int Write(const void* data, int count) override;
    int WriteUInt32(uint32_t value) override;
    int WriteUInt16(uint16_t value) override;
    int WriteUInt8(uint8_t value) override;
    int WriteLpsA(const char* text) override;
    int WriteLpsW(const char16_t* text) override;
    int WriteLpsText(const char16_t* text) override;
    int WriteLps(const void* data, int count) override;
    void Close() override {}
    int GetSize() override;
    unsigned char* AppendSpace(int count) override;

    // Writes a raw LPS whole: its count and its bytes.
    virtual int WriteLpsBuffer(const void* rawLps);
    virtual unsigned char* GetData();

protected:
    struct View {
        unsigned char* data = nullptr;
        int size = 0;
        int position = 0;
    };
    // Makes room for count bytes at the write position; false when the
    // result would not fit in the 32-bit size.
    bool EnsureRoom(int count);
    View out_;
    int flag_ = 0;
};

// One owned buffer read and written at once: the packet buffer of the
// connections. Read and write positions move independently; both views always
// hold the same data pointer and size.
class ZENTO_CReaderWriter : public ZENTO_CBufferInputStream, public ZENTO_CBufferOutputStream {
public:
    ZENTO_CReaderWriter() = default;
    explicit ZENTO_CReaderWriter(const char16_t* text);
    explicit ZENTO_CReaderWriter(const char* text);
    // Holds the whole LPS, count included.
    explicit ZENTO_CReaderWriter(const ZENTO_CLPS& lps);
    ZENTO_CReaderWriter(const ZENTO_CReaderWriter& other);
    ZENTO_CReaderWriter& operator=(const ZENTO_CReaderWriter& other);
    ~ZENTO_CReaderWriter() override;

    // The four bytes of value, or an LPS whose body is those four bytes.
    static ZENTO_CReaderWriter FromUInt32(uint32_t value);
    static ZENTO_CReaderWriter LpsFromUInt32(uint32_t value);

    // Both parts: bytes left to read, the shared data pointer.
    void Close() override {}
    int GetSize() override;
    unsigned char* GetData() override;
    int Write(const void* data, int count) override;
    unsigned char* AppendSpace(int count) override;

    virtual int SeekRead(int offset, int origin);
    virtual int SeekWrite(int offset, int origin);
    virtual int Compact();
    virtual int Truncate(int size);
    // Pointer to count unread bytes (-1: all that are left), advancing over
    // them; null, with nothing consumed, when fewer than count are left.
    virtual unsigned char* ReadInPlace(int count);
    virtual unsigned char* RewindRead(int count);
    virtual unsigned char* Grow(int count);
    virtual unsigned char* AppendFilled(int count, int byteValue);
    virtual int CopyLpsTo(ZENTO_CReaderWriter& target);

    unsigned char* PointerAt(int offset);
    ZENTO_CLPS RemainingAsLps();

    int GetReadPosition() const { return in_.position; }
    int GetWritePosition() const { return out_.position; }
    int GetBufferSize() const { return out_.size; }
    int GetFlag() const { return flag_; }

private:
    void SyncInput();
    void FreeAll();
};
