// The messages that the server kept while the account was off line: asked
// for once per sign-on and handed over; the server keeps them until it is
// asked to delete them, which the owner does once they are stored.
#include <utf8.h>

#include <string>
#include <utility>

#include "icq/oscar/ICQLib.h"
#include "icq/oscar/MessageSizeLimit.h"
#include "icq/oscar/TLVField.h"
#include "platform/Time.h"

using namespace oscar;

namespace {

constexpr std::uint16_t kSendStoredMessages = 0x3C;
constexpr std::uint16_t kDeleteStoredMessages = 0x3E;
constexpr std::uint16_t kStoredMessage = 0x41;
constexpr std::uint16_t kEndOfStoredMessages = 0x42;
constexpr std::uint16_t kMetaTlv = 1;
constexpr std::size_t kMetaHeadSize = 10;
constexpr std::size_t kStoredDateAt = 14;
constexpr std::size_t kStoredTextAt = 24;

namespace TextKind {
constexpr std::int32_t SystemCodePage = 1;
constexpr std::int32_t Utf16 = 2;
constexpr std::int32_t Utf8 = 3;
}  // namespace TextKind

// A text that starts with a UTF-16 byte-order mark, in either byte order,
// becomes plain big-endian UTF-16 without the mark (an odd last byte is half
// a character and goes). false, with text untouched, for any other text.
bool TakeUtf16(std::string& text) {
    if (text.size() < 3) {
        return false;
    }
    auto first = static_cast<unsigned char>(text[0]);
    auto second = static_cast<unsigned char>(text[1]);
    bool littleEndian = first == 0xFF && second == 0xFE;
    bool bigEndian = first == 0xFE && second == 0xFF;
    if (!littleEndian && !bigEndian) {
        return false;
    }
    std::string body = text.substr(2);
    body.resize(body.size() & ~std::size_t{1});
    if (littleEndian) {
        for (std::size_t i = 0; i < body.size(); i += 2) {
            std::swap(body[i], body[i + 1]);
        }
    }
    text = std::move(body);
    return true;
}

// A control byte that no message text carries in UTF-8 or the system code
// page: anything below a blank but tab, line feed and carriage return.
bool IsForeignControl(std::uint32_t value) {
    return value < 0x20 && value != '\t' && value != '\n' && value != '\r';
}

std::uint32_t UnitAt(const std::string& text, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[at]) << 8 |
                                      static_cast<unsigned char>(text[at + 1]));
}

// A text that some servers store as it came, without saying that it is
// UTF-16 big-endian: read as bytes it holds control bytes (the zero high
// byte of every Latin character, the 0x04 of every Cyrillic one), read as
// UTF-16 it is whole text. Taken for UTF-8 it would be cut at its first zero
// and garbled. A text with a byte-order mark is left to the mark.
bool IsUnmarkedUtf16(const std::string& text) {
    if (text.empty() || text.size() % 2 != 0) {
        return false;
    }
    std::uint32_t first = UnitAt(text, 0);
    if (first == 0xFEFF || first == 0xFFFE) {
        return false;
    }
    bool foreign = false;
    for (std::size_t at = 0; at < text.size(); at += 2) {
        std::uint32_t unit = UnitAt(text, at);
        foreign = foreign || IsForeignControl(unit >> 8) || IsForeignControl(unit & 0xFF);
        bool high = unit >= 0xD800 && unit <= 0xDBFF;
        bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (IsForeignControl(unit) || unit >= 0xFFFE || low) {
            return false;
        }
        if (high) {
            // Only the low half of a pair may follow, and it is taken with it.
            at += 2;
            if (at >= text.size() || UnitAt(text, at) < 0xDC00 || UnitAt(text, at) > 0xDFFF) {
                return false;
            }
            foreign = foreign || IsForeignControl(UnitAt(text, at) & 0xFF);
        }
    }
    return foreign;
}

// The send date of a stored message (year little-endian, month, day, hour,
// minute, in UTC) as a FILETIME count; 0 when it is no real date.
std::uint64_t StoredSendDate(const unsigned char* date) {
    platform::SYSTEMTIME sent{};
    sent.wYear = GetU16LE(date);
    sent.wMonth = date[2];
    sent.wDay = date[3];
    sent.wHour = date[4];
    sent.wMinute = date[5];
    platform::FILETIME written{};
    if (!platform::SystemTimeToFileTime(&sent, &written)) {
        return 0;
    }
    return platform::FileTimeToUInt64(written);
}

std::int32_t StoredTextKind(std::string& text) {
    if (IsUnmarkedUtf16(text)) {
        return TextKind::Utf16;
    }
    if (utf8::is_valid(text.begin(), text.end())) {
        return TextKind::Utf8;
    }
    return TakeUtf16(text) ? TextKind::Utf16 : TextKind::SystemCodePage;
}

}  // namespace

int ICQLib::SendOfflineMetaRequest(std::uint16_t requestType, std::uint32_t* requestId) {
    std::uint32_t own = 0;
    if (!GetOwnUinNumber(&own)) {
        return 0;
    }
    unsigned char block[kMetaHeadSize];
    PutU16LE(block, kMetaHeadSize - 2);
    PutU32LE(block + 2, own);
    PutU16LE(block + 6, requestType);
    // The frame that carries this request takes the current sequence number.
    PutU16LE(block + 8, flapSequence);
    OscarBytes data;
    if (!TLVField(block, sizeof block, kMetaTlv).Write(data, 0)) {
        return 0;
    }
    return SendSnac(0x15, 2, requestId, &data) == OscarResult::Ok ? 1 : 0;
}

int ICQLib::CollectOfflineMessages(ZENTO_CVector<ICQLibMsg>* messages, std::uint32_t requestId) {
    messages->clear();
    for (;;) {
        SNACData reply;
        reply.family = 0x15;
        reply.subtype = 3;
        reply.requestId = requestId;
        if (WaitSnac(&reply, kReplyTimeoutMs) != OscarResult::Ok) {
            return 0;
        }
        TLVField field;
        if (!field.Read(reply.data, 0)) {
            return 0;
        }
        if (field.type != kMetaTlv) {
            continue;
        }
        const OscarBytes& d = field.data;
        if (d.size() < kMetaHeadSize) {
            return 0;
        }
        std::uint16_t replyType = GetU16LE(d.data() + 6);
        if (replyType == kEndOfStoredMessages) {
            return 1;
        }
        if (replyType != kStoredMessage) {
            continue;
        }
        if (d.size() < kStoredTextAt + 1) {
            return 0;
        }
        std::uint32_t sender = GetU32LE(d.data() + 10);
        std::size_t length = GetU16LE(d.data() + 22);
        if (length == 0 || d.size() < length + kStoredTextAt) {
            continue;
        }
        std::string text = GetString(d.data() + kStoredTextAt, length - 1);
        std::int32_t kind = StoredTextKind(text);
        bool cut = CutToMessageSize(text, kind);
        ICQLibMsg message(std::to_string(sender), std::move(text), kind, 0, 1, nullptr, nullptr);
        message.m_cut = cut;
        message.time = Clock().Now();
        message.m_sent = StoredSendDate(d.data() + kStoredDateAt);
        messages->push_back(std::move(message));
    }
}

int ICQLib::FetchOfflineMessages() {
    std::uint32_t requestId = 0;
    if (!SendOfflineMetaRequest(kSendStoredMessages, &requestId)) {
        return 0;
    }
    ZENTO_CVector<ICQLibMsg> messages;
    if (!CollectOfflineMessages(&messages, requestId)) {
        return 0;
    }
    OnOfflineMessages(std::move(messages));
    return 1;
}

int ICQLib::DeleteOfflineMessages() {
    std::uint32_t requestId = 0;
    return SendOfflineMetaRequest(kDeleteStoredMessages, &requestId);
}

int ICQLib::DeleteOfflineMessagesAtStop() {
    m_writingAtStop = true;
    const int sent = DeleteOfflineMessages();
    m_writingAtStop = false;
    return sent;
}

void ICQLib::OnOfflineMessages(ZENTO_CVector<ICQLibMsg> messages) {
    // Handed on before they go from the server: an owner that keeps what
    // OnMessage gives it loses none of them.
    for (ICQLibMsg& message : messages) {
        OnMessage(std::move(message));
    }
    DeleteOfflineMessages();
}
