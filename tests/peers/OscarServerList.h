// One account's server-side list as the fake OSCAR server keeps it: every
// item the client adds, changes or deletes is checked against what the list
// holds and answered with the code a server gives; group updates must name
// exactly the items their group holds.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/peers/OscarScenario.h"

namespace peers::oscar {

// Item result codes of the list acknowledgement (0x13,0x0E).
namespace listcode {
constexpr uint16_t kOk = 0x0000;
constexpr uint16_t kNotFound = 0x0002;
constexpr uint16_t kExists = 0x0003;
constexpr uint16_t kInvalid = 0x000A;
constexpr uint16_t kNeedsAuthorization = 0x000E;
}  // namespace listcode

class ServerList {
public:
    explicit ServerList(const Roster& initial);

    // The list as its pages go out.
    Roster AsRoster() const;
    // One item of an edit SNAC (8 add, 9 modify, 0x0A delete): its code.
    // needsAuthorization tells whether a uin may be listed only with TLV 0x66;
    // what a server would take but that leaves the list inconsistent goes to
    // violations.
    uint16_t Apply(uint16_t subtype, const ListItem& item,
                   const std::function<bool(const std::string&)>& needsAuthorization,
                   std::vector<std::string>& violations);
    // The contact item of uin (type 0), or null.
    const ListItem* Buddy(const std::string& uin) const;
    // Takes TLV 0x66 off uin's item: the contact authorised the owner.
    const ListItem* Authorize(const std::string& uin);

private:
    ListItem* Find(uint16_t groupId, uint16_t itemId, uint16_t type);
    bool HasGroup(uint16_t groupId) const;
    void CheckGroupUpdate(const ListItem& group, std::vector<std::string>& violations) const;
    uint16_t Add(const ListItem& item,
                 const std::function<bool(const std::string&)>& needsAuthorization);

    std::vector<Group> m_groups;
    // Each group's member list as the client last wrote it.
    std::map<uint16_t, std::vector<uint16_t>> m_members;
    std::vector<ListItem> m_items;  // every item but the groups
    uint32_t m_lastChange;
    std::vector<size_t> m_pages;
};

}  // namespace peers::oscar
