/*
 * Turns the bodies of chat protocol packets into record fields and writes request bodies field by
 * field in wire order. ReadMessageBody drives the main read: id, flags, sender and text first,
 * then the optional rich-text, multichat and Base64 text parts, taken in a fixed order because
 * they share one stream position. The message flags in the record are state shared between those
 * steps: a failed rich-text part clears its bit, and a later step tests that bit again. Nested
 * parts are unpacked into streams of their own, so damage inside one cannot shift the reads after
 * it. The writers append to the stream they are given, and most build on WriteLps8 and
 * WriteLpsUtf16.
 */
#include "ovtp/OvtpBodyRecords.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/Base64.h"
#include "foundation/ZENTO_CLPS.h"
#include "imcore/ChatMessage.h"
#include "platform/CodePage.h"

namespace F = OvtpMessageFlag;

namespace {

// Two entries are the least that ReadAuthorizationBlock can use, the nickname and the text. A
// higher count up to the maximum is accepted, but the further entries are not read.
constexpr int kMinAuthorizationEntries = 2;
constexpr int kMaxAuthorizationEntries = 100;
// Counts the first attempt as well, so InflateLimit doubles at most nine times: 10 × 512 = 5120
// times the compressed size.
constexpr int kInflateAttempts = 10;

// ---- reading ----

// The next LPS whole; false when its count or bytes are not all there.
bool TakeLps(ZENTO_CBufferInputStream& in, ZENTO_CLPS& out) {
    out.Read(in);
    return !out.ReadFailed();
}

// On failure out keeps its old value. ReadUserStatusBody builds on this: it ignores the results,
// and a field that is missing keeps its default.
bool ReadText(ZENTO_CBufferInputStream& in, int codePage, ZENTO_CString& out) {
    ZENTO_CLPS lps;
    if (!TakeLps(in, lps)) {
        return false;
    }
    out = lps.GetString(codePage);
    return true;
}

// A text that is present but empty counts as success; callers that need content test IsEmpty
// themselves, as ReadMultichatBlock does for the title.
bool ReadTextW(ZENTO_CBufferInputStream& in, ZENTO_CString& out) {
    ZENTO_CLPS lps;
    if (!TakeLps(in, lps)) {
        return false;
    }
    out = lps.GetStringW();
    return true;
}

bool ReadMessageText(ZENTO_CBufferInputStream& in, bool cp1251, ZENTO_CString& out) {
    return cp1251 ? ReadText(in, platform::CP_1251, out) : ReadTextW(in, out);
}

// An LPS's bytes where they lie in the body, by the checks of ZENTO_CLPS::Read
// and consuming what it consumes; false when its count or bytes are not all
// there.
bool TakeLpsBytes(ZENTO_CBufferInputStream& in, const unsigned char*& bytes, uint32_t& count) {
    // The pointer handed back leads into the stream's data and is no copy, so it must not outlive
    // the body. The count is checked against the bytes left before it is cast to int.
    int ok = 0;
    count = in.ReadUInt32(&ok);
    if (!ok || !ZENTO_CLPS::IsReadableCount(count, in.GetSize())) {
        return false;
    }
    bytes = in.Take(static_cast<int>(count));
    return true;
}

// The head of a message body (id, flags, sender, text) read straight from
// its bytes, with the checks of the stream reads above; a read that fails
// leaves its value as it was, since the body is refused then.
class BodyCursor {
public:
    // Take(0) yields the current position without moving the stream. The cursor then advances
    // alone, and its user has to move the stream by Consumed before reading from it again.
    explicit BodyCursor(ZENTO_CBufferInputStream& in)
        : m_at(in.Take(0)), m_left(static_cast<uint32_t>(in.GetSize())) {}

    bool Word(uint32_t& value) {
        if (m_left < 4) {
            return false;
        }
        // Copied rather than read through a cast pointer, because a word that follows a text of
        // odd length is not aligned.
        std::memcpy(&value, m_at, 4);
        Skip(4);
        return true;
    }
    bool Lps(const unsigned char*& bytes, uint32_t& count) {
        // A refused count has already been consumed by Word, so after false the cursor can't be
        // used to go on; ReadMessageBody refuses the whole body then.
        if (!Word(count) || !ZENTO_CLPS::IsReadableCount(count, static_cast<int>(m_left))) {
            return false;
        }
        bytes = m_at;
        Skip(count);
        return true;
    }
    // Right only while the stream still stands where the constructor found it: with 100 bytes in
    // the stream and 60 left here, 40 are consumed.
    uint32_t Consumed(ZENTO_CBufferInputStream& in) const {
        return static_cast<uint32_t>(in.GetSize()) - m_left;
    }

private:
    void Skip(uint32_t count) {
        m_at += count;
        m_left -= count;
    }
    const unsigned char* m_at;
    uint32_t m_left;
};

// The terminator comes on top of units, so 5 units take 12 bytes. The units before it are
// uninitialised, and the caller must fill them or end the text earlier.
char16_t* AllocateUnits(size_t units) {
    auto* block = static_cast<char16_t*>(std::malloc((units + 1) * 2));
    if (block == nullptr) {
        std::abort();  // out of memory ends the program
    }
    block[units] = 0;
    return block;
}

// Below this many bytes the code page's vector set-up costs more than the
// text: every message's sender address lies there.
constexpr uint32_t kShortAscii = 32;

constexpr uint64_t kLowBytes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

bool HasZeroByte(uint64_t word) {
    // Subtracting 1 from a zero byte sets its high bit, and ~word drops bytes that had that bit
    // already. A borrow can also mark a 0x01 byte next to a zero byte, so the result tells whether
    // there is a zero, not where.
    return ((word - kLowBytes) & ~word & kHighBits) != 0;
}

// Four bytes, each into the low half of its own 16-bit lane.
uint64_t SpreadFour(uint32_t bytes) {
    // Traced with 0x44434241: the first step gives 0x0000444300004241, the second
    // 0x0044004300420041, that is the units 41, 42, 43, 44 in memory order.
    uint64_t lanes = bytes;
    lanes = (lanes | (lanes << 16)) & 0x0000FFFF0000FFFFull;
    return (lanes | (lanes << 8)) & 0x00FF00FF00FF00FFull;
}

// The eight bytes of word (as they lay in memory) as eight units at out.
void WidenEight(uint64_t word, char16_t* out) {
    // On a little-endian machine the lowest byte of word is the first one in memory and the low
    // half of a unit comes first; with the other byte order both the halves and the units would
    // come out wrong.
    static_assert(std::endian::native == std::endian::little);
    const uint64_t low = SpreadFour(static_cast<uint32_t>(word));
    const uint64_t high = SpreadFour(static_cast<uint32_t>(word >> 32));
    std::memcpy(out, &low, 8);
    std::memcpy(out + 4, &high, 8);
}

// A short text of ASCII bytes up to its first zero byte, which every code
// page here maps to the same units, widened in the one pass that finds its
// end: its length, or -1 (out then holding nothing of use) for a longer text
// or at a byte above 0x7F before the end. A word without a zero byte lies
// wholly before the end, so a high bit in it settles the answer.
int WidenShortAscii(const unsigned char* bytes, uint32_t count, char16_t* out) {
    // out must have room for count units, even if the text turns out shorter.
    if (count > kShortAscii) {
        return -1;
    }
    uint32_t i = 0;
    for (uint64_t word = 0; i + 8 <= count; i += 8) {
        std::memcpy(&word, bytes + i, 8);
        if (HasZeroByte(word)) {
            // i stays at the start of this word, and the byte loop below finds the exact end.
            // Bytes behind the zero are therefore never judged, and a high byte there does not
            // cause -1.
            break;
        }
        if ((word & kHighBits) != 0) {
            return -1;
        }
        WidenEight(word, out + i);
    }
    // The last eight bytes again, overlapping what is done, in place of the
    // bytes one by one.
    if (i < count && i >= 8 && count - i < 8) {
        // Reached only when the loop ran out of whole words, since a stop at a zero byte leaves at
        // least eight bytes. With count 13 the loop did bytes 0 to 7, and this word covers 5 to
        // 12, writing units 5 to 7 again with the same values.
        uint64_t word = 0;
        std::memcpy(&word, bytes + count - 8, 8);
        if (!HasZeroByte(word)) {
            if ((word & kHighBits) != 0) {
                return -1;
            }
            WidenEight(word, out + count - 8);
            i = count;
        }
    }
    // Handles texts under eight bytes and the word that holds the zero byte; after a full overlap
    // step i equals count and nothing is left to do.
    for (; i < count && bytes[i] != 0; ++i) {
        if (bytes[i] > 0x7F) {
            return -1;
        }
        out[i] = bytes[i];
    }
    return static_cast<int>(i);
}

// What ReadText and then HeapText give, in one allocation and one pass: the
// 8-bit text up to its first zero byte, converted into room for one unit a
// byte (no code page makes more).
ZENTO_HeapPtr<char16_t> HeapText8(const unsigned char* bytes, uint32_t count, int codePage) {
    // A short text's block has room for all its bytes, so that a text that
    // is not ASCII after all is converted into the same block.
    char16_t* block = nullptr;
    if (count <= kShortAscii) {
        block = AllocateUnits(count);
        const int length = WidenShortAscii(bytes, count, block);
        if (length >= 0) {
            // WidenShortAscii writes no terminator, and the one from AllocateUnits stands at
            // count, which may lie beyond the end found here.
            block[length] = 0;
            return ZENTO_HeapPtr<char16_t>(block);
        }
    }
    const auto* text = reinterpret_cast<const char*>(bytes);
    // The text ends at its first zero byte even if the count says more: 40 bytes with a zero at
    // index 12 give a length of 12.
    const void* zero = count == 0 ? nullptr : std::memchr(text, 0, count);
    const int length =
        static_cast<int>(zero != nullptr ? static_cast<const char*>(zero) - text : count);
    if (block == nullptr) {
        block = AllocateUnits(static_cast<size_t>(length));
    }
    const int units =
        length == 0 ? 0 : platform::MultiByteToWideChar(codePage, text, length, block, length);
    // The conversion is given a length without a terminator, so the end is marked here; a negative
    // result is treated as an empty text.
    block[std::max(units, 0)] = 0;
    return ZENTO_HeapPtr<char16_t>(block);
}

// What ReadTextW and then HeapText give, in one allocation: whole UTF-16
// units, an odd last byte dropped, zeros kept.
ZENTO_HeapPtr<char16_t> HeapTextW(const unsigned char* bytes, uint32_t count) {
    // Seven bytes give three units. The block is new memory, so the body's alignment does not
    // matter to whoever reads the text.
    const size_t units = count / 2;
    char16_t* block = AllocateUnits(units);
    if (units > 0) {
        std::memcpy(block, bytes, units * 2);
    }
    return ZENTO_HeapPtr<char16_t>(block);
}

// Copies by length and never returns null: an empty text becomes a block with only the terminator.
// ReadMultichatBlock depends on the difference, because it takes a null richTextExtra to mean that
// none was read.
ZENTO_HeapPtr<char16_t> HeapText(const ZENTO_CString& text) {
    const int units = text.GetLength();
    auto* block = static_cast<char16_t*>(std::malloc((static_cast<size_t>(units) + 1) * 2));
    if (block == nullptr) {
        std::abort();  // out of memory ends the program
    }
    std::memcpy(block, text.GetText(), static_cast<size_t>(units) * 2);
    block[units] = 0;
    return ZENTO_HeapPtr<char16_t>(block);
}

// The largest output the rich-text part may inflate to: the buffer of the
// last of ten doubling attempts from 10 × its compressed size, never above
// the fixed ceiling.
size_t InflateLimit(size_t compressed) {
    // 1000 compressed bytes start at 10,000 and reach 5,120,000 after nine doublings, if the
    // ceiling allows. A doubling that would pass the ceiling is not made, so the limit can stay
    // below it.
    size_t limit = compressed * 10;
    if (limit > static_cast<size_t>(kMaxInflatedRichText)) {
        return kMaxInflatedRichText;
    }
    for (int attempt = 1; attempt < kInflateAttempts; ++attempt) {
        if (limit * 2 > static_cast<size_t>(kMaxInflatedRichText)) {
            break;
        }
        limit *= 2;
    }
    return limit;
}

// One zlib stream inflated whole; false when it is broken, cut short or
// would grow past the limit. Output grows with what the stream holds, not
// with the limit.
bool Inflate(const std::vector<unsigned char>& in, std::vector<unsigned char>& out) {
    const size_t limit = InflateLimit(in.size());
    // One byte beyond the limit tells "fits exactly" from "does not fit".
    const size_t room = limit + 1;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) {
        return false;
    }
    zs.next_in = const_cast<unsigned char*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    // Starts at ten times the input and doubles on demand, so a small stream does not claim the
    // memory its limit would permit.
    out.resize(std::min(room, in.size() * 10));
    size_t produced = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (produced == out.size()) {
            if (out.size() >= room) {
                // Leaves rc at Z_OK, which the final test turns into false: the room is full and
                // the stream has not reported its end.
                break;
            }
            out.resize(std::min(room, out.size() * 2));
        }
        // Set anew in each round, because resize may have moved the buffer.
        zs.next_out = out.data() + produced;
        zs.avail_out = static_cast<uInt>(out.size() - produced);
        // Input that is cut short ends the loop too: once zlib can make no progress it returns
        // Z_BUF_ERROR instead of Z_OK.
        rc = inflate(&zs, Z_NO_FLUSH);
        produced = out.size() - zs.avail_out;
    }
    inflateEnd(&zs);
    out.resize(produced);
    // Both tests are needed: a stream of limit + 1 bytes can reach its end inside the room and is
    // caught only by the size.
    return rc == Z_STREAM_END && produced <= limit;
}

// Line breaks of offline and SMS texts: LF → CR LF, then CR CR LF → CR LF.
void NormalizeHeapText(ZENTO_HeapPtr<char16_t>& text) {
    if (text == nullptr) {
        return;
    }
    // An offline SMS comes through here twice, from ReadMessageBody and from DecideByFlags. The
    // second pass changes nothing, since CR LF becomes CR CR LF and folds back to CR LF.
    text = HeapText(NormalizeLineBreaks(ZENTO_CString(text.get())));
}

// Refuse ends the read at once. Accept and Reject both let it go on: Reject is only the verdict so
// far, and a multichat block can still turn it into Accept.
enum class Outcome { Accept, Reject, Refuse };

bool ReadAuthorizationBlock(ZENTO_CIMMessage& record, ZENTO_CBufferInputStream& in, bool cp1251) {
    ZENTO_CLPS block;
    if (!TakeLps(in, block)) {
        return false;
    }
    // The block is Base64 text around a list: a count, the nickname, then the message text.
    // Reading it through its own stream leaves the body stream just behind the block, whatever the
    // list holds.
    std::vector<unsigned char> list = DecodeBase64(block.GetBody(), block.GetLength());
    ZENTO_CBufferInputStream entries(list.data(), static_cast<int>(list.size()));
    int ok = 0;
    uint32_t count = entries.ReadUInt32(&ok);
    if (!ok || count < kMinAuthorizationEntries || count > kMaxAuthorizationEntries) {
        return false;
    }
    ZENTO_CString nick;
    if (!ReadMessageText(entries, cp1251, nick)) {
        // The sender's address takes the place of an unreadable nickname although the read fails,
        // so fromText must be filled before this method is called.
        record.buffers.requesterNick = HeapText(ZENTO_CString(record.packet.fromText.get()));
        return false;
    }
    record.buffers.requesterNick = HeapText(nick);
    ZENTO_CString text;
    if (!ReadMessageText(entries, cp1251, text)) {
        return false;
    }
    record.buffers.messageText = HeapText(text);
    return true;
}

// Step 5: the first row whose bit the flags carry decides.
Outcome DecideByFlags(ZENTO_CIMMessage& record, ZENTO_CBufferInputStream& in) {
    // The order of the tests is the rule: with RichText set, for example, Flag20 and Flag200 are
    // not looked at.
    const uint32_t flags = record.packet.messageFlags;
    if (flags & F::RichText) {
        if (!ReadRichTextPart(record, in)) {
            // A broken rich-text part does not cost the message: it is accepted as plain text, and
            // the cleared bit makes ReadMessageBody look for the Base64 text part.
            record.packet.messageFlags &= ~F::RichText;
        }
        return Outcome::Accept;
    }
    if (flags & F::Flag20) {
        return Outcome::Reject;
    }
    if (flags & F::Flag200) {
        return Outcome::Refuse;
    }
    // Nothing is left to do for an authorization request, whose nickname and text were read before
    // this step.
    if (flags & (F::Authorization | F::Typing)) {
        return Outcome::Accept;
    }
    if (flags & F::Sms) {
        NormalizeHeapText(record.buffers.messageText);
        return Outcome::Accept;
    }
    if (flags & (F::SmsMark | F::System | F::WakeUp)) {
        return Outcome::Accept;
    }
    if (flags & F::Flag8000) {
        return Outcome::Reject;
    }
    return Outcome::Accept;
}

// A non-empty 8-bit (ANSI) text; false when missing or empty.
bool ReadAddress(ZENTO_CBufferInputStream& in, ZENTO_CString& out) {
    return ReadText(in, platform::CP_ACP, out) && !out.IsEmpty();
}

// Members of a multichat: false only when an entry of a readable list is empty.
bool ReadMembers(ZENTO_CIMMessage& record, ZENTO_CBufferInputStream& in) {
    ZENTO_CVector<ZENTO_CReaderWriter> entries;
    if (!ReadLpsList(in, entries)) {
        return true;  // an unreadable list is skipped
    }
    for (ZENTO_CReaderWriter& entry : entries) {
        ZENTO_CString member;
        if (!ReadAddress(entry, member)) {
            // Members added before the empty entry stay in the record; both callers answer false
            // with Refuse, so the body is dropped anyway.
            return false;
        }
        record.multichatMembers().push_back(member);
    }
    return true;
}

// Step 6: the multichat block. Returns Refuse, or the new accepted state.
Outcome ReadMultichatBlock(ZENTO_CIMMessage& record, ZENTO_CBufferInputStream& body,
                           bool accepted) {
    // The verdict of DecideByFlags, handed on for the types that have no opinion of their own.
    const Outcome unchanged = accepted ? Outcome::Accept : Outcome::Reject;
    ZENTO_CLPS block;
    TakeLps(body, block);
    ZENTO_CBufferInputStream in(block.GetBody(), block.GetLength());
    int ok = 0;
    // The type and the title are stored as they are read, so a refused block can leave them in the
    // record.
    record.packet.multichatType = in.ReadUInt32(&ok);
    if (!ok) {
        return Outcome::Refuse;
    }
    ZENTO_CString title;
    if (!ReadTextW(in, title) || title.IsEmpty()) {
        return Outcome::Refuse;
    }
    record.multichatTitle() = title;
    switch (record.packet.multichatType) {
        case 0: {
            if (!ReadAddress(in, record.packet.multichatSender)) {
                return Outcome::Refuse;
            }
            // With Flag8000 set, type 0 needs the extra text that ReadRichTextPart stores. A
            // rich-text part with only two entries leaves it null, and the message is rejected.
            bool needsExtra = (record.packet.messageFlags & F::Flag8000) != 0;
            return needsExtra && record.buffers.richTextExtra == nullptr ? Outcome::Reject
                                                                         : Outcome::Accept;
        }
        case 1:
            return unchanged;
        case 2: {
            // Only an empty or missing address within a readable list refuses the block; a list
            // that can't be read leaves the members as they were.
            if (!ReadMembers(record, in)) {
                return Outcome::Refuse;
            }
            ZENTO_CString extra;
            // Optional trailing field: without it the multichat is still accepted and
            // multichatExtra stays untouched.
            if (ReadText(in, platform::CP_ACP, extra)) {
                record.multichatExtra() = extra;
            }
            return Outcome::Accept;
        }
        case 3:
            // The sender comes before the members on the wire, and the || keeps that order and
            // stops at the first failure.
            if (!ReadAddress(in, record.packet.multichatSender) || !ReadMembers(record, in)) {
                return Outcome::Refuse;
            }
            return Outcome::Accept;
        case 4:
        case 5: {
            ZENTO_CString member;
            if (!ReadAddress(in, member)) {
                return Outcome::Refuse;
            }
            record.multichatMembers().push_back(member);
            return Outcome::Accept;
        }
        case 6:
            // Replaces an earlier Reject: a message with Flag20 and a multichat block of this type
            // is accepted.
            return Outcome::Accept;
        case 7:
            return Outcome::Refuse;
        default:
            return unchanged;
    }
}

// ---- writing ----

ZENTO_CReaderWriter Utf16Entry(const ZENTO_CString& text) {
    // The entry is a complete LPS with its own count, which is what the list writers expect, since
    // they only join entries together.
    ZENTO_CReaderWriter entry;
    WriteLpsUtf16(entry, text);
    return entry;
}

}  // namespace

void WriteLps8(ZENTO_COutputStream& out, const ZENTO_CString& text, int codePage) {
    ZENTO_CString copy(text);
    const char* bytes = copy.GetMultiByte(codePage);
    // The 8-bit text ends at its first zero byte. If there is no converted text, an empty LPS is
    // written, so the fields that follow keep their places.
    out.WriteLps(bytes, bytes != nullptr ? static_cast<int>(std::strlen(bytes)) : 0);
}

void WriteLpsUtf16(ZENTO_COutputStream& out, const ZENTO_CString& text) {
    // The length comes from the string itself, so a zero unit inside the text does not cut it
    // short as it does in WriteLps8.
    out.WriteLps(text.GetText(), text.GetByteLength());
}

std::vector<unsigned char> DecodeBase64(const unsigned char* text, int length) {
    // Room for whole groups of four only: 10 characters give 2 × 3 = 6 bytes, and fewer than 4
    // give none.
    std::vector<unsigned char> bytes(static_cast<size_t>(length / 4) * 3);
    if (bytes.empty()) {
        return bytes;
    }
    int n = Base64Decode(reinterpret_cast<const char*>(text), length, bytes.data(), bytes.size());
    // A failed decode gives an empty vector, the same as an empty text, so callers treat empty as
    // failure.
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
}

// ---- readers ----

bool ReadMessageBody(ZENTO_CIMMessage& record) {
    // A null body of length zero passes this test and is refused at the first Word, which finds
    // fewer than four bytes.
    if (record.packet.body == nullptr && record.packet.bodyLength != 0) {
        return false;
    }
    ZENTO_CBufferInputStream in(record.packet.body.get(),
                                static_cast<int>(record.packet.bodyLength));
    BodyCursor head(in);
    if (!head.Word(record.packet.messageId) || !head.Word(record.packet.messageFlags)) {
        return false;
    }
    // A copy of the flags as received. DecideByFlags may clear RichText in the record, so the test
    // for the Base64 text part reads the record and not this copy.
    const uint32_t flags = record.packet.messageFlags;
    const bool cp1251 = (flags & F::Cp1251Text) != 0;

    // The sender and the text go straight from the body into their heap
    // blocks: one allocation each.
    const unsigned char* bytes = nullptr;
    uint32_t count = 0;
    if (!head.Lps(bytes, count)) {
        return false;
    }
    // The sender is read as code page 1251 whatever the Cp1251Text flag says; that flag covers
    // only the message text and the authorization entries.
    record.packet.fromText = HeapText8(bytes, count, platform::CP_1251);

    if (flags & F::Authorization) {
        // The stream has not moved while the cursor read: with a sender of 10 bytes it skips 4 + 4
        // + 4 + 10 = 22 here.
        in.Take(static_cast<int>(head.Consumed(in)));
        if (!ReadAuthorizationBlock(record, in, cp1251)) {
            return false;
        }
    } else {
        if (!head.Lps(bytes, count)) {
            return false;
        }
        // Brings the stream to the byte behind the text, where DecideByFlags looks for the
        // rich-text part.
        in.Take(static_cast<int>(head.Consumed(in)));
        record.buffers.messageText =
            cp1251 ? HeapText8(bytes, count, platform::CP_1251) : HeapTextW(bytes, count);
    }
    if (flags & F::Offline) {
        NormalizeHeapText(record.buffers.messageText);
    }

    Outcome outcome = DecideByFlags(record, in);
    if (outcome == Outcome::Refuse) {
        return false;
    }
    bool accepted = outcome == Outcome::Accept;

    if (flags & F::Multichat) {
        // The block's verdict replaces the one from the flags, which is passed in for the types
        // that keep it.
        outcome = ReadMultichatBlock(record, in, accepted);
        if (outcome == Outcome::Refuse) {
            return false;
        }
        accepted = outcome == Outcome::Accept;
    }

    if ((record.packet.messageFlags & F::RichText) == 0) {
        // The rich-text slot is skipped, not copied.
        if (TakeLpsBytes(in, bytes, count) && in.GetSize() > 0) {
            // The part is optional: a body that ends with the slot keeps the text read above. If
            // bytes follow, they must form a readable part, and its text replaces the earlier one.
            ZENTO_CString text;
            if (!ReadBase64TextPart(in, text)) {
                return false;
            }
            record.buffers.messageText = HeapText(text);
        }
    }
    // False means rejected here and broken above. The result does not tell them apart, and a
    // rejected record is filled as far as its body went.
    return accepted;
}

bool ReadServerNoticeBody(ZENTO_CIMMessage& record) {
    const uint32_t length = record.packet.body == nullptr ? 0 : record.packet.bodyLength;
    // Takes what fits into noticeValue; a shorter body leaves the remaining bytes as they were,
    // and only an empty one gives false.
    const size_t n = std::min<size_t>(length, sizeof record.noticeValue);
    std::memcpy(record.noticeValue, record.packet.body.get(), n);
    return n > 0;
}

OvtpUserStatus ReadUserStatusBody(ZENTO_CBufferInputStream& body) {
    OvtpUserStatus s;
    s.status = body.ReadUInt32();
    // The results are ignored on purpose of the layout: a short body still yields a record, with
    // its missing texts left at their defaults.
    ReadText(body, platform::CP_1251, s.statusUri);
    ReadTextW(body, s.statusTitle);
    ReadTextW(body, s.statusDescription);
    ReadText(body, platform::CP_1251, s.address);
    s.unused = body.ReadUInt32();
    ReadText(body, platform::CP_1251, s.clientDescription);
    return s;
}

bool ReadRichTextPart(ZENTO_CIMMessage& record, ZENTO_CBufferInputStream& body) {
    ZENTO_CLPS part;
    // The whole part is consumed here, so a failure further in leaves the body stream behind it
    // and reading can go on.
    if (!TakeLps(body, part) || part.GetLength() < 1) {
        return false;
    }
    std::vector<unsigned char> compressed = DecodeBase64(part.GetBody(), part.GetLength());
    if (compressed.empty()) {
        return false;
    }
    std::vector<unsigned char> bytes;
    if (!Inflate(compressed, bytes)) {
        return false;
    }
    ZENTO_CBufferInputStream in(bytes.data(), static_cast<int>(bytes.size()));
    int ok = 0;
    uint32_t count = in.ReadUInt32(&ok);
    if (!ok || count < 2) {
        return false;
    }
    ZENTO_CString rtf;
    if (!ReadText(in, platform::CP_1251, rtf) || rtf.IsEmpty()) {
        return false;
    }
    // Stored before the colour and the extra text are checked, so it can be set although the
    // method returns false. The RichText flag, not this pointer, tells whether the part counts.
    record.buffers.richText = HeapText(rtf);
    int sizeOk = 0;
    int colorOk = 0;
    // The colour is an LPS whose body is one word, so its count must be exactly 4.
    if (in.ReadUInt32(&sizeOk) != 4 || !sizeOk) {
        return false;
    }
    record.buffers.richTextColor = in.ReadUInt32(&colorOk);
    if (!colorOk) {
        return false;
    }
    ZENTO_CString extra;
    // The third entry is an 8-bit text, the fourth a UTF-16 one. With four or more the third is
    // skipped and the fourth used; with three the third is all there is.
    if (count >= 4) {
        ZENTO_CLPS skipped;
        if (!TakeLps(in, skipped) || !ReadTextW(in, extra)) {
            return false;
        }
    } else if (count == 3) {
        if (!ReadText(in, platform::CP_1251, extra)) {
            return false;
        }
    } else {
        // Two entries carry no extra text, which is enough unless Flag8000 asks for one;
        // richTextExtra is not set here.
        return (record.packet.messageFlags & F::Flag8000) == 0;
    }
    record.buffers.richTextExtra = HeapText(extra);
    return true;
}

bool ReadLpsList(ZENTO_CBufferInputStream& in, ZENTO_CVector<ZENTO_CReaderWriter>& out) {
    ZENTO_CLPS list;
    if (!TakeLps(in, list)) {
        return false;
    }
    if (list.GetLength() == 0) {
        // An LPS without bytes is a valid empty list and needs no count word.
        return true;
    }
    ZENTO_CBufferInputStream entries(list.GetBody(), list.GetLength());
    int ok = 0;
    uint32_t count = entries.ReadUInt32(&ok);
    // Each entry takes at least its 4-byte count: refuse what cannot fit.
    if (!ok || count > static_cast<uint32_t>(entries.GetSize()) / 4) {
        return false;
    }
    // The check above bounds this reservation: 40 bytes behind the count allow at most 10 entries.
    out.reserve(out.size() + count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t* raw = nullptr;
        int size = entries.ReadLps(&raw);
        if (raw == nullptr) {
            // Entries read before the broken one stay in out, so a caller that ignores the result
            // may hold part of a list.
            return false;
        }
        out.emplace_back();
        out.back().Write(raw, size);
        // ReadLps hands over a block that must be freed here, after Write has taken its bytes.
        std::free(raw);
    }
    return true;
}

bool ReadBase64TextPart(ZENTO_CBufferInputStream& in, ZENTO_CString& out) {
    int ok = 0;
    uint32_t n = in.ReadUInt32(&ok);
    if (!ok) {
        return false;
    }
    if (n == 0) {
        // A zero count is an empty text and a success, so ReadMessageBody then replaces the
        // message text with an empty one.
        out.Empty();
        return true;
    }
    // Tested before the vector is made, so a false count cannot ask for more memory than the body
    // has bytes.
    if (n > static_cast<uint32_t>(in.GetSize())) {
        return false;
    }
    std::vector<unsigned char> text(n);
    in.Read(text.data(), static_cast<int>(n));
    std::vector<unsigned char> bytes = DecodeBase64(text.data(), static_cast<int>(n));
    if (bytes.empty()) {
        return false;
    }
    ZENTO_CBufferInputStream decoded(bytes.data(), static_cast<int>(bytes.size()));
    int countOk = 0;
    // The decoded bytes are a list too: its count must not be zero, and only the first entry is
    // read.
    if (decoded.ReadUInt32(&countOk) == 0 || !countOk) {
        return false;
    }
    return ReadTextW(decoded, out);
}

// ---- writers ----

void WriteLpsList(ZENTO_COutputStream& out, const ZENTO_CVector<ZENTO_CReaderWriter>& entries) {
    // Gathered in a buffer first, because the LPS around the list starts with the size of the
    // whole.
    ZENTO_CBufferOutputStream list;
    list.WriteUInt32(static_cast<uint32_t>(entries.size()));
    for (const ZENTO_CReaderWriter& entry : entries) {
        auto& e = const_cast<ZENTO_CReaderWriter&>(entry);
        // Entries are copied as they are, with no length added, so each must already carry its
        // own.
        list.Write(e.PointerAt(0), e.GetBufferSize());
    }
    out.WriteLps(list.GetData(), list.ZENTO_CBufferOutputStream::GetSize());
}

bool WritePackedLpsList(ZENTO_COutputStream& out, int mode, int count,
                        std::initializer_list<const ZENTO_CReaderWriter*> streams) {
    // Checked before anything is written: after false, out lacks this field altogether.
    if (count > kMaxPackedListEntries || streams.size() == 0) {
        return false;
    }
    ZENTO_CBufferOutputStream list;
    // The count is the caller's and is not derived from streams, since one stream may hold several
    // entries. It must equal the entries in all streams together.
    list.WriteUInt32(static_cast<uint32_t>(count));
    for (const ZENTO_CReaderWriter* stream : streams) {
        auto* s = const_cast<ZENTO_CReaderWriter*>(stream);
        list.Write(s->PointerAt(0), s->GetBufferSize());
    }
    const int size = list.ZENTO_CBufferOutputStream::GetSize();
    if ((mode & kPackedListBase64) == 0) {
        out.WriteLps(list.GetData(), size);
        return true;
    }
    std::string text(Base64EncodedSize(static_cast<size_t>(size)), '\0');
    int written = text.empty() ? 0 : Base64Encode(list.GetData(), size, text.data(), text.size());
    // The LPS gets the length the encoder reports, not the size of the buffer set aside for it.
    out.WriteLps(text.data(), written);
    return true;
}

// ---- text helpers ----

ZENTO_CString RemoveLineBreaks(const ZENTO_CString& text) {
    std::u16string result;
    result.reserve(static_cast<size_t>(text.GetLength()));
    for (int i = 0; i < text.GetLength(); ++i) {
        char16_t c = text.GetAt(i);
        // Nothing takes the place of a break, so the words around it join: "a", CR LF, "b" becomes
        // "ab".
        if (c != u'\r' && c != u'\n') {
            result.push_back(c);
        }
    }
    return ZENTO_CString(result);
}

ZENTO_CString CrLfToLf(const ZENTO_CString& text) {
    std::u16string result;
    result.reserve(static_cast<size_t>(text.GetLength()));
    const int length = text.GetLength();
    for (int i = 0; i < length; ++i) {
        char16_t c = text.GetAt(i);
        // Only a CR directly before an LF is dropped. A lone CR stays, and CR CR LF becomes CR LF,
        // because the test looks at the source and not at the result.
        if (c == u'\r' && i + 1 < length && text.GetAt(i + 1) == u'\n') {
            continue;
        }
        result.push_back(c);
    }
    return ZENTO_CString(result);
}

ZENTO_CString NormalizeLineBreaks(const ZENTO_CString& text) {
    std::u16string result;
    // Doubled for the worst case, a text made of nothing but LF.
    result.reserve(static_cast<size_t>(text.GetLength()) * 2);
    const char16_t* t = text.GetText();
    for (int i = 0; i < text.GetLength(); ++i) {
        if (t[i] == u'\n') {
            result.push_back(u'\r');
        }
        result.push_back(t[i]);
    }
    // An existing CR LF became CR CR LF above.
    std::u16string folded;
    folded.reserve(result.size());
    for (size_t i = 0; i < result.size(); ++i) {
        if (result[i] == u'\r' && i + 2 < result.size() && result[i + 1] == u'\r' &&
            result[i + 2] == u'\n') {
            // Drops the first CR of the three, which undoes the one added to an existing CR LF. A
            // source CR CR LF became CR CR CR LF and so comes out unchanged.
            continue;
        }
        folded.push_back(result[i]);
    }
    return ZENTO_CString(folded);
}

// ---- request bodies ----

void WriteChatMessageBody(ZENTO_COutputStream& out, uint32_t flags, const ZENTO_CString& recipient,
                          const ZENTO_CString& text, const ZENTO_CString& rtf) {
    out.WriteUInt32(flags);
    WriteLps8(out, recipient, platform::CP_1251);
    WriteLpsUtf16(out, text);
    if (flags & F::RichText) {
        WriteLps8(out, rtf, platform::CP_1251);
    } else {
        // A zero count is an empty LPS, which keeps the rich-text slot in place; rtf is ignored
        // without the flag.
        out.WriteUInt32(0);
    }
}

void WriteAuthorizationRequestBody(ZENTO_COutputStream& out, const ZENTO_CString& recipient,
                                   const ZENTO_CString& nickname, const ZENTO_CString& text) {
    out.WriteUInt32(F::AuthorizationRequest);
    WriteLps8(out, recipient, platform::CP_ACP);
    ZENTO_CReaderWriter nick = Utf16Entry(nickname);
    ZENTO_CReaderWriter body = Utf16Entry(text);
    // The count matches the two entries, and nickname before text is the order in which
    // ReadAuthorizationBlock reads such a list.
    WritePackedLpsList(out, kPackedListBase64, 2, {&nick, &body});
    out.WriteUInt32(0);
}

void WriteSmsBody(ZENTO_COutputStream& out, const ZENTO_CString& phone, const ZENTO_CString& text) {
    // Begins like a chat message, with a word, an address and a UTF-16 text, but has no rich-text
    // slot at the end.
    out.WriteUInt32(0);
    WriteLps8(out, phone, platform::CP_1251);
    WriteLpsUtf16(out, text);
}

void WriteAddContactBody(ZENTO_COutputStream& out, uint32_t contactFlags, uint32_t groupId,
                         const ZENTO_CString& address, const ZENTO_CString& nickname,
                         const ZENTO_CString& phones, const ZENTO_CString& ownLogin,
                         const ZENTO_CString& authorizationText, uint32_t trailingValue) {
    // The fields carry no tags, so their position alone identifies them; leaving one out or
    // swapping two would shift the meaning of the rest.
    out.WriteUInt32(contactFlags);
    out.WriteUInt32(groupId);
    WriteLps8(out, address, platform::CP_ACP);
    WriteLpsUtf16(out, nickname);
    WriteLps8(out, phones, platform::CP_ACP);
    ZENTO_CReaderWriter login = Utf16Entry(ownLogin);
    ZENTO_CReaderWriter text = Utf16Entry(authorizationText);
    WritePackedLpsList(out, kPackedListBase64, 2, {&login, &text});
    out.WriteUInt32(trailingValue);
}

void WriteAddConferenceBody(ZENTO_COutputStream& out, const ZENTO_CString& address,
                            const ZENTO_CString& name) {
    // Follows WriteAddContactBody field by field. Phones and list are bare zeros because an empty
    // LPS is just a zero count.
    out.WriteUInt32(0x80);
    out.WriteUInt32(0);
    WriteLps8(out, address, platform::CP_ACP);
    WriteLpsUtf16(out, name);
    out.WriteUInt32(0);  // phones
    out.WriteUInt32(0);  // no authorisation list
    out.WriteUInt32(0);
}

void WriteModifyContactBody(ZENTO_COutputStream& out, uint32_t contactId, uint32_t contactFlags,
                            uint32_t groupId, const ZENTO_CString& address,
                            const ZENTO_CString& nickname, const ZENTO_CString& phones) {
    // The contact id leads, then come the fields of WriteAddContactBody up to the phones, without
    // the authorization list and the trailing value.
    out.WriteUInt32(contactId);
    out.WriteUInt32(contactFlags);
    out.WriteUInt32(groupId);
    WriteLps8(out, address, platform::CP_ACP);
    WriteLpsUtf16(out, nickname);
    WriteLps8(out, phones, platform::CP_ACP);
}

void WriteAuthorizeBody(ZENTO_COutputStream& out, const ZENTO_CString& address) {
    WriteLps8(out, address, platform::CP_ACP);
}

void WriteStatusBody(ZENTO_COutputStream& out, uint32_t statusCode) {
    out.WriteUInt32(statusCode);
    // The two zeros are empty texts, in the places where ReadUserStatusBody reads the address of
    // the status and its description. The title is the same for every status code.
    out.WriteUInt32(0);
    WriteLpsUtf16(out, ZENTO_CString(u"Online"));
    out.WriteUInt32(0);
    out.WriteUInt32(0xFFFFFFFF);
}

void WriteMicroblogBody(ZENTO_COutputStream& out, const ZENTO_CString& text) {
    out.WriteUInt32(1);
    WriteLpsUtf16(out, text);
}

void WriteLoginBody(ZENTO_COutputStream& out, const ZENTO_CString& login,
                    const ZENTO_CString& password, const ClientInfoRecord& client) {
    WriteLps8(out, login, platform::CP_ACP);
    WriteLps8(out, password, platform::CP_ACP);
    out.WriteUInt32(0xFFFFFFFF);
    WriteLps8(out, ZENTO_CString(client.clientId), platform::CP_1251);
    WriteLps8(out, ZENTO_CString(client.language), platform::CP_1251);
    out.WriteUInt32(16);
    out.WriteUInt32(1);
    // The length is given by hand and must be changed together with the literal.
    out.WriteLps("geo-list", 8);
    WriteLps8(out, ZENTO_CString(client.name), platform::CP_1251);
}

// The body is a run of id and value pairs. Empty fields are left out, id included, and the ids do
// not follow the order of the fields.
void WriteSearchBody(ZENTO_COutputStream& out, const SearchQuery& query) {
    auto field = [&](size_t i) { return ZENTO_CString(query.fields[i]); };
    auto pair8 = [&](uint32_t id, const ZENTO_CString& value) {
        if (value.IsEmpty()) {
            return;
        }
        out.WriteUInt32(id);
        WriteLps8(out, value, platform::CP_1251);
    };
    auto pairW = [&](uint32_t id, const ZENTO_CString& value) {
        if (value.IsEmpty()) {
            return;
        }
        out.WriteUInt32(id);
        WriteLpsUtf16(out, value);
    };
    const ZENTO_CString address = field(0);
    if (!address.IsEmpty()) {
        // "user@host" gives "user" under id 0 and "host" under id 1; without an @ the whole
        // address goes under both. An empty half, as in "@host", is left out by pair8.
        const int at = address.Find(u'@');
        pair8(0, at < 0 ? address : address.Left(at));
        pair8(1, at < 0 ? address : address.Mid(at + 1));
    }
    pairW(2, field(1));
    pairW(3, field(2));
    pairW(4, field(3));
    const ZENTO_CString s4 = field(4);
    if (!s4.IsEmpty()) {
        if (s4.GetAt(0) == u'?') {
            // A field that starts with a question mark is sent as id 5 with an empty value, which
            // pair8 would leave out.
            out.WriteUInt32(5);
            out.WriteUInt32(0);
        } else {
            pair8(5, s4);
        }
    }
    pair8(7, field(5));
    pair8(8, field(6));
    pair8(15, field(7));
    if (field(7).IsEmpty()) {
        // Sent only when field 7 is empty, so ids 15 and 11 never appear together.
        pair8(11, field(8));
    }
    pair8(14, field(9));
    pair8(13, field(10));
    pair8(12, field(11));
    // Written unconditionally, so even a query with no fields filled in has one pair.
    out.WriteUInt32(9);
    out.WriteLps(" ", 1);
}
