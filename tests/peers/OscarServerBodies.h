// The bodies the fake OSCAR server sends, built by hand from the wire
// layouts: set-up replies, the list pages, and the notices and messages a
// scenario pushes to a client.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/peers/OscarMd5.h"
#include "tests/peers/OscarScenario.h"
#include "tests/peers/OscarWire.h"

namespace peers::oscar {

// (1,3): the families, 16 bits each.
Bytes FamilyList(const std::vector<uint16_t>& families);
// (1,0x0F): UIN, warning level, user class, status word, address, sign-on time.
Bytes OwnInfo(const std::string& uin, uint32_t status);
// (0x13,6) page bodies: version 0, item count, items, last change time.
std::vector<Bytes> RosterPages(const Roster& roster);
Bytes ListItemBytes(const ListItem& item);

// Pushes. Message cookies are fixed: 8 bytes counting up from 0x11.
SnacOut UserOnline(const std::string& uin, uint32_t statusWord, const Bytes& iconHash = {});
// (3,0x0B) with the status items a client set (TLV 0x1D as it sent them).
SnacOut UserOnlineWithStatus(const std::string& uin, uint32_t statusWord,
                             const Bytes& extendedStatus);
SnacOut UserOffline(const std::string& uin);
// Channel 1: charset 0 plain, 2 UTF-16 big-endian, 3 as the client reads UTF-8.
SnacOut Channel1Message(const std::string& from, const std::string& text, uint16_t charset = 0);
// Channel 2, a type-2 plain-text message; utf8 adds the UTF-8 capability text.
SnacOut Channel2Message(const std::string& from, const std::string& text, bool utf8 = true);
// Channel 2 with any type-2 message type (1 text, 0xE8-0xEC an automatic-
// message request) and capability text (none when empty).
SnacOut Channel2Typed(const std::string& from, uint8_t type, const std::string& text,
                      const std::string& capability);
// (4,0x0B): a contact's automatic reply of that type and text.
SnacOut AutoMessageReply(const std::string& from, uint8_t type, const std::string& text,
                         uint16_t channel = 2, uint16_t reason = 3);
// Channel 4, the old ICQ message: type 1 text, 6 authorisation request, 12 added.
SnacOut Channel4Message(const std::string& from, uint8_t type, const std::string& text,
                        uint8_t flags = 0);
SnacOut TypingNotice(const std::string& from, uint16_t state);
// (4,7) of a message one account sent another: its cookie and channel, the
// sender's user info, then the message TLVs as the sender wrote them.
SnacOut ForwardedMessage(const Bytes& cookie, uint16_t channel, const std::string& from,
                         const std::vector<Tlv>& messageTlvs);
SnacOut AuthorizationRequest(const std::string& from, const std::string& reason);
SnacOut AuthorizationReply(const std::string& from, uint8_t accepted, const std::string& reason);
SnacOut AddedNotice(const std::string& from);

// (0x15,3) answers to an offline-message request, TLV 1 with the LE envelope.
Bytes OfflineMessageBody(const std::string& ownUin, uint16_t sequence, const OfflineMessage& m);
Bytes OfflineEndBody(const std::string& ownUin, uint16_t sequence);
// (0x10,7): the icon reply for a request of uin, id, flags and hash.
Bytes IconReplyBody(const std::string& uin, uint16_t iconId, uint8_t flags, const Bytes& hash,
                    const Bytes& icon);
// (0x10,3): the upload acknowledgement with the icon's MD5.
Bytes UploadReplyBody(const Digest& md5);
// (1,0x21): one icon item of type 1 with flags and hash.
Bytes OwnIconReport(uint8_t flags, const Bytes& hash);
// (1,5): the icon family, its server and a cookie.
Bytes ServiceRedirectBody(uint16_t family, const std::string& address, const Bytes& cookie);
// Channel-4 payloads: the authorisation reply of the old login, the server's sign-off.
Bytes SignOffPayload(uint16_t reason, const std::string& text);

constexpr char kUtf8Capability[] = "{0946134E-4C7F-11D1-8222-444553540000}";

}  // namespace peers::oscar
