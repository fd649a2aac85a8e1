// A close while an OVTP contact's texts wait in the sockets' buffers: the
// real program against the fake OVTP server, each commit of messages slowed
// to 300 ms as on slow flash, so that the screens fall behind and the session
// holds the server back. The server has written every text; a second later
// the program is closed (SIGTERM). The close reads on what the server had
// written and stores it: each text is kept once, and the server has a
// receipt for each.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "imcore/ProtocolFactory.h"
#include "tests/e2e/ProgramOvtpFixture.h"
#include "tests/e2e/ProgramProcess.h"
#include "tests/e2e/ProgramScript.h"
#include "tests/e2e/StoredAccount.h"
#include "tests/peers/FakeOvtpServer.h"
#include "tests/peers/OvtpServerBodies.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/WaitUntil.h"

namespace {

namespace ov = peers::ovtp;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using programrun::Program;
using programrun::Script;
using programrun::StoredDatabase;

constexpr char16_t kAnna[] = u"anna@example.ru";
constexpr const char* kSlowCommitMs = "300";
// Some 3 MB once queued: past the screens' bound, within the stop's.
constexpr int kTexts = 1000;
constexpr std::size_t kTextCharacters = 1000;
// The close ends this soon: the turn in which the program notices it and the
// stop's read of what the server had written (a sanitized program on a
// busy machine takes longer for both).
#if defined(VELOTAK_THREAD_SANITIZER)
constexpr auto kClosedWithin = 7s;
#elif defined(VELOTAK_ADDRESS_SANITIZER)
constexpr auto kClosedWithin = 4500ms;
#else
constexpr auto kClosedWithin = 3s;
#endif

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::u16string Numbered(int number) {
    const std::string digits = std::to_string(number);
    std::u16string text = u"Текст " + std::u16string(digits.begin(), digits.end());
    while (text.size() < kTextCharacters) {
        text += u" и так далее";
    }
    return text;
}

class ProgramOvtpClose : public programrun::ProgramOvtpTest {
protected:
    void SetUp() override {
        ov::Scenario scenario;
        scenario.contactList = ov::OneFriend(kAnna, u"Анна");
        StartServer(std::move(scenario), u"me@velotak.ru");
    }

    Program Start() {
        Script script(m_folder);
        script.Wait(600000);
        return ProgramOvtpTest::Start(script.Finish("close.txt"),
                                      {{"VELOTAK_SLOW_MESSAGE_COMMIT_MS", kSlowCommitMs}});
    }
    // How many rows the database keeps of each text from Anna.
    std::map<std::u16string, int> Stored() {
        std::map<std::u16string, int> stored;
        StoredDatabase database(m_folder.Path() / "data" / "vqz.dbs");
        if (database.IsOpen()) {
            for (const auto& message : database.Messages()) {
                if (message.from == kAnna) {
                    ++stored[message.text];
                }
            }
        }
        return stored;
    }
};

// About 8 s under the address sanitizer: the login, the texts written, the
// close a second later and the store of what it read.
TEST_F(ProgramOvtpClose, AClosedProgramStoresEveryTextTheServerHadWritten) {
    Program program = Start();
    const std::shared_ptr<ov::Connection> connection = m_server->WaitForLogin("me@velotak.ru", 60s);
    ASSERT_NE(connection, nullptr);
    const Clock::time_point began = Clock::now();
    for (int i = 1; i <= kTexts; ++i) {
        const auto text = ov::PlainMessage(static_cast<uint32_t>(i), kAnna, Numbered(i));
        ASSERT_TRUE(connection->Send(ov::code::kIncomingMessage, ov::BuildIncomingMessage(text)));
    }
    const long long writtenMs = MsSince(began);
    std::this_thread::sleep_for(1s);
    int storedAtClose = 0;
    for (const auto& [text, copies] : Stored()) {
        storedAtClose += copies;
    }
    const Clock::time_point closed = Clock::now();
    program.Signal(SIGTERM);
    const bool closedInTime =
        testsupport::WaitUntil([&] { return connection->closed(); }, kClosedWithin);
    const long long closeMs = MsSince(closed);
    const int exitCode = program.Wait(120000);
    std::cout << kTexts << " texts written in " << writtenMs << " ms, " << storedAtClose
              << " stored at the close; connection closed " << closeMs << " ms after it, ended "
              << MsSince(closed) << " ms after it\n";
    EXPECT_TRUE(closedInTime) << "the close did not end within its bound";
    EXPECT_EQ(exitCode, 0);
    std::map<std::u16string, int> stored = Stored();
    int missing = 0;
    for (int i = 1; i <= kTexts; ++i) {
        const int copies = stored[Numbered(i)];
        missing += copies == 0 ? 1 : 0;
        EXPECT_LE(copies, 1) << "text " << i << " stored twice";
    }
    EXPECT_EQ(missing, 0) << "of " << kTexts << " texts the server wrote, " << missing << " lost";
    EXPECT_EQ(m_server->PacketsWithCode(ov::code::kReceipt).size(),
              static_cast<std::size_t>(kTexts));
}

}  // namespace
