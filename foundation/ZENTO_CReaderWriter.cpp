/*
 * Moves integers, raw bytes and length-prefixed strings in and out of memory buffers. Every typed
 * read ends in Read(), which copies what is left and advances the read position; every typed write
 * ends in Write(), which overwrites at the write position and enlarges the block only past its
 * end. The reader-writer joins both halves over one block owned by the output view, so after each
 * change of its pointer or size SyncInput() must bring the input view into line. Pointers handed
 * out into that block last only until it is next reallocated or freed.
 */
#include "foundation/ZENTO_CReaderWriter.h"

#include "foundation/ZENTO_CLPS.h"
#include "foundation/ZENTO_CString.h"
#include "platform/CodePage.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Out of memory ends the program, as everywhere in it.
void* CheckedRealloc(void* block, size_t bytes) {
    void* grown = std::realloc(block, bytes);
    // realloc may return null for zero bytes without having failed, so only a nonzero request ends
    // the program.
    if (grown == nullptr && bytes != 0) {
        std::abort();
    }
    return grown;
}

size_t Utf16Length(const char16_t* text) {
    size_t n = 0;
    while (text[n] != 0) {
        ++n;
    }
    return n;
}

}  // namespace

int FindBytes(const void* data, int dataLength, const void* pattern, int patternLength) {
    // An empty pattern has to be refused here, since std::search would report it as found at index
    // 0.
    if (data == nullptr || pattern == nullptr || dataLength <= 0 || patternLength <= 0 ||
        patternLength > dataLength) {
        return -1;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    const auto* end = bytes + dataLength;
    const auto* needle = static_cast<const unsigned char*>(pattern);
    const auto* found = std::search(bytes, end, needle, needle + patternLength);
    return found == end ? -1 : static_cast<int>(found - bytes);
}

// ---- input part ----

int ZENTO_CBufferInputStream::Read(void* out, int count) {
    // A short buffer gives a partial read: with 3 bytes left, a request for 8 copies 3 and returns
    // 3. Callers that need everything compare the result with what they asked for.
    if (count < 1 || out == nullptr) {
        return 0;
    }
    int left = in_.size - in_.position;
    int n = std::min(count, std::max(left, 0));
    if (n > 0) {
        std::memcpy(out, in_.data + in_.position, static_cast<size_t>(n));
        in_.position += n;
    }
    return n;
}

uint8_t ZENTO_CBufferInputStream::ReadUInt8(int* ok) {
    unsigned char b = 0;
    int n = Read(&b, 1);
    if (ok != nullptr) {
        *ok = n == 1;
    }
    return b;
}

// On short input the bytes that were there are consumed and the missing ones count as zero: a lone
// 0x34 gives 0x0034 with *ok set to 0. The other integer reads do the same, so only ok tells a
// short value from a real one.
uint16_t ZENTO_CBufferInputStream::ReadUInt16(int* ok) {
    unsigned char b[2] = {};
    int n = Read(b, 2);
    if (ok != nullptr) {
        *ok = n == 2;
    }
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t ZENTO_CBufferInputStream::ReadShortUInt32(int* ok) {
    unsigned char b[4] = {};
    int n = Read(b, 4);
    if (ok != nullptr) {
        *ok = n == 4;
    }
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

uint64_t ZENTO_CBufferInputStream::ReadUInt64(int* ok) {
    unsigned char b[8] = {};
    int n = Read(b, 8);
    if (ok != nullptr) {
        *ok = n == 8;
    }
    uint64_t value = 0;
    // Starts at the last byte because it is the most significant: bytes 01 02 and six zeros give
    // 0x0201.
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | b[i];
    }
    return value;
}

unsigned char* ZENTO_CBufferInputStream::GetData() {
    return in_.data;
}

// The delimiter is copied and consumed too: for "ab;cd" and ";" the match is at 2, so 3 bytes are
// read. When it is absent, or the piece is longer than max, the result is 0 and the read position
// stays.
int ZENTO_CBufferInputStream::ReadUntil(void* out, int max, const void* delimiter,
                                        int delimiterLength) {
    int left = GetSize();
    int at = FindBytes(in_.data + in_.position, left, delimiter, delimiterLength);
    if (at < 0 || out == nullptr) {
        return 0;
    }
    int count = at + delimiterLength;
    if (count > max) {
        return 0;
    }
    return Read(out, count);
}

// An empty body succeeds with 4, so 0 always means failure. A failed call does not rewind: the
// count bytes it has read stay consumed.
int ZENTO_CBufferInputStream::ReadLps(uint32_t** out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    int ok = 0;
    uint32_t count = ReadUInt32(&ok);
    // Checked before allocating, so a count from the stream cannot ask for more than the stream
    // holds. The comparison is unsigned, which makes 0xFFFFFFFF too large rather than negative.
    if (!ok || count > static_cast<uint32_t>(GetSize()) || out == nullptr) {
        return 0;
    }
    auto* block = static_cast<unsigned char*>(CheckedRealloc(nullptr, count + 4u));
    std::memcpy(block, &count, 4);
    int got = Read(block + 4, static_cast<int>(count));
    if (static_cast<uint32_t>(got) != count) {
        std::free(block);
        return 0;
    }
    *out = reinterpret_cast<uint32_t*>(block);
    return static_cast<int>(count) + 4;
}

uint32_t* ZENTO_CBufferInputStream::ReadLpsBuffer() {
    uint32_t* block = nullptr;
    ReadLps(&block);
    return block;
}

// The result is the length up to the first zero byte, which may be shorter than the body. It is 0
// both for an empty text and for a failure; on failure *out is left as it was, which is why
// ReadLpsTextA starts from null.
int ZENTO_CBufferInputStream::ReadLpsA(char** out) {
    uint32_t* block = nullptr;
    if (out == nullptr || ReadLps(&block) == 0) {
        return 0;
    }
    uint32_t count = *block;
    auto* text = static_cast<char*>(CheckedRealloc(nullptr, count + 1u));
    std::memcpy(text, block + 1, count);
    text[count] = 0;
    std::free(block);
    *out = text;
    return static_cast<int>(std::strlen(text));
}

char* ZENTO_CBufferInputStream::ReadLpsTextA() {
    char* text = nullptr;
    ReadLpsA(&text);
    return text;
}

int ZENTO_CBufferInputStream::ReadLpsW(char16_t** out) {
    uint32_t* block = nullptr;
    if (out == nullptr || ReadLps(&block) == 0) {
        return 0;
    }
    // An odd last byte is dropped: a count of 5 gives 2 units, so 4 bytes are copied into a block
    // of 6 with the closing zero.
    uint32_t units = *block / 2;
    auto* text = static_cast<char16_t*>(CheckedRealloc(nullptr, (units + 1u) * 2u));
    std::memcpy(text, block + 1, units * 2u);
    text[units] = 0;
    std::free(block);
    *out = text;
    return static_cast<int>(Utf16Length(text));
}

char16_t* ZENTO_CBufferInputStream::ReadLpsTextW() {
    char16_t* text = nullptr;
    ReadLpsW(&text);
    return text;
}

char16_t* ZENTO_CBufferInputStream::ReadLpsText() {
    return ReadLpsTextW();
}

char16_t* ZENTO_CBufferInputStream::ReadLpsTextAToW(int codePage) {
    char* text = ReadLpsTextA();
    if (text == nullptr) {
        return nullptr;
    }
    char16_t* wide = nullptr;
    // The first call only measures. The length of -1 makes the converter include the closing zero,
    // so units covers it and the result needs no terminator added.
    int units = platform::MultiByteToWideChar(codePage, text, -1, nullptr, 0);
    if (units > 0) {
        wide = static_cast<char16_t*>(CheckedRealloc(nullptr, static_cast<size_t>(units) * 2));
        if (platform::MultiByteToWideChar(codePage, text, -1, wide, units) <= 0) {
            std::free(wide);
            wide = nullptr;
        }
    }
    std::free(text);
    return wide;
}

char16_t* ZENTO_CBufferInputStream::ReadLpsTextCP(int codePage) {
    return ReadLpsTextAToW(codePage);
}

char* ZENTO_CBufferInputStream::ReadLpsTextWToA(int codePage) {
    char16_t* wide = ReadLpsTextW();
    if (wide == nullptr) {
        return nullptr;
    }
    char* text = nullptr;
    int bytes = platform::WideCharToMultiByte(codePage, wide, -1, nullptr, 0);
    if (bytes > 0) {
        text = static_cast<char*>(CheckedRealloc(nullptr, static_cast<size_t>(bytes)));
        if (platform::WideCharToMultiByte(codePage, wide, -1, text, bytes) <= 0) {
            std::free(text);
            text = nullptr;
        }
    }
    std::free(wide);
    return text;
}

// On failure the string is emptied, so an old value is not taken for the one read. The scratch
// buffer has one byte more than the count because the block carries no closing zero.
int ZENTO_CBufferInputStream::ReadLpsString(ZENTO_CString& out, int codePage) {
    uint32_t* block = nullptr;
    if (ReadLps(&block) == 0) {
        out.Empty();
        return 0;
    }
    uint32_t count = *block;
    char* scratch = out.GetMultiByteBuffer(static_cast<int>(count) + 1);
    std::memcpy(scratch, block + 1, count);
    scratch[count] = 0;
    std::free(block);
    out.ReleaseMultiByteBuffer(codePage);
    return out.GetLength();
}

int ZENTO_CBufferInputStream::ReadLpsStringW(ZENTO_CString& out) {
    uint32_t* block = nullptr;
    if (ReadLps(&block) == 0) {
        out.Empty();
        return 0;
    }
    int units = static_cast<int>(*block / 2);
    // The length is passed explicitly because the body has no closing zero; an odd last byte is
    // left out.
    out = ZENTO_CString(reinterpret_cast<const char16_t*>(block + 1), units);
    std::free(block);
    return out.GetLength();
}

// ---- output part ----

ZENTO_CBufferOutputStream::~ZENTO_CBufferOutputStream() {
    // A truncated buffer may hold a block behind a size of 0.
    std::free(out_.data);
    out_ = View{};
}

bool ZENTO_CBufferOutputStream::EnsureRoom(int count) {
    // Written as a subtraction because position + count could itself overflow: at position INT_MAX
    // - 2 a count of 3 is refused.
    if (count > INT_MAX - out_.position) {
        return false;
    }
    int needed = out_.position + count;
    // Writing over existing bytes needs no growth: at position 6 of 10, a count of 3 ends at 9 and
    // keeps the size, while a count of 8 makes it 14.
    if (needed > out_.size) {
        out_.data =
            static_cast<unsigned char*>(CheckedRealloc(out_.data, static_cast<size_t>(needed)));
        out_.size = needed;
    }
    return true;
}

int ZENTO_CBufferOutputStream::Write(const void* data, int count) {
    if (count < 1 || data == nullptr) {
        return 0;
    }
    // Bytes taken from this very buffer must survive its reallocation.
    const auto* from = static_cast<const unsigned char*>(data);
    // The source is remembered as an offset, since growing may move the block and leave the old
    // pointer dangling.
    bool inside = out_.data != nullptr && from >= out_.data && from < out_.data + out_.size;
    size_t offset = inside ? static_cast<size_t>(from - out_.data) : 0;
    if (!EnsureRoom(count)) {
        return 0;
    }
    if (inside) {
        from = out_.data + offset;
    }
    // memmove, because a source inside the buffer may overlap the destination.
    std::memmove(out_.data + out_.position, from, static_cast<size_t>(count));
    out_.position += count;
    return count;
}

// The write position passes over the space at once, but bytes added by growth are uninitialised,
// so the caller has to fill them.
unsigned char* ZENTO_CBufferOutputStream::AppendSpace(int count) {
    if (count < 1 || !EnsureRoom(count)) {
        return nullptr;
    }
    unsigned char* at = out_.data + out_.position;
    out_.position += count;
    return at;
}

int ZENTO_CBufferOutputStream::WriteUInt8(uint8_t value) {
    return Write(&value, 1);
}

int ZENTO_CBufferOutputStream::WriteUInt16(uint16_t value) {
    unsigned char b[2] = {static_cast<unsigned char>(value),
                          static_cast<unsigned char>(value >> 8)};
    return Write(b, 2);
}

int ZENTO_CBufferOutputStream::WriteUInt32(uint32_t value) {
    unsigned char b[4];
    for (int i = 0; i < 4; ++i) {
        b[i] = static_cast<unsigned char>(value >> (8 * i));
    }
    return Write(b, 4);
}

// The result counts the body alone: "abc" puts 7 bytes into the buffer and returns 3. An empty
// body returns 0 although its zero count was written.
int ZENTO_CBufferOutputStream::WriteLps(const void* data, int count) {
    WriteUInt32(static_cast<uint32_t>(std::max(count, 0)));
    return Write(data, count);
}

int ZENTO_CBufferOutputStream::WriteLpsA(const char* text) {
    size_t n = text != nullptr ? std::strlen(text) : 0;
    return WriteLps(text, static_cast<int>(std::min<size_t>(n, INT_MAX)));
}

int ZENTO_CBufferOutputStream::WriteLpsW(const char16_t* text) {
    size_t units = text != nullptr ? Utf16Length(text) : 0;
    // The count is in bytes and leaves out the closing zero, so two units give 4. The cap is even,
    // which keeps it from splitting a unit.
    return WriteLps(text, static_cast<int>(std::min<size_t>(units * 2, INT_MAX - 1)));
}

int ZENTO_CBufferOutputStream::WriteLpsText(const char16_t* text) {
    return WriteLpsW(text);
}

int ZENTO_CBufferOutputStream::WriteLpsBuffer(const void* rawLps) {
    if (rawLps == nullptr) {
        return 0;
    }
    uint32_t count;
    std::memcpy(&count, rawLps, 4);
    // Keeps count + 4 within an int for the call below.
    if (count > static_cast<uint32_t>(INT_MAX - 4)) {
        return 0;
    }
    return Write(rawLps, static_cast<int>(count) + 4);
}

int ZENTO_CBufferOutputStream::GetSize() {
    return out_.size;
}

unsigned char* ZENTO_CBufferOutputStream::GetData() {
    return out_.data;
}

// ---- reader-writer ----

ZENTO_CReaderWriter::ZENTO_CReaderWriter(const char16_t* text) {
    WriteLpsW(text);
}

ZENTO_CReaderWriter::ZENTO_CReaderWriter(const char* text) {
    WriteLpsA(text);
}

ZENTO_CReaderWriter::ZENTO_CReaderWriter(const ZENTO_CLPS& lps) {
    // An empty LPS has no body pointer; its zero count is still written here, and the Write below
    // then adds nothing.
    WriteUInt32(static_cast<uint32_t>(lps.GetLength()));
    Write(lps.GetBody(), lps.GetLength());
}

// The bases start out empty instead of being copied, so the FreeAll() inside the assignment finds
// only null pointers.
ZENTO_CReaderWriter::ZENTO_CReaderWriter(const ZENTO_CReaderWriter& other)
    : ZENTO_CBufferInputStream(), ZENTO_CBufferOutputStream() {
    *this = other;
}

ZENTO_CReaderWriter& ZENTO_CReaderWriter::operator=(const ZENTO_CReaderWriter& other) {
    if (this == &other) {
        return *this;
    }
    FreeAll();
    if (other.out_.size > 0) {
        out_.data = static_cast<unsigned char*>(
            CheckedRealloc(nullptr, static_cast<size_t>(other.out_.size)));
        std::memcpy(out_.data, other.out_.data, static_cast<size_t>(other.out_.size));
        out_.size = other.out_.size;
    }
    out_.position = other.out_.position;
    in_.position = other.in_.position;
    flag_ = other.flag_;
    SyncInput();
    return *this;
}

ZENTO_CReaderWriter::~ZENTO_CReaderWriter() {
    FreeAll();
}

// Both views are cleared along with the block: the input view would otherwise dangle, and the base
// destructor, which runs later, would free the same pointer again.
void ZENTO_CReaderWriter::FreeAll() {
    std::free(out_.data);
    out_ = ZENTO_CBufferOutputStream::View{};
    in_ = ZENTO_CBufferInputStream::View{};
}

// Also pulls the read position back when the buffer has become shorter than it.
void ZENTO_CReaderWriter::SyncInput() {
    in_.data = out_.data;
    in_.size = out_.size;
    in_.position = std::min(in_.position, in_.size);
}

ZENTO_CReaderWriter ZENTO_CReaderWriter::FromUInt32(uint32_t value) {
    ZENTO_CReaderWriter stream;
    stream.WriteUInt32(value);
    return stream;
}

ZENTO_CReaderWriter ZENTO_CReaderWriter::LpsFromUInt32(uint32_t value) {
    ZENTO_CReaderWriter stream;
    stream.WriteUInt32(4);
    stream.WriteUInt32(value);
    return stream;
}

int ZENTO_CReaderWriter::GetSize() {
    return ZENTO_CBufferInputStream::GetSize();
}

unsigned char* ZENTO_CReaderWriter::GetData() {
    return out_.data;
}

// The inherited integer and LPS writers reach this override through the virtual call, so they keep
// the input view in step as well.
int ZENTO_CReaderWriter::Write(const void* data, int count) {
    int written = ZENTO_CBufferOutputStream::Write(data, count);
    SyncInput();
    return written;
}

unsigned char* ZENTO_CReaderWriter::AppendSpace(int count) {
    unsigned char* at = ZENTO_CBufferOutputStream::AppendSpace(count);
    SyncInput();
    return at;
}

namespace {

// Origin 0 counts from the current position, 1 from the end, and other values from the start. With
// position 4 and size 10, an offset of -2 gives 2, 8 or a refusal. The end itself is a valid
// target, and the sum is 64-bit so that it cannot overflow.
int SeekTarget(int position, int size, int offset, int origin, bool* ok) {
    long long target;
    if (origin == 0) {
        target = static_cast<long long>(position) + offset;
    } else if (origin == 1) {
        target = static_cast<long long>(size) + offset;
    } else {
        target = offset;
    }
    *ok = target >= 0 && target <= size;
    return static_cast<int>(*ok ? target : 0);
}

}  // namespace

int ZENTO_CReaderWriter::SeekRead(int offset, int origin) {
    bool ok = false;
    int target = SeekTarget(in_.position, in_.size, offset, origin, &ok);
    if (!ok) {
        return 0;
    }
    in_.position = target;
    return 1;
}

int ZENTO_CReaderWriter::SeekWrite(int offset, int origin) {
    bool ok = false;
    int target = SeekTarget(out_.position, out_.size, offset, origin, &ok);
    if (!ok) {
        return 0;
    }
    out_.position = target;
    return 1;
}

// Drops the bytes already read. With 4 of 10 read and the write position at 10, bytes 4 to 9 move
// to the front, the size becomes 6, and the write position 6. A write position inside the dropped
// part becomes 0.
int ZENTO_CReaderWriter::Compact() {
    int dropped = in_.position;
    int rest = out_.size - dropped;
    if (rest <= 0) {
        std::free(out_.data);
        out_.data = nullptr;
        out_.size = 0;
    } else if (dropped > 0) {
        // The move has to come before the shrinking realloc, which would cut off the tail.
        std::memmove(out_.data, out_.data + dropped, static_cast<size_t>(rest));
        out_.data =
            static_cast<unsigned char*>(CheckedRealloc(out_.data, static_cast<size_t>(rest)));
        out_.size = rest;
    }
    out_.position = std::max(out_.position - dropped, 0);
    in_.position = 0;
    SyncInput();
    return out_.size;
}

// Only ever shortens; a negative or larger size changes nothing. The block is not reallocated, so
// pointers into it stay valid, and a size of 0 may still have a block behind it.
int ZENTO_CReaderWriter::Truncate(int size) {
    if (size >= 0 && size < out_.size) {
        out_.size = size;
        out_.position = std::min(out_.position, size);
        in_.position = std::min(in_.position, size);
        SyncInput();
    }
    return out_.size;
}

unsigned char* ZENTO_CReaderWriter::ReadInPlace(int count) {
    int left = GetSize();
    if (count == -1) {
        count = left;
    }
    if (count < 0 || count > left || in_.data == nullptr) {
        return nullptr;
    }
    unsigned char* at = in_.data + in_.position;
    in_.position += count;
    return at;
}

// Steps back by count, or to the start for -1. A count beyond what was read leaves the position
// alone, and the pointer returned is then simply the current one.
unsigned char* ZENTO_CReaderWriter::RewindRead(int count) {
    if (count == -1) {
        in_.position = 0;
    } else if (count >= 0 && in_.position >= count) {
        in_.position -= count;
    }
    return in_.data == nullptr ? nullptr : in_.data + in_.position;
}

// Adds uninitialised bytes after the current end, not at the write position, which stays put: on a
// buffer of 10, Grow(4) returns the address of byte 10 and the size becomes 14. A count of 0
// returns the start of the buffer.
unsigned char* ZENTO_CReaderWriter::Grow(int count) {
    if (count < 0 || count > INT_MAX - out_.size) {
        return nullptr;
    }
    if (count == 0) {
        return out_.data;
    }
    int old = out_.size;
    out_.data =
        static_cast<unsigned char*>(CheckedRealloc(out_.data, static_cast<size_t>(old + count)));
    out_.size = old + count;
    SyncInput();
    return out_.data + old;
}

unsigned char* ZENTO_CReaderWriter::AppendFilled(int count, int byteValue) {
    unsigned char* at = Grow(count);
    if (at != nullptr && count > 0) {
        std::memset(at, byteValue & 0xFF, static_cast<size_t>(count));
    }
    return at;
}

// Going through a separate block lets target be this same stream, whose buffer may move while it
// is written. The result is what was taken from here, whether or not target accepted it.
int ZENTO_CReaderWriter::CopyLpsTo(ZENTO_CReaderWriter& target) {
    uint32_t* block = nullptr;
    int taken = ReadLps(&block);
    if (taken == 0) {
        return 0;
    }
    target.WriteLpsBuffer(block);
    std::free(block);
    return taken;
}

// Counts from the start of the buffer, whatever the read and write positions are.
unsigned char* ZENTO_CReaderWriter::PointerAt(int offset) {
    return out_.data + offset;
}

// The unread bytes become the body; the read position does not move, so they can still be read
// afterwards.
ZENTO_CLPS ZENTO_CReaderWriter::RemainingAsLps() {
    return ZENTO_CLPS(in_.data + in_.position, GetSize());
}
