#pragma once
// The 44-byte header in front of every OVTP packet, both ways, and the codes
// that say what the body behind it is.
#include <cstdint>

#include "imcore/ChatMessage.h"

constexpr uint32_t kOvtpMagic = 0xDEADBEEF;
constexpr uint32_t kOvtpProtocolVersion = 0x00010015;
constexpr int kOvtpHeaderSize = 44;
// Bodies above this are refused before anything is allocated for them.
constexpr uint32_t kOvtpMaxBodyLength = 10000000;
// A queued packet buffer this large (or empty) is never written to the socket.
constexpr int kOvtpMaxPacketSize = 10000000;

// Header words, all little-endian uint32 on the wire.
struct OvtpPacketHeader {
    uint32_t magic = 0;
    uint32_t protocolVersion = 0;
    uint32_t sequence = 0;
    uint32_t messageCode = 0;
    uint32_t bodyLength = 0;
    uint32_t from = 0;
    uint32_t fromPort = 0;
    uint32_t reserved[4] = {};

    // The header of a packet the client sends.
    static OvtpPacketHeader Outgoing(uint32_t sequence, uint32_t messageCode, uint32_t bodyLength);
    // Reads the 44 bytes at data (which must hold them).
    static OvtpPacketHeader Parse(const unsigned char* data);
    // Writes the 44 bytes into out (which must hold them).
    void Serialize(unsigned char* out) const;
};

// True when the magic is right and the body length is at most 10,000,000.
bool IsValidHeader(uint32_t magic, uint32_t bodyLength);

// Message codes. Codes not listed here are received and ignored.
namespace OvtpCode {
// client to server
constexpr uint32_t Hello = 0x1001;
constexpr uint32_t KeepAlive = 0x1006;
constexpr uint32_t ChatMessage = 0x1008;  // text, RTF, authorisation request, typing, wake-up
constexpr uint32_t MessageReceipt = 0x1011;
constexpr uint32_t AddContact = 0x1019;     // also a conference
constexpr uint32_t ModifyContact = 0x101B;  // also the removal
constexpr uint32_t OfflineMessageReceipt = 0x101E;
constexpr uint32_t Authorize = 0x1020;
constexpr uint32_t ChangeStatus = 0x1022;
constexpr uint32_t Search = 0x1029;  // also the details of one contact
constexpr uint32_t Sms = 0x1039;
constexpr uint32_t MicroblogText = 0x1064;
constexpr uint32_t Login = 0x1078;
// server to client
constexpr uint32_t HelloAck = 0x1002;  // keep-alive period in seconds
constexpr uint32_t LoginAccepted = 0x1004;
constexpr uint32_t LoginRejected = 0x1005;
constexpr uint32_t IncomingMessage = 0x1009;
constexpr uint32_t UserStatus = 0x100F;
constexpr uint32_t MessageStatus = 0x1012;  // one word, not used
constexpr uint32_t Logout = 0x1013;
constexpr uint32_t KeepAlivePeriod = 0x1014;
constexpr uint32_t AddContactAnswer = 0x101A;     // the server took an add
constexpr uint32_t ModifyContactAnswer = 0x101C;  // the server took a change
constexpr uint32_t OfflineMessage = 0x101D;       // a MIME letter
constexpr uint32_t UserInfo = 0x1028;             // search results and contact details
constexpr uint32_t ContactList = 0x1037;
constexpr uint32_t NewMail = 0x1048;
constexpr uint32_t ServerNotice1 = 0x1073;
constexpr uint32_t ServerNotice2 = 0x1074;
// server to client, received and without effect
constexpr uint32_t Ignored[] = {0x1015, 0x1016, 0x1025, 0x1033, 0x1040, 0x1044, 0x1045, 0x1063};
}  // namespace OvtpCode
