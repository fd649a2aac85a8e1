#pragma once
// Readers and writers of OVTP packet bodies: runs of little-endian integers
// and length-prefixed strings (LPS), with LPS lists, base64 parts and the
// compressed rich-text part. Readers take bytes a server or another user
// sent: every count is checked against what is left before anything is
// allocated, and failure is a false result, never a read past the body.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "foundation/ZENTO_CIMMessage.h"
#include "foundation/ZENTO_CReaderWriter.h"
#include "foundation/ZENTO_CString.h"
#include "foundation/ZENTO_CVector.h"
#include "imcore/ChatMessage.h"
#include "imcore/ImRecords.h"

// An LPS of the text in an 8-bit code page, and of its UTF-16LE units.
void WriteLps8(ZENTO_COutputStream& out, const ZENTO_CString& text, int codePage);
void WriteLpsUtf16(ZENTO_COutputStream& out, const ZENTO_CString& text);
// Base64 text decoded; empty when it decodes to nothing or is not base64.
std::vector<unsigned char> DecodeBase64(const unsigned char* text, int length);

// Bits of the flag word of chat messages (0x1008 out, 0x1009 in).
namespace OvtpMessageFlag {
constexpr uint32_t Offline = 0x00000001;
constexpr uint32_t NoReceipt = 0x00000004;
constexpr uint32_t Authorization = 0x00000008;
constexpr uint32_t Flag20 = 0x00000020;
constexpr uint32_t System = 0x00000040;
constexpr uint32_t RichText = 0x00000080;
constexpr uint32_t Flag200 = 0x00000200;
constexpr uint32_t Typing = 0x00000400;
constexpr uint32_t Sms = 0x00000800;
constexpr uint32_t SmsMark = 0x00002000;
constexpr uint32_t WakeUp = 0x00004000;
constexpr uint32_t Flag8000 = 0x00008000;
constexpr uint32_t Flag80000 = 0x00080000;
constexpr uint32_t Cp1251Text = 0x00200000;
constexpr uint32_t Multichat = 0x00400000;
// What the client sets on its own authorisation requests.
constexpr uint32_t AuthorizationRequest = 0x0008000C;
}  // namespace OvtpMessageFlag

// Packed lists: base64 of the list bytes (the only mode this client writes).
constexpr int kPackedListBase64 = 0x4;
constexpr int kMaxPackedListEntries = 1000;
// Inflating a rich-text part never produces more than this.
constexpr int kMaxInflatedRichText = 20000000;

// ---- readers: each reads the body copy held in record.packet ----

// Incoming chat message (0x1009; offline letters are rewritten into one).
// True when the message is accepted.
bool ReadMessageBody(ZENTO_CIMMessage& record);
// Server notices (0x1073, 0x1074): up to 8 bytes into noticeValue; true when
// at least one byte was there.
bool ReadServerNoticeBody(ZENTO_CIMMessage& record);

// The status of one user (0x100F). Lenient as its handler wants: a text that
// cannot be read is empty, an integer is the bytes that were there.
struct OvtpUserStatus {
    uint32_t status = 0;  // low four bits: the presence state
    ZENTO_CString statusUri;
    ZENTO_CString statusTitle;
    ZENTO_CString statusDescription;
    ZENTO_CString address;
    uint32_t unused = 0;
    ZENTO_CString clientDescription;
};
OvtpUserStatus ReadUserStatusBody(ZENTO_CBufferInputStream& body);

// The compressed rich-text part of a 0x1009 body; the LPS is consumed even
// when the part fails.
bool ReadRichTextPart(ZENTO_CIMMessage& record, ZENTO_CBufferInputStream& body);
// One LPS list; each entry becomes a stream holding that LPS whole. True for
// an empty list; false when the list or an entry cannot be read (entries read
// so far stay in out).
bool ReadLpsList(ZENTO_CBufferInputStream& in, ZENTO_CVector<ZENTO_CReaderWriter>& out);
// The base64 UTF-16 text that follows the rich-text slot of plain messages.
bool ReadBase64TextPart(ZENTO_CBufferInputStream& in, ZENTO_CString& out);

// ---- writers ----

// An LPS of: uint32 entry count, then each entry stream's whole contents.
void WriteLpsList(ZENTO_COutputStream& out, const ZENTO_CVector<ZENTO_CReaderWriter>& entries);
// The same bytes, base64-encoded when mode has kPackedListBase64, as one LPS.
// False (nothing written) when count is above 1000 or no stream is given.
bool WritePackedLpsList(ZENTO_COutputStream& out, int mode, int count,
                        std::initializer_list<const ZENTO_CReaderWriter*> streams);

// ---- text helpers ----

// A copy without any CR or LF.
ZENTO_CString RemoveLineBreaks(const ZENTO_CString& text);
// A copy in which every CR directly followed by LF is dropped.
ZENTO_CString CrLfToLf(const ZENTO_CString& text);
// Lone LF becomes CR LF, an existing CR LF stays.
ZENTO_CString NormalizeLineBreaks(const ZENTO_CString& text);

// ---- request bodies (client to server) ----

// 0x1008: flags, recipient (cp1251), text (UTF-16), then the RTF text (cp1251)
// when flags has the rich-text bit, else an empty LPS.
void WriteChatMessageBody(ZENTO_COutputStream& out, uint32_t flags, const ZENTO_CString& recipient,
                          const ZENTO_CString& text, const ZENTO_CString& rtf);
// 0x1008 authorisation request: flags 0x0008000C, recipient (ANSI), packed
// list of nickname and text (UTF-16), empty rich-text slot.
void WriteAuthorizationRequestBody(ZENTO_COutputStream& out, const ZENTO_CString& recipient,
                                   const ZENTO_CString& nickname, const ZENTO_CString& text);
// 0x1039: flags 0, phone (cp1251), text (UTF-16).
void WriteSmsBody(ZENTO_COutputStream& out, const ZENTO_CString& phone, const ZENTO_CString& text);
// 0x1019 for a contact.
void WriteAddContactBody(ZENTO_COutputStream& out, uint32_t contactFlags, uint32_t groupId,
                         const ZENTO_CString& address, const ZENTO_CString& nickname,
                         const ZENTO_CString& phones, const ZENTO_CString& ownLogin,
                         const ZENTO_CString& authorizationText, uint32_t trailingValue);
// 0x1019 for a conference.
void WriteAddConferenceBody(ZENTO_COutputStream& out, const ZENTO_CString& address,
                            const ZENTO_CString& name);
// 0x101B.
void WriteModifyContactBody(ZENTO_COutputStream& out, uint32_t contactId, uint32_t contactFlags,
                            uint32_t groupId, const ZENTO_CString& address,
                            const ZENTO_CString& nickname, const ZENTO_CString& phones);
// 0x1020.
void WriteAuthorizeBody(ZENTO_COutputStream& out, const ZENTO_CString& address);
// 0x1022: the status code, empty uri, "Online", empty description, all features.
void WriteStatusBody(ZENTO_COutputStream& out, uint32_t statusCode);
// 0x1064.
void WriteMicroblogBody(ZENTO_COutputStream& out, const ZENTO_CString& text);
// 0x1078. The caller checks the login and password lengths.
void WriteLoginBody(ZENTO_COutputStream& out, const ZENTO_CString& login,
                    const ZENTO_CString& password, const ClientInfoRecord& client);
// 0x1029.
void WriteSearchBody(ZENTO_COutputStream& out, const SearchQuery& query);
