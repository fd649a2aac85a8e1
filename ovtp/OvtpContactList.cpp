// The contact list the server sends after the login, merged into the model.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "imcore/CCntList.h"
#include "imcore/NicknameText.h"
#include "ovtp/CVelotakSessionOps.h"
#include "platform/CodePage.h"

namespace {

constexpr uint32_t kMaxGroups = 20;
constexpr std::string_view kGroupMaskPrefix = "us";
constexpr std::string_view kContactMaskPrefix = "uussuussssusuuusss";
constexpr int kFirstServerId = 20;
// The fewest bytes a contact record takes: its numbers and its texts'
// lengths, every text empty.
constexpr size_t kLeastRecordBytes = 72;
constexpr const char16_t* kNoGroupName = u"Без группы";
constexpr const char16_t* kPhoneGroupName = u"Телефонные";
constexpr const char16_t* kConferenceGroupName = u"Конференции";

std::string LowerAscii(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return out;
}

// Widens text of ASCII characters other than NUL; false (out's units then
// unspecified) when any byte is outside them. Eight bytes at a time: the
// addresses of a list are a few words long.
bool WidenAscii(const unsigned char* bytes, uint32_t n, char16_t* out) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHighs = 0x8080808080808080ULL;
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + i, sizeof word);
        // A high bit set, or a zero byte (whose borrow sets its high bit).
        if (((word | ((word - kOnes) & ~word)) & kHighs) != 0) {
            return false;
        }
        for (uint32_t k = 0; k < 8; ++k) {
            out[i + k] = bytes[i + k];
        }
    }
    for (; i < n; ++i) {
        if (bytes[i] == 0 || bytes[i] >= 0x80) {
            return false;
        }
        out[i] = bytes[i];
    }
    return true;
}

// Status column (low four bits) to the model's status.
int32_t MapStatus(uint32_t column) {
    switch (column & 0xF) {
        case 0:
            return ImStatusOffline;
        case 2:
            return ImStatusAway;
        case 3:
            return ImStatusNotAuthorized;
        default:
            return ImStatusOnline;
    }
}

// The columns of one contact record. One is reused for every record of a
// list, so that its strings keep their room.
struct ContactRecord {
    uint32_t flags = 0, groupId = 0, serverFlags = 0, status = 0;
    std::u16string address, nickname, phones, statusText, statusEntryText;
};

// A contact made for an empty map, with what sorts it: its uid's first eight
// units as two numbers whose order is the units' order (a shorter uid padded
// with zeros), so that most comparisons read no text.
struct MadeContact {
    uint64_t head = 0, next = 0;
    const char16_t* uid = nullptr;
    uint32_t units = 0;
    int index = 0;
    CVelotakContact* contact = nullptr;

    MadeContact(CVelotakContact* made, int recordIndex)
        : uid(made->uid.data()),
          units(static_cast<uint32_t>(made->uid.size())),
          index(recordIndex),
          contact(made) {
        for (uint32_t i = 0; i < 8; ++i) {
            const uint64_t unit = i < units ? uid[i] : 0;
            (i < 4 ? head : next) |= unit << (16 * (3 - i % 4));
        }
    }
    bool SameUid(const MadeContact& other) const {
        return head == other.head && next == other.next && units == other.units &&
               (units <= 8 || std::equal(uid + 8, uid + units, other.uid + 8));
    }
    // By uid as the map orders them, then by record.
    bool operator<(const MadeContact& other) const {
        if (head != other.head) {
            return head < other.head;
        }
        if (next != other.next) {
            return next < other.next;
        }
        const int order = UidOrder::Compare(uid, units, other.uid, other.units);
        return order != 0 ? order < 0 : index < other.index;
    }
};

}  // namespace

// Every read is checked against what is left; a failed read consumes nothing.
class ContactListReader {
public:
    ContactListReader(const unsigned char* data, int size)
        : data_(data), size_(size > 0 ? static_cast<size_t>(size) : 0) {}

    size_t Left() const { return size_ - pos_; }

    bool U32(uint32_t& out) {
        if (Left() < 4) {
            return false;
        }
        std::memcpy(&out, data_ + pos_, 4);
        pos_ += 4;
        return true;
    }
    bool U64(uint64_t& out) {
        if (Left() < 8) {
            return false;
        }
        std::memcpy(&out, data_ + pos_, 8);
        pos_ += 8;
        return true;
    }
    bool Lps(const unsigned char*& bytes, uint32_t& count) {
        uint32_t n = 0;
        if (Left() < 4) {
            return false;
        }
        std::memcpy(&n, data_ + pos_, 4);
        if (Left() - 4 < n) {
            return false;
        }
        bytes = data_ + pos_ + 4;
        count = n;
        pos_ += 4 + static_cast<size_t>(n);
        return true;
    }
    // 8-bit text in the ANSI code page up to its first zero byte, as the
    // message reader takes a sender's address: an address that holds a zero
    // must name the same contact in both. Converted into out's own room.
    bool LpsAnsi(std::u16string& out) {
        const unsigned char* bytes = nullptr;
        uint32_t n = 0;
        if (!Lps(bytes, n)) {
            return false;
        }
        if (const void* zero = n == 0 ? nullptr : std::memchr(bytes, 0, n)) {
            n = static_cast<uint32_t>(static_cast<const unsigned char*>(zero) - bytes);
        }
        out.resize(n);
        // Addresses and phone numbers are ASCII, the same in every code page.
        if (WidenAscii(bytes, n, out.data())) {
            return true;
        }
        const int units = n == 0 ? 0
                                 : platform::MultiByteToWideChar(
                                       platform::CP_ACP, reinterpret_cast<const char*>(bytes),
                                       static_cast<int>(n), out.data(), static_cast<int>(n));
        out.resize(units > 0 ? static_cast<size_t>(units) : 0);
        return true;
    }
    bool LpsWide(std::u16string& out) {
        const unsigned char* bytes = nullptr;
        uint32_t n = 0;
        if (!Lps(bytes, n)) {
            return false;
        }
        out.resize(n / 2);
        if (n >= 2) {
            std::memcpy(out.data(), bytes, (n / 2) * 2);
        }
        return true;
    }
    bool SkipLps() {
        const unsigned char* bytes = nullptr;
        uint32_t n = 0;
        return Lps(bytes, n);
    }
    // A zero-terminated UTF-16 text; false when no terminator is left.
    bool SkipUnicodeZ() {
        for (size_t at = pos_; at + 2 <= size_; at += 2) {
            if (data_[at] == 0 && data_[at + 1] == 0) {
                pos_ = at + 2;
                return true;
            }
        }
        return false;
    }
    // The mask letters after the known ones; unknown letters consume nothing.
    bool SkipFurther(std::string_view letters) {
        for (char letter : letters) {
            uint32_t ignored = 0;
            bool ok = true;
            if (letter == 'u') {
                ok = U32(ignored);
            } else if (letter == 's') {
                ok = SkipLps();
            } else if (letter == 'z') {
                ok = SkipUnicodeZ();
            }
            if (!ok) {
                return false;
            }
        }
        return true;
    }

    std::string_view groupFurther;
    std::string_view contactFurther;
    ContactRecord record;
    // The keys in the model's map of the contacts this list holds (not those
    // sent as removed). A map key stays where it is until its entry is
    // erased, which nothing does while the list is read under its lock.
    std::vector<const std::u16string*> listed;
    // Into an empty map the contacts are made first, with their record
    // indices, and entered at the end in the map's order.
    bool entersAtEnd = false;
    std::vector<MadeContact> made;
    // The groups records name, each looked up once per list: nothing takes
    // a group out of the map while the list is read under its lock.
    std::array<CContactGroup*, kMaxGroups> serverGroups{};
    std::array<bool, kMaxGroups> serverGroupLooked{};
    CContactGroup* noGroup = nullptr;
    CContactGroup* phoneGroup = nullptr;
    CContactGroup* conferenceGroup = nullptr;

private:
    const unsigned char* data_;
    size_t size_;
    size_t pos_ = 0;
};

namespace {

bool ReadRecordColumns(ContactListReader& in, ContactRecord& r) {
    uint32_t u = 0;
    uint64_t u64 = 0;
    return in.U32(r.flags) && in.U32(r.groupId) && in.LpsAnsi(r.address) &&
           in.LpsWide(r.nickname) && in.U32(r.serverFlags) && in.U32(r.status) &&
           in.LpsAnsi(r.phones) && in.SkipLps() && in.SkipLps() && in.LpsWide(r.statusText) &&
           in.U32(u) && in.SkipLps() && in.U64(u64) && in.U32(u) && in.LpsWide(r.statusEntryText) &&
           in.SkipLps() && in.SkipLps() && in.SkipFurther(in.contactFurther);
}

// Contacts an earlier list brought (their server ids count from 20) that
// this one no longer holds, left out or sent as removed, go as a deletion
// takes them: out of their group and the list, into the session's keep.
// Contacts the session made itself were never on a list and stay.
void DropUnlisted(CCntList& list, std::vector<const std::u16string*>& listed) {
    std::sort(listed.begin(), listed.end(), std::less<>());
    listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
    // Every listed key is one of the map's: as many means all of them.
    if (listed.size() == list.contacts.size()) {
        return;
    }
    std::vector<std::pair<CContact*, CContactGroup*>> gone;
    for (const auto& [uid, contact] : list.contacts) {
        if (std::binary_search(listed.begin(), listed.end(), &uid, std::less<>())) {
            continue;
        }
        ZENTO_CAutoCriticalSection guard(&contact->lock);
        if (contact->id >= kFirstServerId) {
            gone.emplace_back(contact, contact->group);
        }
    }
    for (const auto& [contact, group] : gone) {
        if (group != nullptr) {
            group->RemoveContact(contact);
        }
        list.RemoveContact(contact);
    }
}

// Every column a record sets, from a later record's object to the one an
// earlier record of the same uid made.
void TakeListedColumns(CVelotakContact& to, CVelotakContact& from) {
    to.serverFlags = from.serverFlags;
    to.contactFlags = from.contactFlags;
    to.nickname.swap(from.nickname);
    to.phones.swap(from.phones);
    to.statusList.swap(from.statusList);
    to.statusText.swap(from.statusText);
    to.id = from.id;
    to.statusId = from.statusId;
    to.group = from.group;
    to.owner = from.owner;
}

}  // namespace

CEvent* CVelotakSessionOps::NewEvent() {
    return im_.waiter != nullptr ? im_.waiter->CreateEvent() : nullptr;
}

CCntList& CVelotakSessionOps::List() {
    static std::mutex creation;
    std::lock_guard<std::mutex> guard(creation);
    return *im_.CreateContactList();
}

CContactGroup* CVelotakSessionOps::EnsureGroup(int32_t id, const char16_t* name) {
    CCntList& list = List();
    auto found = list.groups.find(id);
    if (found != list.groups.end()) {
        return found->second;
    }
    auto* group = new CContactGroup();
    group->event = NewEvent();
    group->nickname = name;
    group->id = id;
    group->owner = &im_;
    list.AddGroup(group);
    return group;
}

int CVelotakSessionOps::HandleContactList(const unsigned char* body, int size) {
    ContactListReader in(body, size);
    uint32_t status = 0, groupCount = 0;
    if (!in.U32(status) || !in.U32(groupCount) || groupCount == 0 || groupCount > kMaxGroups) {
        return 0;
    }
    std::u16string groupMaskText, contactMaskText;
    if (!in.LpsAnsi(groupMaskText) || !in.LpsAnsi(contactMaskText)) {
        return 0;
    }
    const std::string groupMask = LowerAscii(groupMaskText);
    const std::string contactMask = LowerAscii(contactMaskText);
    if (!groupMask.starts_with(kGroupMaskPrefix) || !contactMask.starts_with(kContactMaskPrefix)) {
        return 0;
    }
    in.groupFurther = std::string_view(groupMask).substr(kGroupMaskPrefix.size());
    in.contactFurther = std::string_view(contactMask).substr(kContactMaskPrefix.size());

    CCntList& list = List();
    {
        ZENTO_CAutoCriticalSection listGuard(&list.lock);
        // Held for the whole merge: the records read are laid over with the
        // changes as they stand now.
        std::lock_guard<std::mutex> changesGuard(m_changesLock);
        list.owner = &im_;
        for (uint32_t i = 0; i < groupCount; ++i) {
            uint32_t groupFlags = 0;
            std::u16string name;
            if (!in.U32(groupFlags) || !in.LpsWide(name) || !in.SkipFurther(in.groupFurther)) {
                return 0;
            }
            const int32_t id = static_cast<int32_t>(i);
            auto found = list.groups.find(id);
            CContactGroup* group = found != list.groups.end() ? found->second : new CContactGroup();
            {
                ZENTO_CAutoCriticalSection groupGuard(&group->lock);
                if (group->event == nullptr) {
                    group->event = NewEvent();
                }
                group->nickname = std::move(name);
                group->id = id;
                group->owner = &im_;
            }
            if (found != list.groups.end()) {
                group->Signal();
            } else {
                list.AddGroup(group);
            }
        }
        // Slots kept from the last list are used only if nothing left the
        // map since; a list that fails midway leaves none.
        if (m_slotsList != &list || m_slotsGeneration != list.SlotGeneration()) {
            m_lastSlots.clear();
        }
        m_slotsList = nullptr;
        m_nextSlots.clear();
        m_listedDeletions.clear();
        // Into an empty map every entry the records make is a listed one,
        // and one sort puts them in order: no record searches the map.
        in.entersAtEnd = list.contacts.empty();
        if (in.entersAtEnd) {
            in.made.reserve(in.Left() / kLeastRecordBytes);
        } else {
            in.listed.reserve(in.Left() / kLeastRecordBytes);
        }
        bool whole = true;
        for (int index = 0; in.Left() > 0; ++index) {
            if (!ReadContactRecord(list, in, index)) {
                whole = false;
                break;
            }
        }
        // The records read before a break stay, as in a map searched per
        // record.
        EnterMadeContacts(list, in);
        if (!whole) {
            return 0;
        }
        // What this drops was not listed, so every slot kept stays good.
        if (!in.entersAtEnd) {
            DropUnlisted(list, in.listed);
        }
        SendHeldChanges(list);
        m_lastSlots.swap(m_nextSlots);
        m_slotsList = &list;
        m_slotsGeneration = list.SlotGeneration();
        im_.connectionStage = ImStageListReceived;
        im_.SignalEvent(ImEventContactListChanged);
    }
    ReplayHeldMessages();
    return 1;
}

bool CVelotakSessionOps::ReadContactRecord(CCntList& list, ContactListReader& in, int index) {
    ContactRecord& r = in.record;
    if (!ReadRecordColumns(in, r)) {
        return false;
    }
    // A phone contact is known by its numbers: looking it up by the address
    // "phone" would make a new object for it with every list.
    const std::u16string& uid = r.address == u"phone" ? r.phones : r.address;
    const WaitingChange* change = m_changes.empty() ? nullptr : WaitingChangeOf(uid);
    // A contact deleted here stays deleted, whether or not the server has
    // read its deletion before it made this list.
    if ((r.flags & VelotakContactFlag::Removed) || (change != nullptr && change->removed)) {
        if (change != nullptr && change->sequence == 0 &&
            !(r.flags & VelotakContactFlag::Removed)) {
            m_listedDeletions.push_back({uid, index + kFirstServerId, r.flags});
        }
        m_nextSlots.push_back(list.contacts.end());
        return true;
    }
    if (in.entersAtEnd) {
        // Every member has its initializer: no zeroing of the object first.
        auto* contact = new CVelotakContact;
        FillListedContact(list, in, *contact, uid, index);
        if (change != nullptr) {
            LayChangeOver(list, *contact, *change);
        }
        in.made.emplace_back(contact, index);
        m_nextSlots.push_back(list.contacts.end());  // set once entered
        return true;
    }
    const size_t at = static_cast<size_t>(index);
    CCntList::ContactSlot slot = at < m_lastSlots.size() &&
                                         m_lastSlots[at] != list.contacts.end() &&
                                         m_lastSlots[at]->first == uid
                                     ? m_lastSlots[at]
                                     : list.FindContactSlot(uid);
    CContact* existing = slot != list.contacts.end() && slot->first == uid ? slot->second : nullptr;
    // Every contact a list brings is exactly this class: the type's own
    // check is the quick one, the cast the general one.
    auto* contact = existing != nullptr && typeid(*existing) == typeid(CVelotakContact)
                        ? static_cast<CVelotakContact*>(existing)
                        : dynamic_cast<CVelotakContact*>(existing);
    const bool reused = contact != nullptr;
    if (!reused) {
        contact = new CVelotakContact();
    }
    {
        // A new contact is this thread's alone until the list holds it:
        // its lock is left unmade until someone shares it.
        ZENTO_CAutoCriticalSection contactGuard(reused ? &contact->lock : nullptr);
        FillListedContact(list, in, *contact, uid, index);
        if (change != nullptr) {
            LayChangeOver(list, *contact, *change);
        }
    }
    if (reused) {
        contact->Signal();
    } else {
        slot = list.AddContactAt(slot, contact);
    }
    in.listed.push_back(&slot->first);
    m_nextSlots.push_back(slot);
    return true;
}

void CVelotakSessionOps::FillListedContact(CCntList& list, ContactListReader& in,
                                           CVelotakContact& contact, const std::u16string& uid,
                                           int index) {
    const ContactRecord& r = in.record;
    if (contact.event == nullptr) {
        contact.event = NewEvent();
    }
    // Copied, not moved: a contact seen before keeps its strings' room,
    // and the record keeps its own for the next contact.
    contact.uid.assign(uid);
    contact.serverFlags = r.serverFlags;
    contact.contactFlags = r.flags;
    contact.nickname.assign(r.nickname);
    if (!IsCleanNicknameText(contact.nickname)) {
        contact.SanitizeNickname();
    }
    if (contact.nickname.empty()) {
        contact.nickname = contact.uid;
    }
    contact.phones.assign(r.phones);
    SetStatusEntry(contact.statusList, r.statusEntryText);
    contact.statusText.assign(r.statusText);
    contact.id = index + kFirstServerId;
    contact.statusId = contact.IsNotAuthorized() ? ImStatusNotAuthorized : MapStatus(r.status);
    contact.group = ContactGroup(list, in, contact, r.groupId, r.flags);
    contact.owner = &im_;
}

void CVelotakSessionOps::EnterMadeContacts(CCntList& list, ContactListReader& in) {
    if (in.made.empty()) {
        return;
    }
    // By uid, and records of one uid in the order they came.
    std::sort(in.made.begin(), in.made.end());
    std::vector<CContact*> entering;
    entering.reserve(in.made.size());
    // Where each made contact's record goes among those entered.
    std::vector<uint32_t> entryOf(in.made.size());
    const MadeContact* entered = nullptr;
    for (size_t i = 0; i < in.made.size(); ++i) {
        const MadeContact& made = in.made[i];
        if (entered != nullptr && entered->SameUid(made)) {
            // A uid listed again: the object its first record made takes the
            // later record's columns, as when the map is searched per record.
            TakeListedColumns(*entered->contact, *made.contact);
            delete made.contact;
            entered->contact->Signal();
        } else {
            entered = &made;
            entering.push_back(made.contact);
        }
        entryOf[i] = static_cast<uint32_t>(entering.size() - 1);
    }
    std::vector<CCntList::ContactSlot> slots;
    list.AddContactsAtEnd(entering, slots);
    for (size_t i = 0; i < in.made.size(); ++i) {
        m_nextSlots[static_cast<size_t>(in.made[i].index)] = slots[entryOf[i]];
    }
    in.made.clear();
}

CContactGroup* CVelotakSessionOps::ContactGroup(CCntList& list, ContactListReader& in,
                                                CContact& contact, uint32_t groupId,
                                                uint32_t flags) {
    // A group that is there needs no second look for the list (which
    // takes the creation lock).
    const auto ensureGroup = [&](CContactGroup*& known, int32_t id, const char16_t* name) {
        if (known == nullptr) {
            auto found = list.groups.find(id);
            known = found != list.groups.end() ? found->second : EnsureGroup(id, name);
        }
        return known;
    };
    CContactGroup* phoneGroup = nullptr;
    if (groupId == static_cast<uint32_t>(kPhoneGroupId) || contact.IsPhoneContact()) {
        phoneGroup = ensureGroup(in.phoneGroup, kPhoneGroupId, kPhoneGroupName);
    }
    CContactGroup* noGroup = ensureGroup(in.noGroup, kNoGroupId, kNoGroupName);
    if (flags & (VelotakContactFlag::Conference | VelotakContactFlag::InConferenceGroup)) {
        return ensureGroup(in.conferenceGroup, kConferenceGroupId, kConferenceGroupName);
    }
    if (phoneGroup != nullptr) {
        return phoneGroup;
    }
    CContactGroup* named = nullptr;
    if (groupId < kMaxGroups && in.serverGroupLooked[groupId]) {
        named = in.serverGroups[groupId];
    } else {
        auto found = list.groups.find(static_cast<int32_t>(groupId));
        named = found != list.groups.end() ? found->second : nullptr;
        if (groupId < kMaxGroups) {
            in.serverGroups[groupId] = named;
            in.serverGroupLooked[groupId] = true;
        }
    }
    return named != nullptr ? named : noGroup;
}
