// The ICQ side of the demo network: the fake OSCAR server's demo, open to
// any UIN with any password, with a longer list than the tests' demo.
#pragma once

#include "tests/peers/OscarScenario.h"

namespace localnet {

// Three groups, ten contacts with Russian and Latin nicknames, in two pages.
peers::oscar::Roster DemoIcqRoster();
// The tests' demo (greetings, typing, an authorisation request, contacts
// that answer) signing on everyone, with DemoIcqRoster().
peers::oscar::Scenario DemoIcqScenario();

}  // namespace localnet
