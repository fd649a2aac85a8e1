// The real program with one ICQ account against the fake OSCAR server: the
// account stored in the program folder as an earlier run left it (it signs
// in by itself at the start), and the program started on a 240 x 320 screen
// with its login server pointed at the fake one.
#pragma once

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "imcore/ImRecords.h"
#include "imcore/ProtocolFactory.h"
#include "imcore/storage/CHistoryStorage.h"
#include "platform/Config.h"
#include "tests/e2e/ProgramProcess.h"
#include "tests/e2e/StoredAccount.h"
#include "tests/peers/FakeOscarServer.h"
#include "tests/peers/OscarRateMeter.h"
#include "tests/peers/OscarScenario.h"
#include "tests/peers/OscarWire.h"

namespace programrun {

inline void StoreIcqAccount(const fs::path& folder, const std::u16string& uin,
                            const std::u16string& password) {
    StoreAccount(folder, kProtocolIcq, uin, password);
}

// Account 111111 (password "demo") alone, its server-side list a group
// "Друзья" of these contacts, which the server keeps.
inline peers::oscar::Scenario OneAccountListing(std::vector<peers::oscar::Buddy> buddies) {
    peers::oscar::Scenario s;
    s.accounts["111111"] = {"demo", 0};
    s.keepLists = true;
    peers::oscar::Roster own;
    own.groups = {{1, "Друзья"}};
    own.buddies = std::move(buddies);
    s.rosters = {{"111111", own}};
    return s;
}

// Катя (222222) in that group.
inline peers::oscar::Buddy Katya() {
    return {"222222", "Катя", 1, 101, false, {}};
}

// A stranger's long text: words of both alphabets in UTF-8, whole letters,
// at most bytes long.
inline std::string LongText(std::size_t bytes, int number) {
    const std::string words =
        "Купи слона, номер " + std::to_string(number) + "! Buy an elephant, it is cheap today. ";
    std::string text;
    while (text.size() + words.size() <= bytes) {
        text += words;
    }
    return text;
}

// A numbered text, filled out with words to at least bytes.
inline std::string Numbered(const std::string& stem, int number, std::size_t bytes = 0) {
    std::string text = stem + " " + std::to_string(number);
    while (text.size() < bytes) {
        text += " and so on";
    }
    return text;
}

inline long long MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

// Texts pushed to the program's connection on a thread of their own, as
// fast as TCP lets the server: a push blocks while the program holds the
// server back, and fails once the program has gone. The end kills the
// program first, so that a push it holds back fails and the thread ends.
class PushedTexts {
public:
    PushedTexts(peers::oscar::FakeOscarServer& server, Program& program, int count,
                std::function<peers::oscar::SnacOut(int)> text)
        : m_program(program), m_thread([this, &server, count, text = std::move(text)] {
              for (int i = 1; i <= count; ++i) {
                  if (!server.PushToClient(text(i))) {
                      return;
                  }
                  ++m_pushed;
              }
          }) {}
    ~PushedTexts() {
        m_program.Signal(SIGKILL);
        m_thread.join();
    }
    PushedTexts(const PushedTexts&) = delete;
    PushedTexts& operator=(const PushedTexts&) = delete;

    int Pushed() const { return m_pushed.load(); }

private:
    Program& m_program;
    std::atomic<int> m_pushed{0};
    std::thread m_thread;  // last: it starts once the rest is made
};

// Two accounts, 111111 and 222222 (password "demo"), each listing the other
// in a group "Друзья" of its server-side list, which the server keeps.
inline peers::oscar::Scenario TwoAccountsListingEachOther() {
    peers::oscar::Scenario s;
    s.accounts["111111"] = {"demo", 0};
    s.accounts["222222"] = {"demo", 0};
    s.keepLists = true;
    peers::oscar::Roster own;
    own.groups = {{1, "Друзья"}};
    own.buddies = {{"222222", "Катя", 1, 101, false, {}}};
    peers::oscar::Roster other;
    other.groups = {{1, "Друзья"}};
    other.buddies = {{"111111", "Аня", 1, 101, false, {}}};
    s.rosters = {{"111111", own}, {"222222", other}};
    return s;
}

// The open service connection through which the server has heard the
// account announce itself ready, once there is one; 0 when none came within
// the time. Only then does the server pass the account what others send it.
inline uint64_t ReadyConnectionOf(const peers::oscar::FakeOscarServer& server,
                                  const std::string& uin, int timeoutMs) {
    uint64_t id = 0;
    server.WaitUntil(
        [&] {
            for (const auto& c : server.Connections()) {
                if (c.uin == uin && c.ready && !c.closed) {
                    id = c.id;
                }
            }
            return id != 0;
        },
        std::chrono::milliseconds(timeoutMs));
    return id;
}

// The client's request that the server delete the offline messages it took
// (0x15,2 of type 0x003E). With none stored it is the last SNAC of the
// sign-on, before the loop runs and sends what the user wrote; stored ones
// are deleted only once the screens have stored them, in a later turn.
inline bool IsOfflineDeletion(const peers::oscar::RecordedSnac& s) {
    if (s.family != 0x0015 || s.subtype != 0x0002) {
        return false;
    }
    const std::optional<peers::oscar::MetaRequest> request = peers::oscar::ReadMetaRequest(s.data);
    return request && request->type == 0x003E;
}

// A rate warning (1,0x0A) that leaves the one class just under its alert
// line: the program's pacer lets one SNAC out every few seconds.
inline bool WarnOfTheRate(peers::oscar::FakeOscarServer& server, uint64_t connection) {
    namespace peer = peers::oscar;
    const peer::RateClassLevels c = peer::kPublicRateClass;
    peer::Writer w;
    w.U16(static_cast<uint16_t>(peer::RateNotice::Warning));
    w.U16(c.id).U32(c.window).U32(c.clear).U32(c.alert).U32(c.limit).U32(c.disconnect);
    w.U32(c.alert - 300).U32(c.max).U32(0).U8(1);
    return server.Push(connection, {0x0001, 0x000A, 0, 0, w.bytes()});
}

// settings: further environment of the program's own.
inline Program StartWithIcqServer(const fs::path& folder, const std::string& script,
                                  const std::string& loginAddress,
                                  std::map<std::string, std::string> settings = {}) {
    settings["VELOTAK_TEST_SCRIPT"] = script;
    settings["VELOTAK_SCREEN"] = "240x320";
    settings["VELOTAK_ICQ_LOGIN_SERVERS"] = loginAddress;
    return Program(folder, settings);
}

}  // namespace programrun
