/*
 * Builds the demo network's fixed data afresh on each call: groups, people, the asker, the
 * directory and a list of presences. Small local builders fill a person from an address or from a
 * phone number, and another splits an address into a directory entry. The directory is derived
 * from the people list plus the asker, so a person added to that list with an address turns up in
 * searches without a second edit. No state is kept between calls, so a caller may change what it
 * gets.
 */
#include "tools/localnet/DemoRoster.h"

namespace localnet {
namespace {

// Positions in the vector that DemoGroups() returns, so its order and these numbers must change
// together: kStudy = 3 is the last element there.
constexpr uint32_t kFriends = 0, kWork = 1, kFamily = 2, kStudy = 3;

DemoPerson Person(std::string address, std::u16string nickname, uint32_t group,
                  Presence presence = {}, Role role = Role::Plain) {
    DemoPerson p;
    p.address = std::move(address);
    p.nickname = std::move(nickname);
    p.group = group;
    p.presence = std::move(presence);
    p.role = role;
    return p;
}

// The literal "phone" in place of an address is the mark DemoDirectory() tests for.
DemoPerson PhoneOnly(std::string phones, std::u16string nickname, uint32_t group) {
    DemoPerson p = Person("phone", std::move(nickname), group, {0, ""});
    p.phones = std::move(phones);
    return p;
}

peers::ovtp::DirectoryEntry Entry(const std::string& address, std::u16string nickname,
                                  std::u16string first, std::u16string last,
                                  std::u16string location) {
    peers::ovtp::DirectoryEntry e;
    const auto at = address.find('@');
    e.username = address.substr(0, at);
    e.domain = at == std::string::npos ? "" : address.substr(at + 1);
    e.nickname = std::move(nickname);
    e.firstName = std::move(first);
    e.lastName = std::move(last);
    e.location = std::move(location);
    return e;
}

}  // namespace

std::vector<std::u16string> DemoGroups() {
    return {u"Друзья", u"Работа", u"Семья", u"Учёба"};
}

std::vector<DemoPerson> DemoPeople() {
    const Presence online{1, ""}, away{2, ""}, offline{0, ""}, dnd{4, "status_dnd"},
        chat{4, "status_chat"};
    std::vector<DemoPerson> people{
        Person(kEchoAddress, u"Эхо", kFriends, online, Role::Echo),
        Person(kTypistAddress, u"Дима Соколов", kFriends, online, Role::Typist),
        Person("masha@velotak.demo", u"Маша Ковалёва", kFriends, online, Role::Restless),
        Person("oleg@velotak.demo", u"Олег", kFriends, away),
        Person("alex.smith@velotak.demo", u"Alex Smith", kFriends, chat),
        Person("katya@velotak.demo", u"Катя", kFriends, offline),
        Person("sergey.p@velotak.demo", u"Сергей Петрович", kWork, dnd),
        Person("anna.v@velotak.demo", u"Анна Викторовна", kWork, away, Role::Restless),
        Person("john.doe@velotak.demo", u"John Doe", kWork, online, Role::Restless),
        Person("buh@velotak.demo", u"Бухгалтерия", kWork, offline),
        Person("support@velotak.demo", u"Техподдержка", kWork, online),
        Person("irina@velotak.demo", u"Ирина", kWork, offline, Role::Restless),
        Person("mama@velotak.demo", u"Мама", kFamily, online),
        Person("papa@velotak.demo", u"Папа", kFamily, away),
        Person("babushka@velotak.demo", u"Бабушка", kFamily, offline),
        Person("brat@velotak.demo", u"Брат", kFamily, online, Role::Restless),
        Person("lena@velotak.demo", u"Лена", kStudy, online),
        Person("pavel@velotak.demo", u"Павел", kStudy, offline),
        Person("mike.t@velotak.demo", u"Mike Taylor", kStudy, away),
        PhoneOnly("+79161234567", u"Такси", kFriends),
        PhoneOnly("+79037654321", u"Дядя Коля", kFamily),
    };
    // Indexes count from the top of the list above: 1 is the typist, 6 is sergey.p, 10 is support.
    // Inserting or reordering people before them moves these texts to somebody else.
    people[1].statusText = u"Пишу диплом";
    people[6].statusText = u"На совещании до 17:00";
    people[10].statusText = u"Работаем круглосуточно";
    return people;
}

DemoPerson DemoAsker() {
    return Person(kAskerAddress, u"Настя", kFriends, {1, ""});
}

std::u16string AskerRequestText() {
    return u"Привет! Это Настя из соседнего отдела. Добавь меня, пожалуйста.";
}

std::vector<peers::ovtp::DirectoryEntry> DemoDirectory() {
    std::vector<peers::ovtp::DirectoryEntry> all;
    auto people = DemoPeople();
    people.push_back(DemoAsker());
    for (const auto& p : people) {
        // A phone contact has no address to split; it would be listed as username "phone" with an
        // empty domain.
        if (p.address == "phone")
            continue;
        all.push_back(Entry(p.address, p.nickname, p.nickname, u"", u"Москва"));
    }
    all.push_back(Entry("petr@velotak.demo", u"Пётр", u"Пётр", u"Сидоров", u"Тверь"));
    all.push_back(Entry("emma@velotak.demo", u"Emma", u"Emma", u"Brown", u"London"));
    return all;
}

std::vector<Presence> RestlessPresences() {
    return {{1, ""}, {2, ""}, {0, ""}, {4, "status_dnd"}, {4, "status_chat"}};
}

}  // namespace localnet
