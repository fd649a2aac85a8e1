// The people of the demo network: its groups, the contacts every new login
// starts with, the few who act by themselves, and the directory that the
// search screen finds them in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/peers/OvtpServerBodies.h"

namespace localnet {

enum class Role {
    Plain,
    Echo,      // answers every message
    Typist,    // types now and then, and whenever written to
    Restless,  // changes presence now and then
};

// A presence as the network sends it: status word and, for status 4, the uri
// that tells "do not disturb" from "free for chat".
struct Presence {
    uint32_t status = 1;
    std::string uri;
    bool operator==(const Presence&) const = default;
};

struct DemoPerson {
    std::string address;  // "phone" for a contact known only by number
    std::u16string nickname;
    uint32_t group = 0;  // position in DemoGroups()
    Presence presence;
    std::u16string statusText;
    std::string phones;
    Role role = Role::Plain;
};

constexpr char kEchoAddress[] = "echo@velotak.demo";
constexpr char kTypistAddress[] = "dima@velotak.demo";
constexpr char kAskerAddress[] = "nastya@velotak.demo";

std::vector<std::u16string> DemoGroups();
std::vector<DemoPerson> DemoPeople();
// Not in anyone's list at first: asks every login for authorisation until
// it is given.
DemoPerson DemoAsker();
std::u16string AskerRequestText();
// Everyone with an address, the asker and two more who are in no list, so
// that a search finds someone to add.
std::vector<peers::ovtp::DirectoryEntry> DemoDirectory();
// The presences a restless contact moves through.
std::vector<Presence> RestlessPresences();

}  // namespace localnet
