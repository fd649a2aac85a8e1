// A whole-program test beside the fake OSCAR server: the server on the
// test's scenario, account 111111 stored in the program folder to sign in
// by itself, the program started against the server, and what it stored
// read back from its database file.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "tests/e2e/ProgramIcqAccount.h"
#include "tests/e2e/ProgramProcess.h"
#include "tests/e2e/ProgramScript.h"
#include "tests/peers/FakeOscarServer.h"

namespace programrun {

class ProgramIcqTest : public ::testing::Test {
protected:
    // The server on the scenario, and account 111111 (password "demo")
    // stored to sign in at the start.
    void StartServer(peers::oscar::Scenario scenario) {
        m_server = std::make_unique<peers::oscar::FakeOscarServer>(std::move(scenario));
        ASSERT_TRUE(m_server->Start());
        StoreIcqAccount(m_folder.Path(), u"111111", u"demo");
    }

    void TearDown() override {
        if (m_server == nullptr) {
            return;
        }
        for (const auto& v : m_server->Violations()) ADD_FAILURE() << v;
        m_server->Stop();
    }

    // settings: further environment of the program's own.
    Program Start(const std::string& script, std::map<std::string, std::string> settings = {}) {
        return StartWithIcqServer(m_folder.Path(), script, m_server->LoginAddress(),
                                  std::move(settings));
    }

    // The screen shows the account signed in once the program has written
    // its client-ready announcement, which may still be on its way: the
    // server pushes only to a client it has heard announce itself ready.
    bool WaitForReadyClient(int timeoutMs) {
        return ReadyConnectionOf(*m_server, "111111", timeoutMs) != 0;
    }

    // The server acts on the program's first connection as it reads the
    // end of its sign-on (the deletion of the offline messages, when the
    // server keeps none), on the connection's own thread: nothing the user
    // writes has gone out before it, and nothing sent after it is read
    // before the act.
    void AtTheEndOfTheFirstSignOn(
        std::function<bool(peers::oscar::FakeOscarServer&, uint64_t)> act) {
        m_server->UpdateScenario([this, act](peers::oscar::Scenario& s) {
            s.onSnac = [this, act](peers::oscar::FakeOscarServer& server,
                                   const peers::oscar::RecordedSnac& snac) {
                if (m_actedOn.load() != 0 || !IsOfflineDeletion(snac)) {
                    return;
                }
                const auto info = server.Connection(snac.connection);
                if (!info || info->uin != "111111") {
                    return;
                }
                m_acted = act(server, snac.connection);
                m_actedOn = snac.connection;
            };
        });
    }
    // That connection once the server acted on it; 0 when the end of the
    // sign-on did not come or the act failed.
    uint64_t ActedOnConnection(int timeoutMs) {
        m_server->WaitUntil([&] { return m_actedOn.load() != 0; },
                            std::chrono::milliseconds(timeoutMs));
        return m_acted.load() ? m_actedOn.load() : 0;
    }

    StoredDatabase Database() const { return StoredDatabase(m_folder.Path() / "data" / "vqz.dbs"); }

    // Rows of messages from the uin in the program's database, which keeps
    // its texts as UTF-16 little-endian blobs.
    int StoredFrom(const std::string& uin) {
        std::string blob;
        for (char digit : uin) {
            blob += "3" + std::string(1, digit) + "00";
        }
        StoredDatabase database = Database();
        const std::string sql =
            "SELECT count(*) FROM TbHistoryMsg WHERE message_from = X'" + blob + "'";
        return database.IsOpen() ? std::atoi(database.Value(sql.c_str()).c_str()) : 0;
    }
    // Those rows (none when the file cannot be read), and how many distinct
    // texts they hold: a text stored twice makes the two differ.
    struct StoredTexts {
        int rows = 0;
        std::size_t distinct = 0;
    };
    StoredTexts StoredTextsFrom(const std::u16string& uid) const {
        StoredDatabase database = Database();
        StoredTexts stored;
        if (!database.IsOpen()) {
            return stored;
        }
        std::set<std::u16string> texts;
        for (const auto& message : database.Messages()) {
            if (message.from == uid) {
                ++stored.rows;
                texts.insert(message.text);
            }
        }
        stored.distinct = texts.size();
        return stored;
    }
    // Those rows once there are count of them, or as many as there are when
    // the time is up.
    int WaitForStoredFrom(const std::string& uin, int count, int timeoutMs) {
        const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        int stored = 0;
        while ((stored = StoredFrom(uin)) < count && Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return stored;
    }

    ProgramFolder m_folder;
    std::unique_ptr<peers::oscar::FakeOscarServer> m_server;

private:
    std::atomic<uint64_t> m_actedOn{0};
    std::atomic<bool> m_acted{false};
};

}  // namespace programrun
