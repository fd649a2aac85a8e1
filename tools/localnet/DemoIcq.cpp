#include "tools/localnet/DemoIcq.h"

#include "tests/peers/OscarServerBodies.h"

namespace localnet {

namespace os = peers::oscar;

// The directory's ages are those of this year.
constexpr std::uint16_t kAgesInYear = 2026;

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

std::map<std::string, os::DirectoryUser> DemoIcqDirectory() {
    struct Entry {
        const char* uin;
        const char* nickname;
        const char* firstName;
        const char* lastName;
        const char* email;
        const char* city;
        std::uint8_t gender;  // 1 female, 2 male
        std::uint16_t birthYear;
        std::uint8_t birthMonth;
        std::uint8_t birthDay;
        bool online;
    };
    // The list's contacts and the one who asks for authorisation; the ones
    // the demo shows online are online here too.
    const Entry entries[] = {
        {"100001", "Анна", "Анна", "Соколова", "anna@icq.demo", "Москва", 1, 1994, 3, 14, true},
        {"100002", "Борис", "Борис", "Орлов", "boris@icq.demo", "Санкт-Петербург", 2, 1988, 11, 2,
         true},
        {"100003", "Вера", "Вера", "Лебедева", "vera@icq.demo", "Казань", 1, 1991, 7, 25, true},
        {"100004", "Глеб", "Глеб", "Морозов", "gleb@icq.demo", "Новосибирск", 2, 1985, 1, 9, false},
        {"100005", "Дима", "Дмитрий", "Волков", "dima@icq.demo", "Самара", 2, 1999, 5, 30, false},
        {"100006", "Alex Smith", "Alex", "Smith", "alex@icq.demo", "London", 2, 1990, 9, 4, true},
        {"100007", "Катя", "Екатерина", "Белова", "katya@icq.demo", "Екатеринбург", 1, 1996, 12, 1,
         false},
        {"100008", "John Doe", "John", "Doe", "john@icq.demo", "New York", 2, 1979, 6, 18, false},
        {"100009", "Сергей Петрович", "Сергей", "Кузнецов", "sergey@icq.demo", "Тула", 2, 1962, 2,
         23, false},
        {"100010", "Мама", "Ольга", "Иванова", "olga@icq.demo", "Ярославль", 1, 1965, 8, 8, true},
        {"100011", "Emma Brown", "Emma", "Brown", "emma@icq.demo", "Dublin", 1, 1993, 4, 27, false},
    };
    std::map<std::string, os::DirectoryUser> directory;
    for (const Entry& e : entries) {
        os::DirectoryUser& u = directory[e.uin];
        u.nickname = e.nickname;
        u.firstName = e.firstName;
        u.lastName = e.lastName;
        u.email = e.email;
        u.homeCity = e.city;
        u.gender = e.gender;
        u.age = static_cast<std::uint16_t>(kAgesInYear - e.birthYear);
        u.birthYear = e.birthYear;
        u.birthMonth = e.birthMonth;
        u.birthDay = e.birthDay;
        u.online = e.online;
    }
    return directory;
}

os::Scenario DemoIcqScenario() {
    os::Scenario s = os::MakeScenario("demo");
    s.acceptAnyAccount = true;
    s.roster = DemoIcqRoster();
    s.directory = DemoIcqDirectory();
    // Two accounts signed on at once find each other by UIN, and each must
    // authorise the other before it sees it.
    s.accountsNeedAuthorization = true;
    // Two more online before the greetings, one of them away.
    s.afterReady.insert(s.afterReady.begin(),
                        {os::UserOnline("100006", 0x0000), os::UserOnline("100010", 0x0001)});
    return s;
}

}  // namespace localnet
