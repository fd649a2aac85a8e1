// Builders of the bodies the fake OVTP server sends: contact lists, incoming
// messages of every kind, status changes, record tables (user information and
// search answers), offline letters, mail and server notices.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/peers/OvtpWire.h"

namespace peers::ovtp {

// ---- contact list (0x1037) ----
struct ClGroup {
    uint32_t flags = 0;
    std::u16string name;
};

// The eighteen known columns in their order; unused ones default to empty/0.
struct ClContact {
    uint32_t flags = 0;
    uint32_t groupId = 0;
    std::u16string address;  // 8-bit on the wire; "phone" for phone-only contacts
    std::u16string nickname;
    uint32_t serverFlags = 0;
    uint32_t status = 1;
    std::u16string phones;
    std::u16string unused8;
    std::u16string unused9;
    std::u16string statusText;
    uint32_t unused11 = 0;
    std::u16string unused12;
    uint64_t unused13 = 0;
    uint32_t unused15 = 0;
    std::u16string statusEntryText;
    std::u16string unused17;
    std::u16string unused18;
};

// Contact flag bits.
namespace contact_flag {
constexpr uint32_t kRemoved = 0x1, kHidden = 0x10, kFlag20 = 0x20, kConference = 0x80,
                   kInConferenceGroup = 0x100, kTemporary = 0x10000, kPhone = 0x100000;
}

struct ContactList {
    uint32_t status = 0;
    std::vector<ClGroup> groups;
    std::vector<ClContact> contacts;
    std::optional<uint32_t> groupCountOverride;  // to send a count that does not match
    std::string groupMask = "us";
    std::string contactMask = "uussuussssusuuusss";
    // Bytes written after every record's known columns; must match the extra mask letters.
    std::string groupExtra, contactExtra;
};
Bytes BuildContactList(const ContactList& list);
// A list that uses every flag the client knows: two groups; an ordinary
// contact with a status text and a status entry; one with flag 0x20; a
// not-authorised, a hidden, a removed and a phone-only contact; a conference,
// one placed in the conference group, one in the phone group by its id; one
// whose status has high bits; one in a group that was not sent.
ContactList SampleContactList();
// One contact, on line, in the group "Друзья": the list of a whole-program
// test that is about one peer's texts.
ContactList OneFriend(const std::u16string& address, const std::u16string& nickname);

// ---- incoming message (0x1009) ----
struct RichPart {
    uint32_t count = 2;
    std::u16string rtf;
    uint32_t color = 0;
    std::u16string third;       // count 3: cp1251; count >= 4: UTF-16
    std::string skipped = "x";  // count >= 4: the dropped 8-bit text
};

struct MultichatBlock {
    uint32_t type = 0;
    std::u16string title;
    std::string sender;                // types 0 and 3
    std::vector<std::string> members;  // types 2 and 3 (list), 4 and 5 (first entry only)
    std::optional<std::string> extra;  // type 2
};

struct IncomingMessage {
    uint32_t id = 1;
    uint32_t flags = 0;
    std::u16string from;
    std::u16string text;  // cp1251 when flags has 0x00200000, else UTF-16
    // Authorisation block (flags with 0x8).
    std::u16string authNick, authText;
    uint32_t authCount = 2;
    std::optional<RichPart> rich;              // written when flags has 0x80
    std::optional<MultichatBlock> multichat;   // written when flags has 0x00400000
    bool richSlot = true;                      // the empty LPS of non-rich messages
    std::optional<std::u16string> base64Text;  // field after the slot, replaces the text
};
Bytes BuildIncomingMessage(const IncomingMessage& m);
// The text of a compressed rich-text part: base64 of a zlib stream of the
// part's fields. Letters carry it as the body of their second part.
std::string EncodeRichPart(const RichPart& p);

IncomingMessage PlainMessage(uint32_t id, std::u16string from, std::u16string text);
IncomingMessage TypingNotice(uint32_t id, std::u16string from);
IncomingMessage WakeUpMessage(uint32_t id, std::u16string from, std::u16string text);
IncomingMessage SmsMessage(uint32_t id, std::u16string phone, std::u16string text);
IncomingMessage AuthRequestMessage(uint32_t id, std::u16string from, std::u16string nick,
                                   std::u16string text);
IncomingMessage SystemMessage(uint32_t id, std::u16string from, std::u16string text);
IncomingMessage MultichatMessage(uint32_t id, std::u16string conference, std::u16string title,
                                 std::string sender, std::u16string text);

// ---- status of one user (0x100F) ----
struct StatusChange {
    uint32_t status = 1;
    std::string uri;
    std::u16string title, description;
    std::u16string address;
    uint32_t unused = 0;
    std::u16string clientDescription;
};
Bytes BuildStatusChange(const StatusChange& s);

// ---- record tables (0x1028) ----
struct RecordTable {
    uint32_t status = 1;
    uint32_t word8 = 0, word12 = 0;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;  // cells as raw bytes
    std::optional<uint32_t> columnCountOverride;
};
Bytes BuildRecordTable(const RecordTable& t);

struct DirectoryEntry {
    std::string username, domain;
    std::u16string nickname, firstName, lastName, location;
    std::u16string sex, phone, birthday, cityId, zodiac, ovtpStatus, now;
    std::u16string statusUri;
    std::u16string statusTitle, statusDesc;
    std::string Address() const { return username + "@" + domain; }
};
// Every column the client reads, in a fixed order, one row per entry.
RecordTable DirectoryTable(const std::vector<DirectoryEntry>& entries);
std::vector<DirectoryEntry> SampleDirectory();

// ---- offline letters (0x101D) and notices ----
struct MimePart {
    std::string contentType;  // whole header value
    std::string transferEncoding;
    std::string body;  // 8-bit, lines separated by "\r\n"
};

struct MimeLetter {
    std::u16string from, sender, subject;
    std::string date = "Mon, 21 Dec 2009 13:45:07 +0300";
    uint32_t flags = 0;
    std::optional<uint32_t> multichatType;
    std::string boundary = "----=_velotak_part";
    bool multipart = false;  // text/plain with the single part otherwise
    std::vector<MimePart> parts;
};
// The letter as 8-bit text (cp1251), CR LF line breaks.
std::string BuildMimeLetter(const MimeLetter& l);
// A one-part letter whose text is base64 of UTF-16LE (or the cp1251 text
// itself when flags has 0x00200000).
MimeLetter TextLetter(std::u16string from, std::u16string text, uint32_t flags = 0);
// A letter that carries an authorisation request: its one part the packed
// block (count, nick, text as UTF-16LE), base64.
MimeLetter AuthRequestLetter(std::u16string from, std::u16string nick, std::u16string text);
// Subject as the encoded word the client decodes into a conference title.
std::u16string EncodedTitleSubject(std::u16string_view title);
MimePart MembersXmlPart(const std::vector<std::string>& ids);
// A conference letter: the text part, then for type 3 the member list part.
MimeLetter MultichatLetter(std::u16string conference, std::u16string sender, std::u16string title,
                           uint32_t type, std::u16string text,
                           const std::vector<std::string>& members = {});
// A letter with rich text: the text part, then the compressed part.
MimeLetter RichTextLetter(std::u16string from, std::u16string text, const RichPart& rich);

Bytes BuildOfflineLetter(uint64_t letterId, const std::string& letter);
Bytes BuildMailNotice(uint32_t leading, std::u16string from, std::u16string subject,
                      uint64_t letterId);
Bytes BuildServerNotice(uint64_t value);
Bytes BuildWord(uint32_t value);  // hello ack period, logout flags, new period
Bytes BuildLoginRejected(std::u16string_view reason);

}  // namespace peers::ovtp
