/*
 * Keeps one account's contact list and answers each edit with a result code. The constructor turns
 * a Roster into flat items, Apply changes them, and AsRoster turns them back into a Roster that
 * RosterPages can send. Groups are held apart from the other items, and their member lists apart
 * from both, so a list the client wrote can differ from the items really present. Such a
 * difference is reported as a violation and does not refuse the edit.
 */
#include "tests/peers/OscarServerList.h"

#include <algorithm>

namespace peers::oscar {
namespace {

constexpr uint16_t kAdd = 0x08;
constexpr uint16_t kModify = 0x09;
constexpr uint16_t kBuddyType = 0;
constexpr uint16_t kGroupType = 1;
// These TLV numbers must match the literals RosterPages writes, or a list would not survive the
// trip through both.
constexpr uint16_t kNicknameTlv = 0x0131;
constexpr uint16_t kAwaitingTlv = 0x0066;
constexpr uint16_t kMembersTlv = 0x00C8;

// Reads big-endian pairs, so 00 01 00 2A gives 1 and 42. An odd last byte is ignored.
std::vector<uint16_t> Ids(const Bytes& value) {
    std::vector<uint16_t> ids;
    for (size_t at = 0; at + 1 < value.size(); at += 2)
        ids.push_back(uint16_t(value[at] << 8 | value[at + 1]));
    return ids;
}

// Takes a copy so it can sort: two lists with the same ids in another order give the same text.
std::string Show(std::vector<uint16_t> ids) {
    std::sort(ids.begin(), ids.end());
    std::string text;
    for (uint16_t id : ids) {
        if (!text.empty())
            text += ' ';
        text += std::to_string(id);
    }
    return "{" + text + "}";
}

}  // namespace

ServerList::ServerList(const Roster& initial)
    : m_groups(initial.groups), m_lastChange(initial.lastChange), m_pages(initial.pages) {
    for (const auto& b : initial.buddies) {
        ListItem item{b.uin, b.groupId, b.itemId, kBuddyType, {}};
        if (!b.nickname.empty())
            item.tlvs.push_back({kNicknameTlv, ToBytes(b.nickname)});
        if (b.awaitingAuthorization)
            item.tlvs.push_back({kAwaitingTlv, {}});
        item.tlvs.insert(item.tlvs.end(), b.extraTlvs.begin(), b.extraTlvs.end());
        m_items.push_back(item);
    }
    m_items.insert(m_items.end(), initial.otherItems.begin(), initial.otherItems.end());
    // From here on a group's list changes only with the client's updates,
    // as a server keeps it.
    for (const auto& g : m_groups) {
        // A member list given by the scenario is taken as it stands, even if it disagrees with the
        // buddies. Only a group without one gets its list from them.
        auto given = initial.members.find(g.id);
        if (given != initial.members.end()) {
            m_members[g.id] = given->second;
            continue;
        }
        // Creates the entry even when no buddy matches, so every initial group has a list.
        std::vector<uint16_t>& ids = m_members[g.id];
        for (const auto& b : initial.buddies)
            if (b.groupId == g.id)
                ids.push_back(b.itemId);
    }
}

// Reverses the constructor. The nickname and the waiting mark become fields again, and other TLVs
// keep their order in extraTlvs.
Roster ServerList::AsRoster() const {
    Roster r;
    r.groups = m_groups;
    r.members = m_members;
    r.lastChange = m_lastChange;
    r.pages = m_pages;
    for (const auto& item : m_items) {
        if (item.type != kBuddyType) {
            r.otherItems.push_back(item);
            continue;
        }
        // The namespace is needed because inside this class plain Buddy names the member function.
        oscar::Buddy b{item.name, "", item.groupId, item.itemId, false, {}};
        for (const auto& tlv : item.tlvs) {
            if (tlv.type == kNicknameTlv)
                b.nickname.assign(tlv.value.begin(), tlv.value.end());
            else if (tlv.type == kAwaitingTlv)
                b.awaitingAuthorization = true;
            else
                b.extraTlvs.push_back(tlv);
        }
        r.buddies.push_back(b);
    }
    return r;
}

// The pointer leads into m_items, so use it before the next Apply, which may move or erase items.
const ListItem* ServerList::Buddy(const std::string& uin) const {
    for (const auto& item : m_items)
        if (item.type == kBuddyType && item.name == uin)
            return &item;
    return nullptr;
}

// Returns the item even if it had no waiting mark; null means only that the uin is not a contact.
const ListItem* ServerList::Authorize(const std::string& uin) {
    for (auto& item : m_items) {
        if (item.type != kBuddyType || item.name != uin)
            continue;
        item.tlvs.erase(std::remove_if(item.tlvs.begin(), item.tlvs.end(),
                                       [](const Tlv& t) { return t.type == kAwaitingTlv; }),
                        item.tlvs.end());
        return &item;
    }
    return nullptr;
}

ListItem* ServerList::Find(uint16_t groupId, uint16_t itemId, uint16_t type) {
    for (auto& item : m_items)
        if (item.groupId == groupId && item.itemId == itemId && item.type == type)
            return &item;
    return nullptr;
}

bool ServerList::HasGroup(uint16_t groupId) const {
    return std::any_of(m_groups.begin(), m_groups.end(),
                       [&](const Group& g) { return g.id == groupId; });
}

// An update without a member TLV is not checked. For group 0 the expected ids are those of the
// groups, otherwise those of the contacts in that group.
void ServerList::CheckGroupUpdate(const ListItem& group,
                                  std::vector<std::string>& violations) const {
    const Tlv* members = FindTlv(group.tlvs, kMembersTlv);
    if (members == nullptr)
        return;
    std::vector<uint16_t> held;
    if (group.groupId == 0) {
        for (const auto& g : m_groups) held.push_back(g.id);
    } else {
        for (const auto& item : m_items)
            if (item.type == kBuddyType && item.groupId == group.groupId)
                held.push_back(item.itemId);
    }
    std::vector<uint16_t> named = Ids(members->value);
    // Order does not matter, but missing, extra or repeated ids do: 2 and 1 match a group holding
    // 1 and 2, while 1 alone is reported.
    if (Show(named) != Show(held) || named.size() != held.size())
        violations.push_back("group " + std::to_string(group.groupId) + " updated with items " +
                             Show(named) + " but holds " + Show(held));
}

uint16_t ServerList::Add(const ListItem& item,
                         const std::function<bool(const std::string&)>& needsAuthorization) {
    if (item.type == kGroupType) {
        // Id 0 belongs to the master group, which can't be added, and a group's own item id must
        // be 0.
        if (item.groupId == 0 || item.itemId != 0)
            return listcode::kInvalid;
        if (HasGroup(item.groupId))
            return listcode::kExists;
        m_groups.push_back({item.groupId, item.name});
        m_members[item.groupId] = {};
        return listcode::kOk;
    }
    if (item.itemId == 0)
        return listcode::kInvalid;
    // Item ids are unique over the whole list, so an id used in another group is refused too.
    for (const auto& held : m_items)
        if (held.itemId == item.itemId)
            return listcode::kExists;
    if (item.type == kBuddyType) {
        if (!HasGroup(item.groupId))
            return listcode::kNotFound;
        if (Buddy(item.name) != nullptr)
            return listcode::kExists;
        // A contact who must authorise first is accepted only with the waiting TLV. An empty
        // callback means nobody needs to.
        if (FindTlv(item.tlvs, kAwaitingTlv) == nullptr && needsAuthorization &&
            needsAuthorization(item.name))
            return listcode::kNeedsAuthorization;
    }
    m_items.push_back(item);
    return listcode::kOk;
}

uint16_t ServerList::Apply(uint16_t subtype, const ListItem& item,
                           const std::function<bool(const std::string&)>& needsAuthorization,
                           std::vector<std::string>& violations) {
    // Counts every edit, including those refused below.
    ++m_lastChange;
    if (subtype == kAdd)
        return Add(item, needsAuthorization);
    if (item.type == kGroupType) {
        // The master group and the groups: their member lists are checked,
        // their names may change.
        if (item.groupId != 0 && !HasGroup(item.groupId))
            return listcode::kNotFound;
        if (subtype == kModify) {
            CheckGroupUpdate(item, violations);
            for (auto& g : m_groups)
                if (g.id == item.groupId)
                    g.name = item.name;
            // No member list is stored for the master group, since RosterPages rebuilds it from
            // the groups.
            if (item.groupId != 0) {
                const Tlv* members = FindTlv(item.tlvs, kMembersTlv);
                m_members[item.groupId] =
                    members != nullptr ? Ids(members->value) : std::vector<uint16_t>{};
            }
            return listcode::kOk;
        }
        // Reached for any subtype other than add and modify. Contacts of the group stay in
        // m_items, and RosterPages then sends them after the groups.
        m_groups.erase(std::remove_if(m_groups.begin(), m_groups.end(),
                                      [&](const Group& g) { return g.id == item.groupId; }),
                       m_groups.end());
        return listcode::kOk;
    }
    ListItem* held = Find(item.groupId, item.itemId, item.type);
    // The name must match as well as the ids, so a modify can't turn one contact into another.
    if (held == nullptr || held->name != item.name)
        return listcode::kNotFound;
    if (subtype == kModify) {
        *held = item;
        return listcode::kOk;
    }
    // held points into the vector's storage, so its distance from data() is the index to erase.
    m_items.erase(m_items.begin() + (held - m_items.data()));
    return listcode::kOk;
}

}  // namespace peers::oscar
