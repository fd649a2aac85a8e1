/*
 * Builds, copies, reads and converts length-prefixed blocks: a 4-byte count in the machine's byte
 * order, then that many bytes without a terminator. The free functions work on bare blocks, which
 * they allocate with malloc or write into a buffer the caller gives; ZENTO_CLPS owns one such
 * block and adds stream input and output. The count is in bytes even for UTF-16 bodies, so the
 * wide paths double or halve it. Texts taken out of a block get a terminator of their own. A bare
 * block has no size besides its count, so callers must pass blocks that really hold that many
 * bytes.
 */
#include "foundation/ZENTO_CLPS.h"

#include "foundation/ZENTO_CReaderWriter.h"
#include "foundation/ZENTO_CString.h"
#include "platform/CodePage.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Assign turns down counts from here on, which also keeps count + 4 within 32 bits.
constexpr uint32_t kRefusedCount = 0xF0000000u;

void* Allocate(size_t bytes) {
    // malloc(0) may return null; asking for at least one byte makes null mean failure alone.
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block == nullptr) {
        std::abort();  // out of memory ends the program
    }
    return block;
}

size_t Utf16Length(const char16_t* text) {
    size_t n = 0;
    while (text[n] != 0) {
        ++n;
    }
    return n;
}

// The UTF-16 text "Hi" arrives as 4 bytes and becomes an 8-byte block with count 4. bytes may be
// null when count is 0, which is why the copy is skipped then.
void* MakeRaw(const void* bytes, size_t count) {
    auto* block = static_cast<unsigned char*>(Allocate(count + 4));
    auto count32 = static_cast<uint32_t>(count);
    std::memcpy(block, &count32, 4);
    if (count > 0) {
        std::memcpy(block + 4, bytes, count);
    }
    return block;
}

void* WriteRawInto(void* out, size_t outBytes, const void* bytes, size_t count) {
    // The limit is tested first so that count + 4 cannot wrap in the size comparison. A 3-byte
    // body needs outBytes of at least 7; on refusal nothing is written.
    if (out == nullptr || count > UINT32_MAX - 4 || outBytes < count + 4) {
        return nullptr;
    }
    auto count32 = static_cast<uint32_t>(count);
    std::memcpy(out, &count32, 4);
    if (count > 0) {
        std::memcpy(static_cast<unsigned char*>(out) + 4, bytes, count);
    }
    return out;
}

// Grows the block behind *cursor, which must come from malloc. With count 3 and 2 new bytes the
// block is resized to 9, the bytes go to offset 7 and the count becomes 5. realloc may move the
// block, so other copies of the old pointer are dead afterwards.
void* AppendRaw(void** cursor, const void* bytes, size_t count) {
    if (cursor == nullptr) {
        return nullptr;
    }
    if (*cursor == nullptr) {
        *cursor = MakeRaw(bytes, count);
        return *cursor;
    }
    uint32_t old = LpsCount(*cursor);
    if (count > UINT32_MAX - 4 - old) {
        return *cursor;  // the count would wrap: leave the block as it is
    }
    auto* grown = static_cast<unsigned char*>(std::realloc(*cursor, 4 + old + count));
    if (grown == nullptr) {
        std::abort();
    }
    if (count > 0) {
        std::memcpy(grown + 4 + old, bytes, count);
    }
    auto total = static_cast<uint32_t>(old + count);
    std::memcpy(grown, &total, 4);
    *cursor = grown;
    return grown;
}

const unsigned char* Body(const void* lps) {
    return static_cast<const unsigned char*>(lps) + 4;
}

}  // namespace

// A null block counts as empty. The count is copied out with memcpy because a block in a caller's
// buffer need not be aligned.
uint32_t LpsCount(const void* lps) {
    uint32_t count = 0;
    if (lps != nullptr) {
        std::memcpy(&count, lps, 4);
    }
    return count;
}

// ---- ZENTO_CLPS ----

ZENTO_CLPS::ZENTO_CLPS(uint32_t value) {
    SetBody(&value, 4);
}

ZENTO_CLPS::ZENTO_CLPS(const void* bytes, int count) {
    if (bytes != nullptr && count >= 1) {
        SetBody(bytes, static_cast<uint32_t>(count));
    }
}

ZENTO_CLPS::ZENTO_CLPS(const char16_t* text) {
    if (text != nullptr) {
        // The count is in bytes, two for each unit, and leaves the terminator out.
        SetBody(text, static_cast<uint32_t>(Utf16Length(text) * 2));
    }
    wide_ = 1;
}

ZENTO_CLPS::ZENTO_CLPS(const char* text) {
    if (text != nullptr) {
        SetBody(text, static_cast<uint32_t>(std::strlen(text)));
    }
}

ZENTO_CLPS::ZENTO_CLPS(const ZENTO_CLPS& other) {
    *this = other;
}

ZENTO_CLPS& ZENTO_CLPS::operator=(const ZENTO_CLPS& other) {
    // Reset below would free the source's block before it is copied.
    if (this == &other) {
        return *this;
    }
    Reset();
    if (other.buffer_ != nullptr) {
        SetBody(other.GetBody(), other.size_ - 4);
    }
    wide_ = other.wide_;
    readFailed_ = other.readFailed_;
    return *this;
}

ZENTO_CLPS::~ZENTO_CLPS() {
    Reset();
}

// size_ is always the body's length plus 4, so 4 means empty, with or without a block. wide_ and
// readFailed_ are left as they are.
void ZENTO_CLPS::Reset() {
    std::free(buffer_);
    buffer_ = nullptr;
    size_ = 4;
}

void ZENTO_CLPS::SetBody(const void* bytes, uint32_t count) {
    // The old block goes first, so bytes must not point into this object's own body.
    Reset();
    buffer_ = static_cast<unsigned char*>(MakeRaw(bytes, count));
    size_ = count + 4;
}

int ZENTO_CLPS::Read(ZENTO_CInputStream& stream) {
    int ok = 0;
    uint32_t count = stream.ReadUInt32(&ok);
    // The count is held against the stream's size before it is used for an allocation.
    bool sane = ok && IsReadableCount(count, stream.GetSize());
    Reset();
    wide_ = 0;
    // Assumed failed until the whole body has arrived. An empty body and a failure both return 0,
    // and only readFailed_ tells them apart; after a failure the object is empty.
    readFailed_ = true;
    if (!sane) {
        return 0;
    }
    auto* block = static_cast<unsigned char*>(Allocate(count + 4));
    int got = count == 0 ? 0 : stream.Read(block + 4, static_cast<int>(count));
    // A short read drops the partial body instead of keeping a block whose count is too high.
    if (static_cast<uint32_t>(got) != count) {
        std::free(block);
        return 0;
    }
    std::memcpy(block, &count, 4);
    buffer_ = block;
    size_ = count + 4;
    readFailed_ = false;
    return static_cast<int>(count);
}

int ZENTO_CLPS::Write(ZENTO_COutputStream& stream) const {
    // Without a block size_ is 4, so a count of 0 is still written and GetBody is not needed.
    uint32_t count = size_ - 4;
    stream.WriteUInt32(count);
    if (count == 0) {
        return 4;
    }
    return stream.Write(GetBody(), static_cast<int>(count));
}

// Null empties the object, while a refused count leaves the old body in place; both return 0. The
// bytes are copied, so rawLps stays the caller's.
uint32_t ZENTO_CLPS::Assign(const void* rawLps) {
    if (rawLps == nullptr) {
        Reset();
        return 0;
    }
    uint32_t count = LpsCount(rawLps);
    if (count >= kRefusedCount) {
        return 0;
    }
    SetBody(Body(rawLps), count);
    readFailed_ = false;
    return count;
}

// Compares bytes only: wide_ and readFailed_ play no part, and an object without a block equals
// one with an empty block.
int ZENTO_CLPS::Equals(const ZENTO_CLPS& other) const {
    if (size_ != other.size_) {
        return 0;
    }
    if (size_ == 4) {
        return 1;
    }
    return std::memcmp(GetBody(), other.GetBody(), size_ - 4) == 0 ? 1 : 0;
}

// ---- raw blocks ----

void* LpsFromWide(const char16_t* text) {
    // Null text gives a block with count 0, not a null pointer. The caller releases the result
    // with free.
    size_t units = text != nullptr ? Utf16Length(text) : 0;
    return MakeRaw(text, units * 2);
}

void* LpsFromChar(const char* text) {
    size_t n = text != nullptr ? std::strlen(text) : 0;
    return MakeRaw(text, n);
}

void* LpsFromWideInto(void* out, size_t outBytes, const char16_t* text) {
    size_t units = text != nullptr ? Utf16Length(text) : 0;
    return WriteRawInto(out, outBytes, text, units * 2);
}

void* LpsFromCharInto(void* out, size_t outBytes, const char* text) {
    size_t n = text != nullptr ? std::strlen(text) : 0;
    return WriteRawInto(out, outBytes, text, n);
}

// Null text adds nothing, yet with *cursor null it still creates an empty block.
void* LpsAppendWide(void** cursor, const char16_t* text) {
    size_t units = text != nullptr ? Utf16Length(text) : 0;
    return AppendRaw(cursor, text, units * 2);
}

void* LpsAppendChar(void** cursor, const char* text) {
    size_t n = text != nullptr ? std::strlen(text) : 0;
    return AppendRaw(cursor, text, n);
}

void* LpsClone(const void* lps) {
    if (lps == nullptr) {
        return nullptr;
    }
    return MakeRaw(Body(lps), LpsCount(lps));
}

char* LpsToCharString(const void* lps) {
    if (lps == nullptr) {
        return nullptr;
    }
    uint32_t count = LpsCount(lps);
    auto* text = static_cast<char*>(Allocate(static_cast<size_t>(count) + 1));
    // The bytes are copied unchanged, so a zero inside the body ends the text early for whoever
    // reads it as a C string.
    std::memcpy(text, Body(lps), count);
    text[count] = 0;
    return text;
}

char* LpsCopyCharInto(char* out, size_t outBytes, const void* lps) {
    if (out == nullptr || lps == nullptr) {
        return nullptr;
    }
    uint32_t count = LpsCount(lps);
    // One byte more than the body is needed for the terminator: 5 bytes of text need 6. Too small
    // a buffer is left untouched.
    if (outBytes < static_cast<size_t>(count) + 1) {
        return nullptr;
    }
    std::memcpy(out, Body(lps), count);
    out[count] = 0;
    return out;
}

char16_t* LpsToWideCopy(const void* lps) {
    if (lps == nullptr) {
        return nullptr;
    }
    // An odd last byte is dropped: a count of 5 gives 2 units, and with the terminator 6 bytes are
    // allocated.
    size_t units = LpsCount(lps) / 2;
    auto* text = static_cast<char16_t*>(Allocate((units + 1) * 2));
    std::memcpy(text, Body(lps), units * 2);
    text[units] = 0;
    return text;
}

// outUnits counts UTF-16 units, unlike outBytes in LpsFromWideInto.
char16_t* LpsCopyWideInto(char16_t* out, size_t outUnits, const void* lps) {
    if (out == nullptr || lps == nullptr) {
        return nullptr;
    }
    size_t units = LpsCount(lps) / 2;
    if (outUnits < units + 1) {
        return nullptr;
    }
    std::memcpy(out, Body(lps), units * 2);
    out[units] = 0;
    return out;
}

// Looks at the number alone: 0 and 0xFFFFFE pass, 0xFFFFFF does not.
int IsLpsCountSane(const void* lps) {
    return lps != nullptr && LpsCount(lps) < 0xFFFFFFu ? 1 : 0;
}

// Changes the body in place and leaves the count alone. Only the low 8 bits of value count, so
// 0x1FF works as 0xFF, and a second call with the same value restores the bytes.
void* LpsXorBody(void* lps, int value) {
    uint32_t count = LpsCount(lps);
    if (lps != nullptr && count != 0 && count < 0x80000000u) {
        auto* body = static_cast<unsigned char*>(lps) + 4;
        auto key = static_cast<unsigned char>(value & 0xFF);
        for (uint32_t i = 0; i < count; ++i) {
            body[i] ^= key;
        }
    }
    return lps;
}

// ---- texts ----

ZENTO_CString ZENTO_CLPS::GetString(int codePage) const {
    ZENTO_CString text;
    if (buffer_ == nullptr) {
        return text;
    }
    uint32_t count = size_ - 4;
    // The extra byte holds the terminator, since ReleaseMultiByteBuffer is given a code page but
    // no length.
    char* scratch = text.GetMultiByteBuffer(static_cast<int>(count) + 1);
    std::memcpy(scratch, GetBody(), count);
    scratch[count] = 0;
    text.ReleaseMultiByteBuffer(codePage);
    return text;
}

// wide_ is not consulted: the caller has to know that the body is UTF-16. An odd last byte is left
// out.
ZENTO_CString ZENTO_CLPS::GetStringW() const {
    if (buffer_ == nullptr) {
        return ZENTO_CString();
    }
    int units = static_cast<int>((size_ - 4) / 2);
    std::u16string text(static_cast<size_t>(units), u'\0');
    std::memcpy(text.data(), GetBody(), static_cast<size_t>(units) * 2);
    return ZENTO_CString(text.data(), units);
}

namespace {

// Units of the body converted from codePage, terminator not counted.
std::u16string BodyToWide(const void* lps, int codePage) {
    uint32_t count = LpsCount(lps);
    // The conversion takes its length as an int, so larger counts give an empty text.
    if (count == 0 || count > INT32_MAX) {
        return {};
    }
    const char* bytes = reinterpret_cast<const char*>(Body(lps));
    // The first call has no output buffer and only measures; the second fills a string of exactly
    // that size. As the length is passed explicitly, no terminator is expected in the body or
    // added to the result.
    int units = platform::MultiByteToWideChar(codePage, bytes, static_cast<int>(count), nullptr, 0);
    if (units <= 0) {
        return {};
    }
    std::u16string text(static_cast<size_t>(units), u'\0');
    platform::MultiByteToWideChar(codePage, bytes, static_cast<int>(count), text.data(), units);
    return text;
}

std::string BodyToMultiByte(const void* lps, int codePage) {
    uint32_t count = LpsCount(lps);
    // Below 2 bytes there is not even one whole unit to convert.
    if (count < 2 || count > INT32_MAX) {
        return {};
    }
    int units = static_cast<int>(count / 2);
    std::u16string wide(static_cast<size_t>(units), u'\0');
    std::memcpy(wide.data(), Body(lps), static_cast<size_t>(units) * 2);
    int bytes = platform::WideCharToMultiByte(codePage, wide.data(), units, nullptr, 0);
    if (bytes <= 0) {
        return {};
    }
    std::string text(static_cast<size_t>(bytes), '\0');
    platform::WideCharToMultiByte(codePage, wide.data(), units, text.data(), bytes);
    return text;
}

char16_t* CopyWideOut(const std::u16string& text) {
    auto* out = static_cast<char16_t*>(Allocate((text.size() + 1) * 2));
    std::memcpy(out, text.data(), text.size() * 2);
    out[text.size()] = 0;
    return out;
}

}  // namespace

// Null comes back only for a null block; an empty body and a failed conversion both give an
// allocated empty text.
char16_t* LpsToWide(const void* lps, int codePage) {
    if (lps == nullptr) {
        return nullptr;
    }
    return CopyWideOut(BodyToWide(lps, codePage));
}

char16_t* LpsToWideInto(char16_t* out, size_t outUnits, const void* lps, int codePage) {
    if (out == nullptr || lps == nullptr) {
        return nullptr;
    }
    std::u16string text = BodyToWide(lps, codePage);
    // The size can be checked only after the conversion, because the number of units depends on
    // the code page.
    if (outUnits < text.size() + 1) {
        return nullptr;
    }
    std::memcpy(out, text.data(), text.size() * 2);
    out[text.size()] = 0;
    return out;
}

char16_t* LpsToWideString(char16_t* out, size_t outUnits, const void* lps) {
    // Takes the body as Windows Cyrillic text.
    return LpsToWideInto(out, outUnits, lps, platform::CP_1251);
}

char* LpsToMultiByte(const void* lps, int codePage) {
    if (lps == nullptr) {
        return nullptr;
    }
    std::string text = BodyToMultiByte(lps, codePage);
    auto* out = static_cast<char*>(Allocate(text.size() + 1));
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = 0;
    return out;
}

char* LpsToMultiByteInto(char* out, size_t outBytes, const void* lps, int codePage) {
    if (out == nullptr || lps == nullptr) {
        return nullptr;
    }
    std::string text = BodyToMultiByte(lps, codePage);
    // The limit applies to the converted bytes: two Cyrillic letters are 4 bytes in the block, and
    // as UTF-8 they need 5 with the terminator, in code page 1251 only 3.
    if (outBytes < text.size() + 1) {
        return nullptr;
    }
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = 0;
    return out;
}
