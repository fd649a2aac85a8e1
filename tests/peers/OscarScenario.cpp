/*
 * Turns a scenario's name into the settings the fake server runs on. MakeScenario starts from two
 * accounts common to all names, then adds the demo's contacts and scripted traffic or a refusal.
 * An unknown name gives the same scenario as "empty", and only the known flag tells them apart.
 */
#include "tests/peers/OscarScenario.h"

#include <map>

#include "tests/peers/FakeOscarServer.h"
#include "tests/peers/OscarServerBodies.h"

namespace peers::oscar {
namespace {

// A demo contact answers what it is sent: it types, then replies in UTF-8.
void AnswerLikeAContact(FakeOscarServer& server, const RecordedSnac& s) {
    if (s.family != 0x0004 || s.subtype != 0x0006)
        return;
    Reader r(s.data);
    std::string to;
    // The recipient's UIN follows the first 10 bytes; it becomes the sender of the answers, so the
    // contact that was written to replies.
    if (!r.Skip(10) || !r.ByteString(to))
        return;
    server.Push(s.connection, TypingNotice(to, 2));
    server.Push(s.connection, TypingNotice(to, 0));
    server.Push(s.connection, Channel1Message(to, "Получил, спасибо! Это ответ демо-сервера.", 3));
}

Roster DemoRoster() {
    Roster r;
    r.groups = {{1, "Друзья"}, {2, "Работа"}};
    r.buddies = {{"100001", "Анна", 1, 101, false, {}},
                 {"100002", "Борис", 1, 102, false, {}},
                 {"100003", "Вера", 2, 201, false, {}},
                 {"100004", "Глеб", 2, 202, true, {}}};
    // The list has seven items: the master group, two groups and four buddies. The first page ends
    // after the second buddy, and the other three items make up the last.
    r.pages = {4};
    return r;
}

// Scenarios that refuse every sign-on at the login request with one code.
uint16_t RefusalCode(const std::string& name) {
    static const std::map<std::string, uint16_t> codes = {
        {"refuse-unknown-uin", 4},
        {"refuse-bad-password", 5},
        {"refuse-rate-limit", 24},
        {"refuse-suspended", 17},
    };
    auto it = codes.find(name);
    // 0 stands for "not a refusal scenario", which lets MakeScenario test the code directly.
    return it == codes.end() ? 0 : it->second;
}

}  // namespace

Scenario MakeScenario(const std::string& name, bool* known) {
    Scenario s;
    s.accounts["111111"] = {"demo", 0};
    s.accounts["222222"] = {"demo", 0};
    bool ok = true;
    if (name == "demo") {
        s.roster = DemoRoster();
        s.afterReady = {UserOnline("100001", 0x0000),
                        UserOnline("100002", 0x0001),
                        UserOnline("100003", 0x0010),
                        Channel1Message("100001", "Привет! Это демонстрационный ICQ.", 3),
                        TypingNotice("100003", 2),
                        AuthorizationRequest("100005", "Добавь меня, пожалуйста")};
        s.offlineMessages = {{"100002", "Пока тебя не было, я заходил.", 1, 0}};
        s.onSnac = AnswerLikeAContact;
        s.keepLists = true;
    } else if (const uint16_t code = RefusalCode(name)) {
        // Refuses at the login request, not at the key request, and the 0 makes it last for every
        // sign-on.
        s.refusal = {code, false, 0};
    } else {
        ok = name == "empty";
    }
    if (known)
        *known = ok;
    return s;
}

}  // namespace peers::oscar
