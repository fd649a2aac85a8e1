#include "tools/localnet/DemoIcq.h"

#include "tests/peers/OscarServerBodies.h"

namespace localnet {

namespace os = peers::oscar;

os::Roster DemoIcqRoster() {
    os::Roster r;
    r.groups = {{1, "Друзья"}, {2, "Работа"}, {3, "Семья"}};
    // 100001 to 100004 are the ones the demo's greetings come from.
    r.buddies = {{"100001", "Анна", 1, 101, false, {}},
                 {"100002", "Борис", 1, 102, false, {}},
                 {"100006", "Alex Smith", 1, 103, false, {}},
                 {"100007", "Катя", 1, 104, false, {}},
                 {"100003", "Вера", 2, 201, false, {}},
                 {"100004", "Глеб", 2, 202, true, {}},
                 {"100008", "John Doe", 2, 203, false, {}},
                 {"100009", "Сергей Петрович", 2, 204, false, {}},
                 {"100010", "Мама", 3, 301, false, {}},
                 {"100011", "Emma Brown", 3, 302, false, {}}};
    // The master group, three groups and ten contacts: seven on each page.
    r.pages = {7};
    return r;
}

os::Scenario DemoIcqScenario() {
    os::Scenario s = os::MakeScenario("demo");
    s.acceptAnyAccount = true;
    s.roster = DemoIcqRoster();
    // Two more online before the greetings, one of them away.
    s.afterReady.insert(s.afterReady.begin(),
                        {os::UserOnline("100006", 0x0000), os::UserOnline("100010", 0x0001)});
    return s;
}

}  // namespace localnet
