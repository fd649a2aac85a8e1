// Strict readers of what a client sends: each takes a body and either returns
// the fields or an error text naming the first byte that does not fit the
// layout. The fake server runs them on every packet it receives; tests can
// call them too to look into a recorded body.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "imcore/ChatMessage.h"
#include "tests/peers/OvtpWire.h"

namespace peers::ovtp {

namespace code {
constexpr uint32_t kHello = 0x1001, kHelloAck = 0x1002, kLoginOk = 0x1004, kLoginRejected = 0x1005,
                   kKeepAlive = 0x1006, kChatMessage = 0x1008, kIncomingMessage = 0x1009,
                   kStatusChange = 0x100F, kReceipt = 0x1011, kDelivered = 0x1012, kLogout = 0x1013,
                   kKeepAlivePeriod = 0x1014, kAddContact = 0x1019, kAddContactAck = 0x101A,
                   kModifyContact = 0x101B, kModifyContactAck = 0x101C, kOfflineLetter = 0x101D,
                   kLetterAck = 0x101E, kAuthorize = 0x1020, kOwnStatus = 0x1022,
                   kUserInfo = 0x1028, kSearch = 0x1029, kContactList = 0x1037, kSms = 0x1039,
                   kMailNotice = 0x1048, kMicroblog = 0x1064, kServerNotice1 = 0x1073,
                   kServerNotice2 = 0x1074, kLogin = 0x1078;
}  // namespace code

// Message flag bits the requests carry.
namespace flag {
constexpr uint32_t kOffline = 0x1, kNoReceipt = 0x4, kAuth = 0x8, kSystem = 0x40, kRich = 0x80,
                   kTyping = 0x400, kSms = 0x800, kSmsMark = 0x2000, kWakeUp = 0x4000,
                   kAuthRequest = 0x0008000C, kCp1251 = 0x00200000, kMultichat = 0x00400000;
}  // namespace flag

struct LoginRequest {
    std::string login, password;  // 8-bit as sent
    uint32_t status = 0;
    std::u16string clientId, language, displayName;
    uint32_t constant16 = 0, constant1 = 0;
    std::string extension;
};

struct ChatRequest {
    uint32_t flags = 0;
    std::u16string recipient;
    std::u16string text;                // plain text field
    std::u16string authNick, authText;  // packed authorisation block (0x0008000C without rich text)
    bool hasAuthBlock = false;
    std::u16string rtf;  // rich-text field (flags with 0x80)
};

struct SmsRequest {
    std::u16string phone, text;
};

struct AddContactRequest {
    uint32_t flags = 0, groupId = 0, trailing = 0;
    std::string address, phones;
    std::u16string nickname;
    bool hasAuthBlock = false;
    std::u16string ownLogin, authText;
};

struct ModifyContactRequest {
    uint32_t contactId = 0, flags = 0, groupId = 0;
    std::string address, phones;
    std::u16string nickname;
};

struct StatusRequest {
    uint32_t status = 0, features = 0;
    std::string uri;
    std::u16string title, description;
};

struct ReceiptRequest {
    std::string sender;
    uint32_t messageId = 0;
};

// Search field id -> value (cp1251 fields and the UTF-16 fields 2..4 alike, as wide text).
using SearchRequest = std::map<uint32_t, std::u16string>;

template <typename T>
struct Decoded {
    std::optional<T> value;
    std::string error;  // empty when value is set
    explicit operator bool() const { return value.has_value(); }
    const T& operator*() const { return *value; }
    const T* operator->() const { return &*value; }
};

Decoded<LoginRequest> DecodeLogin(const Bytes& body);
Decoded<ChatRequest> DecodeChatMessage(const Bytes& body);
Decoded<SmsRequest> DecodeSms(const Bytes& body);
Decoded<AddContactRequest> DecodeAddContact(const Bytes& body);
Decoded<ModifyContactRequest> DecodeModifyContact(const Bytes& body);
Decoded<std::string> DecodeAuthorize(const Bytes& body);
Decoded<StatusRequest> DecodeOwnStatus(const Bytes& body);
Decoded<std::u16string> DecodeMicroblog(const Bytes& body);
Decoded<SearchRequest> DecodeSearch(const Bytes& body);
Decoded<ReceiptRequest> DecodeReceipt(const Bytes& body);
Decoded<uint64_t> DecodeLetterAck(const Bytes& body);  // the 8 id bytes, little-endian

// Checks any client packet body by its code: "" when it fits, else the error.
std::string CheckClientBody(uint32_t code, const Bytes& body);

}  // namespace peers::ovtp
