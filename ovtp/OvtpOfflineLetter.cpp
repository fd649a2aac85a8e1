/*
 * Rewrites a stored mail letter as the body of an ordinary chat message and has the common message
 * reader read it. ReadOfflineMessage drives the work: LetterText cuts the letter out of the
 * packet, ZENTO_CPop3Letter parses it, and BuildLetterMessageBody writes its fields in a fixed
 * order, with a multichat block last for conferences. The new body is built aside in an
 * OfflineLetterMessage, so a refusal at any of these steps comes before the packet record is
 * touched.
 */
#include "ovtp/OvtpOfflineLetter.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/XMLTag.h"
#include "foundation/ZENTO_CLPS.h"
#include "foundation/ZENTO_CString.h"
#include "ovtp/OvtpBodyRecords.h"
#include "ovtp/OvtpPacketHeader.h"
#include "platform/CodePage.h"

namespace F = OvtpMessageFlag;

namespace {

constexpr const char16_t* kEncodedTitlePrefix = u"=?UTF-16LE?B?";
// Must stay the length of the prefix literal: DecodeTitle compares and cuts by this count.
constexpr int kEncodedTitlePrefixLength = 13;
constexpr int kEncodedTitleSuffixLength = 2;  // "?="
constexpr const char16_t* kMembersPart = u"application/x-ovtp+xml";
// Header words of the raw-packet record.
constexpr int kHeaderCodeWord = 3;
// Word positions as in OvtpPacketHeader::Parse: the code is word 3, the body length word 4.
constexpr int kHeaderLengthWord = 4;

// Base64 of 8-bit text, decoded; empty when it is not base64.
std::vector<unsigned char> DecodeBase64Text(const ZENTO_CString& text) {
    ZENTO_CString copy(text);
    const char* ascii = copy.GetMultiByte(platform::CP_ACP);
    // A null conversion result goes on as zero bytes, since strlen must not be given null.
    const int length = ascii != nullptr ? static_cast<int>(std::strlen(ascii)) : 0;
    return DecodeBase64(reinterpret_cast<const unsigned char*>(ascii), length);
}

// Bytes taken as UTF-16LE text: whole units only, up to the first NUL when
// stopAtNul is set.
ZENTO_CString Utf16Text(const std::vector<unsigned char>& bytes, bool stopAtNul) {
    std::u16string text;
    // An odd last byte is dropped: 1F 04 41 gives the one unit 0x041F. Written as i + 1 < size,
    // the test also holds for an empty vector, where size - 1 would wrap.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit == 0 && stopAtNul)
            break;
        text.push_back(unit);
    }
    return ZENTO_CString(text.data(), static_cast<int>(text.size()));
}

// The conference title from an encoded-word subject; empty for any other
// subject. False when the subject is only a cut-off prefix.
bool DecodeTitle(const ZENTO_CString& subject, ZENTO_CString& title) {
    title.Empty();
    // True with an empty title is no failure: AppendMultichatBlock then puts the from text in its
    // place.
    if (subject.Left(kEncodedTitlePrefixLength) != ZENTO_CString(kEncodedTitlePrefix))
        return true;
    // A subject of 14 characters gives 14 - 13 - 2 = -1 and is refused; one of 15 gives 0 and an
    // empty title.
    const int inner = subject.GetLength() - kEncodedTitlePrefixLength - kEncodedTitleSuffixLength;
    if (inner < 0)
        return false;
    title = Utf16Text(DecodeBase64Text(subject.Mid(kEncodedTitlePrefixLength, inner)), false);
    return true;
}

// The members field of a type-3 conference: false when the member list part
// is missing, not XML or has no element.
bool WriteMembers(ZENTO_COutputStream& out, const ZENTO_CPop3Letter& letter) {
    const ZENTO_CPop3Letter::CMultipartBlock* part = letter.FindPart(kMembersPart);
    if (part == nullptr)
        return false;
    XMLTag root;
    if (root.Parse(part->body.GetText()) != 1 || root.GetChildren().empty())
        return false;
    ZENTO_CVector<ZENTO_CReaderWriter> entries;
    for (const XMLTag* child : root.GetChildren()) {
        // A member without an id is left out and does not refuse the letter, so the list written
        // may be shorter than the element's children, or empty.
        const XMLObject* id = child->FindAttribute(u"id");
        if (id == nullptr)
            continue;
        ZENTO_CReaderWriter entry;
        WriteLps8(entry, ZENTO_CString(id->GetValue()), platform::CP_ACP);
        entries.push_back(entry);
    }
    WriteLpsList(out, entries);
    return true;
}

// Needs at least one part, which BuildLetterMessageBody checks first. Text flagged as code page
// 1251 and authorization requests are written as they stand, even when empty; all other text is
// base64 of UTF-16LE, and refuses the letter when nothing comes out of it.
bool WriteText(ZENTO_COutputStream& out, const ZENTO_CPop3Letter& letter) {
    const ZENTO_CString& first = letter.parts[0]->body;
    if (letter.flags & (F::Cp1251Text | F::Authorization)) {
        WriteLps8(out, first, platform::CP_1251);
        return true;
    }
    // Line breaks go first, so that wrapped base64 reaches the decoder as one run.
    const ZENTO_CString text = Utf16Text(DecodeBase64Text(RemoveLineBreaks(first)), true);
    if (text.IsEmpty())
        return false;
    WriteLpsUtf16(out, text);
    return true;
}

// The letter of a 0x101D body, up to its first NUL; empty when the body is
// cut short or its LPS claims more than the body holds.
ZENTO_CString LetterText(const unsigned char* body, uint32_t length) {
    // Twelve bytes are the least: 8 of letter id and 4 of the LPS count.
    if (body == nullptr || length < kOfflineLetterIdSize + 4)
        return ZENTO_CString();
    ZENTO_CBufferInputStream in(body + kOfflineLetterIdSize,
                                static_cast<int>(length - kOfflineLetterIdSize));
    int ok = 0;
    const uint32_t count = in.ReadUInt32(&ok);
    if (!ok || count > static_cast<uint32_t>(in.GetSize()))
        return ZENTO_CString();
    const char* bytes = reinterpret_cast<const char*>(body + kOfflineLetterIdSize + 4);
    const void* nul = std::memchr(bytes, 0, count);
    const int n = nul != nullptr ? static_cast<int>(static_cast<const char*>(nul) - bytes)
                                 : static_cast<int>(count);
    if (n == 0)
        return ZENTO_CString();
    // The first call only asks for the number of units, the second fills the string. As n is given
    // explicitly, no terminator is counted or written.
    const int units = platform::MultiByteToWideChar(platform::CP_1251, bytes, n, nullptr, 0);
    if (units <= 0)
        return ZENTO_CString();
    std::u16string text(static_cast<size_t>(units), u'\0');
    platform::MultiByteToWideChar(platform::CP_1251, bytes, n, text.data(), units);
    return ZENTO_CString(text);
}

// The date alone decides, so a letter written exactly at midnight still counts as dated. For a
// zero date ReadOfflineMessage keeps the arrival time already in the record.
bool IsZero(const platform::SYSTEMTIME& t) {
    return t.wYear == 0 && t.wMonth == 0 && t.wDay == 0;
}

}  // namespace

bool AppendMultichatBlock(ZENTO_CReaderWriter& body, const ZENTO_CPop3Letter& letter) {
    if (letter.sender.IsEmpty())
        return false;
    // The block is collected apart because its LPS length goes in front of it; a refusal below
    // thus adds nothing to body.
    ZENTO_CReaderWriter block;
    block.WriteUInt32(letter.multichatType);
    ZENTO_CString title;
    if (!DecodeTitle(letter.subject, title))
        return false;
    WriteLpsUtf16(block, title.IsEmpty() ? letter.from : title);
    // The type decides what follows the title: the sender for 0, 4 and 5, the sender and the
    // member list for 3, nothing for 6. Any other type refuses the letter.
    switch (letter.multichatType) {
        case 0:
        case 4:
        case 5:
            WriteLps8(block, letter.sender, platform::CP_ACP);
            break;
        case 3:
            WriteLps8(block, letter.sender, platform::CP_ACP);
            if (!WriteMembers(block, letter))
                return false;
            break;
        case 6:
            break;
        default:
            return false;
    }
    body.WriteLps(block.GetData(), block.GetBufferSize());
    return true;
}

bool BuildLetterMessageBody(const ZENTO_CPop3Letter& letter, ZENTO_CReaderWriter& body) {
    if (letter.parts.empty())
        return false;
    const uint32_t flags = letter.flags | F::Offline;
    body.WriteUInt32(0);
    body.WriteUInt32(flags);
    WriteLps8(body, letter.from, platform::CP_ACP);
    if (!WriteText(body, letter))
        return false;
    // The flag alone decides that this field exists: without a rich part an empty LPS is written,
    // so that the multichat block keeps its place.
    if (flags & F::RichText) {
        if (letter.parts.size() >= 2 && !letter.parts[1]->body.IsEmpty()) {
            WriteLps8(body, letter.parts[1]->body, platform::CP_1251);
        } else {
            body.WriteLps(nullptr, 0);
        }
    }
    if (flags & F::Multichat) {
        return AppendMultichatBlock(body, letter);
    }
    return true;
}

bool RewriteOfflineLetter(const unsigned char* body, uint32_t length, OfflineLetterMessage& out) {
    const ZENTO_CString text = LetterText(body, length);
    if (text.IsEmpty())
        return false;
    ZENTO_CPop3Letter letter;
    if (!letter.Parse(CrLfToLf(text)))
        return false;
    // On a refusal out.body may already hold the first fields, so out is of use only after true.
    if (!BuildLetterMessageBody(letter, out.body))
        return false;
    out.time = letter.utcTime;
    return true;
}

bool ReadOfflineMessage(ZENTO_CIMMessage& packet) {
    OfflineLetterMessage message;
    if (!RewriteOfflineLetter(packet.packet.body.get(), packet.packet.bodyLength, message))
        return false;
    const auto size = static_cast<uint32_t>(message.body.GetBufferSize());
    // malloc(0) may return null, which would pass for lack of memory; hence at least one byte.
    auto* copy = static_cast<unsigned char*>(std::malloc(size > 0 ? size : 1));
    if (copy == nullptr)
        std::abort();  // out of memory ends the program
    std::memcpy(copy, message.body.GetData(), size);

    // Code and length are each held twice, in the raw header words and in a field, and both copies
    // must change together with the body.
    packet.packet.header[kHeaderCodeWord] = OvtpCode::IncomingMessage;
    packet.packet.messageCode = OvtpCode::IncomingMessage;
    packet.packet.header[kHeaderLengthWord] = size;
    packet.packet.bodyLength = size;
    // This drops the old body and the letter id in it; whoever acknowledges the letter needs the
    // id from elsewhere.
    packet.packet.body.reset(copy);
    // The record's arrival time is UTC, like the letter's moment.
    if (!IsZero(message.time))
        packet.packet.arrivalTime = message.time;
    // A false from here leaves the packet already rewritten.
    return ReadMessageBody(packet);
}
