#pragma once
// The plain records that travel between the protocol sessions, the stores and
// the screens. Every field starts with a defined value: several of these are
// written to the database as they are, so nothing may be left to chance.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CContact;

// Presence state of an account or a contact.
enum ImStatus : int32_t {
    ImStatusOffline = 0,
    ImStatusOnline = 1,
    ImStatusAway = 2,
    ImStatusFreeForChat = 3,
    ImStatusDoNotDisturb = 4,
    ImStatusNotAvailable = 5,
    ImStatusBusy = 6,
    ImStatusNotAuthorized = 7,
    ImStatusInvisible = 8,
    ImStatusConnecting = 9,
};

inline constexpr int kImStatusCount = 10;

// Titles of the ten states, indexed by id; the contact rows show them.
extern const std::array<std::u16string_view, kImStatusCount> g_StatusTitles;

// The title of a state; empty for an id outside the table (never shown).
std::u16string_view GetStatusTitle(int32_t id);

// One entry of a status list: entry 0 is the main state, the text of entry 1
// the extended status text.
struct StatusEntry {
    int32_t id = ImStatusOffline;
    std::u16string text;

    StatusEntry() = default;
    StatusEntry(int32_t id_, std::u16string text_ = {}) : id(id_), text(std::move(text_)) {}
    bool operator==(const StatusEntry&) const = default;
};

using StatusList = std::vector<StatusEntry>;

// The details of one contact (application side of a contact-details row).
struct ContactInfoRecord {
    int32_t account_id = 0;
    std::u16string uid;
    int32_t group_id = 0;  // not stored in the database
    std::u16string country;
    std::u16string region;
    std::u16string city;
    std::u16string street;
    std::u16string birth_day;
    std::u16string birth_month;
    std::u16string zodiac;
    std::u16string nickname;
    std::u16string firstname;
    std::u16string lastname;
    std::u16string gender;
    std::u16string phone;
    std::u16string phoneE;
    std::u16string online;
    std::u16string status_uri;
    std::u16string status_title;
    std::u16string status_desc;
    std::u16string email;
    uint64_t dwInfoStatus = 0;
    uint64_t dwAvatarStatus = 0;  // FILETIME of the last avatar request; 0 when never

    bool operator==(const ContactInfoRecord&) const = default;
};

// One account (application side of an account row).
struct LoginRecord {
    int32_t protocol = -1;  // 0 OVTP, 1 ICQ
    int32_t id = 0;
    std::u16string login;
    std::u16string password;
    bool fAutoConnect = true;
    StatusList LastStatus;
    bool fShowPassword = false;
    bool fSavePassword = false;
    // Set when read: a password is stored but cannot be unsealed (the key
    // file is missing, damaged or unreadable). The password is then empty and
    // must be asked for; writing the record back keeps the stored one.
    bool fPasswordUnreadable = false;

    bool operator==(const LoginRecord&) const = default;
};

// The client's identification, handed to every new session.
struct ClientInfoRecord {
    std::u16string name;      // display name with version
    std::u16string language;  // language code
    std::u16string clientId;  // identification string

    bool operator==(const ClientInfoRecord&) const = default;
};

// A directory-search request: field 0 is the uid looked for, 1 to 11 the
// further criteria in the order the search request reads them; an empty
// field is a criterion not given.
struct SearchQuery {
    static constexpr size_t kFieldCount = 12;
    std::array<std::u16string, kFieldCount> fields;

    bool operator==(const SearchQuery&) const = default;
};

// One stored message (application side of a history row).
struct HistoryMsgRecord {
    std::u16string message_from;
    std::u16string message_to;
    std::u16string sender;
    std::u16string message;
    std::u16string MessageRtf;
    int32_t account = 0;
    int32_t flags = 0;
    uint64_t time = 0;
    int32_t type = 0;
    // The contact of the chat that holds the message. It finds the messages
    // whose sender or recipient is another address of that contact: an SMS
    // goes to "+" and one of its numbers. Empty in rows stored before it was
    // kept, which are found by sender and recipient alone.
    std::u16string m_peer;
    // Not stored here: the message's ChatMessage::m_keyOrdinal and
    // m_serverId. A record with an ordinal is written only while the store
    // keeps fewer keys of it than its ordinal (IHistoryStorage::AddMessages):
    // a message handed over again is stored once, two alike are two. Its key
    // is the account and the server's id when it has one, else the account,
    // sender, time and text.
    uint32_t m_keyOrdinal = 0;
    uint64_t m_serverId = 0;

    bool operator==(const HistoryMsgRecord&) const = default;
};

// A bit of a stored message's flags: the server refused the user's message,
// which never reached the contact. Other bits stay 0.
constexpr int32_t kHistoryRefused = 0x1;

// What the user sent or saved that the server does not have yet: kept in
// the database beside the history until the server has it, so that a close
// or a kill loses none of it.
enum WaitingKind : int32_t {
    // A chat message to uid; text and time as the chat shows it.
    kWaitingMessage = 1,
    // A change of the listed contact uid: nickname (text), group, phones,
    // and kWaitingRemoved in flags for a deletion, kWaitingAdded for an add.
    kWaitingContactChange = 2,
    // The user's "Да" to uid's authorisation request (text: the request's
    // reason), which the server may not have read, or whose add it may not
    // have taken (kWaitingGrantAdds, kWaitingGrantRead in flags).
    kWaitingAuthorization = 3,
    // The phones the user saved for the listed contact uid (phones), which
    // the server has not answered; with kWaitingSavedOver in flags, what the
    // list held when the first of the contact's unanswered saves was made.
    kWaitingPhones = 4,
};

inline constexpr int32_t kWaitingRemoved = 1;
// The contact is to be added to the server's list, not only changed there.
inline constexpr int32_t kWaitingAdded = 2;
// Of a kWaitingPhones row: the phones the saves were made over.
inline constexpr int32_t kWaitingSavedOver = 1;

// Of a "Да": the requester was not listed as the user answered, so the
// answer is the reply and then his add; the row waits for both.
inline constexpr int32_t kWaitingGrantAdds = 1;
// Of such a "Да": the server has read the reply; only the add is left.
inline constexpr int32_t kWaitingGrantRead = 2;

struct WaitingRecord {
    int64_t id = 0;  // the row's id, 0 until stored
    int32_t account = 0;
    int32_t kind = 0;
    std::u16string uid;
    std::u16string text;
    std::u16string phones;
    int32_t groupId = 0;
    int32_t flags = 0;
    uint64_t time = 0;  // FILETIME

    bool operator==(const WaitingRecord&) const = default;

    // The record that keeps the user's chat message to `to` until the
    // server has it: the chat and the session build it alike.
    static WaitingRecord ForMessage(int32_t account, const std::u16string& to,
                                    const std::u16string& text, uint64_t time) {
        WaitingRecord record;
        record.account = account;
        record.kind = kWaitingMessage;
        record.uid = to;
        record.text = text;
        record.time = time;
        return record;
    }
};

// An authorisation request that waits for the user's answer, kept beside the
// history (TbAuthRequests) from the moment it is taken in until the user's
// answer to it is carried out, so that a close or a kill loses none.
struct AuthRequestRecord {
    int64_t id = 0;  // the row's id, 0 until stored
    int32_t account = 0;
    std::u16string uid;
    std::u16string reason;

    bool operator==(const AuthRequestRecord&) const = default;
};

// The program settings as the screens use them. A fresh record holds the
// values of a new settings row, so a record that was never loaded still
// describes a usable configuration.
struct SettingsRecord {
    bool fSaveHistory = true;
    bool fLoadAvatar = true;
    bool fUseAlpha = true;
    int32_t ScreenKeyboard = 0;
    uint32_t ColorScheme = 0xFF195CAC;  // ARGB
    int32_t AnimationK = 3;
    bool fShowGroups = true;
    bool fShowEmptyGroup = true;
    bool fCollapseGroup = false;
    bool fCombineGroup = false;
    bool fShowAvatar = true;
    int32_t AvatarSize = 0;
    bool fShowBlogStatus = true;
    bool fUseVibro = true;
    bool fSoundOn = true;
    int32_t SoundVolumeGeneral = 3;
    int32_t SoundVolumeNewMessage = 3;
    int32_t SoundVolumeOutgoingMessage = 3;
    int32_t SoundVolumeOnlineStatus = 3;
    int32_t SoundVolumeOfflineStatus = 3;
    bool fPopupMicroblog = true;
    bool fPopupCntList = true;
    bool fPopupChat = true;
    bool fPopupOutOvtp = true;
    int32_t ProxyType = 0;
    std::u16string ProxyAddress;
    int32_t ProxyPort = 80;
    bool fProxyRequestAuthorize = false;
    std::u16string ProxyUser;
    std::u16string ProxyPassword;
    bool fShowOnlineOnly = false;
    // Set when read: a proxy password is stored but cannot be unsealed (as
    // for an account's password). ProxyPassword is then empty, and saving an
    // empty one keeps the stored one.
    bool fProxyPasswordUnreadable = false;

    bool operator==(const SettingsRecord&) const = default;
};
