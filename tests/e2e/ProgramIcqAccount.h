// The real program with one ICQ account against the fake OSCAR server: the
// account stored in the program folder as an earlier run left it (it signs
// in by itself at the start), and the program started on a 240 x 320 screen
// with its login server pointed at the fake one.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "imcore/ImRecords.h"
#include "imcore/ProtocolFactory.h"
#include "imcore/storage/CHistoryStorage.h"
#include "platform/Config.h"
#include "tests/e2e/ProgramProcess.h"
#include "tests/e2e/StoredAccount.h"
#include "tests/peers/FakeOscarServer.h"
#include "tests/peers/OscarScenario.h"

namespace programrun {

inline void StoreIcqAccount(const fs::path& folder, const std::u16string& uin,
                            const std::u16string& password) {
    StoreAccount(folder, kProtocolIcq, uin, password);
}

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
