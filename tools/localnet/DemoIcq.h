// The ICQ side of the demo network: the fake OSCAR server's demo, open to
// any UIN with any password, with a longer list than the tests' demo.
#pragma once

#include <map>
#include <string>

#include "tests/peers/OscarScenario.h"

namespace localnet {

// Three groups, ten contacts with Russian and Latin nicknames, in two pages.
peers::oscar::Roster DemoIcqRoster();
// What the information service tells of each of those contacts, and of the
// one who asks for authorisation: nickname, names, e-mail, city, birthday.
std::map<std::string, peers::oscar::DirectoryUser> DemoIcqDirectory();
// The tests' demo (greetings, typing, an authorisation request, contacts
// that answer) signing on everyone, with DemoIcqRoster() and
// DemoIcqDirectory(); each account's list kept as it changes, and accounts
// signed on at once asking each other for authorisation and seeing each
// other's presence and status text.
peers::oscar::Scenario DemoIcqScenario();

}  // namespace localnet
