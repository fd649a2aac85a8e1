// An edit whose answer comes after its wait ran out, on a link that carries
// on: the real program against the fake OSCAR server, which stalls as it
// reads the phone numbers the user saves. The editor tells at once that no
// answer came; once the link resumes, the server's late answer closes the
// editor, and the editor opened again holds the number: the list has it.
// On a link that never comes back, the program closed or killed right after
// a save: the next start writes the last save.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "tests/e2e/ProgramIcqAccount.h"
#include "tests/e2e/ProgramIcqFixture.h"
#include "tests/e2e/ProgramProcess.h"
#include "tests/e2e/ProgramScript.h"
#include "tests/support/WaitUntil.h"
#include "tests/peers/FakeOscarServer.h"

namespace {

namespace fs = std::filesystem;
namespace peer = peers::oscar;
using programrun::kSignedInGreen;
using programrun::Picture;
using programrun::Point;
using programrun::Program;
using programrun::ReadPpm;
using programrun::Script;

constexpr char kOwnUin[] = "111111";
constexpr char kOtherUin[] = "222222";
const std::string kNumber = "79161234567";

// Places and colours of the 240 x 320 screen, measured on the program's own
// dumps.
constexpr Point kAccountButton{12, 12};  // green once signed in
constexpr Point kOtherRow{120, 80};      // "Катя", the one contact of the list
constexpr Point kChatHeader{120, 20};
constexpr Point kMore{80, 202};        // "Дополнительно" of the chat's menu
constexpr Point kEditPhones{120, 32};  // "Редактировать телефоны..."
constexpr Point kMainNumber{120, 60};
constexpr Point kSavePhones{60, 292};
constexpr Point kNoticeYes{110, 268};  // the green "Да" of the notice
constexpr uint32_t kYesGreen = 0x44A85E;
constexpr Point kChatButtons{120, 143};  // the chat's row of buttons
constexpr uint32_t kChatButtonBlue = 0x3A6CAB;
// The main number's text in the editor, left of where its cursor stands.
constexpr int kNumberLeft = 10;
constexpr int kNumberRight = 78;
constexpr int kNumberTop = 52;
constexpr int kNumberBottom = 68;

// Room for a sanitizer build on a busy machine.
constexpr int kSignInMs = 60000;
constexpr int kScreenMs = 600;
// The program waits 20 s for the answer before it tells that none came.
constexpr int kNoReplyMs = 60000;
constexpr int kLateAnswerMs = 20000;

// The change of Катя's item (0x13,9 naming 222222): the numbers.
bool IsPhonesSave(const peer::RecordedSnac& s) {
    if (s.family != 0x0013 || s.subtype != 0x0009 || s.data.size() < 2) {
        return false;
    }
    const std::size_t length = (s.data[0] << 8) | s.data[1];
    return s.data.size() >= 2 + length &&
           std::string(s.data.begin() + 2, s.data.begin() + 2 + length) == kOtherUin;
}

bool SameNumberText(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height || a.height < kNumberBottom) {
        return false;
    }
    for (int y = kNumberTop; y < kNumberBottom; ++y) {
        for (int x = kNumberLeft; x < kNumberRight; ++x) {
            if (a.At(x, y) != b.At(x, y)) {
                return false;
            }
        }
    }
    return true;
}

class ProgramIcqLateAnswer : public programrun::ProgramIcqTest {
protected:
    void SetUp() override {
        peer::Scenario scenario = programrun::TwoAccountsListingEachOther();
        // The server saves the numbers as it reads them, and the link stalls
        // there, its answer held: once.
        scenario.stallWhen = [this](const peer::RecordedSnac& s) {
            return IsPhonesSave(s) && !m_stalled.exchange(true);
        };
        StartServer(std::move(scenario));
    }

    uint64_t StalledConnection() {
        uint64_t stalled = 0;
        for (const peer::ConnectionInfo& c : m_server->Connections()) {
            if (c.uin == kOwnUin && c.ready && !c.closed) {
                stalled = c.id;
            }
        }
        return stalled;
    }
    // The main number of Катя's item as the server keeps it (TLV 0x13A).
    std::optional<std::string> HeldNumber() {
        const std::optional<peer::Roster> list = m_server->ListOf(kOwnUin);
        if (!list) {
            return std::nullopt;
        }
        for (const peer::Buddy& buddy : list->buddies) {
            for (const peer::Tlv& tlv : buddy.extraTlvs) {
                if (buddy.uin == kOtherUin && tlv.type == 0x013A) {
                    return std::string(tlv.value.begin(), tlv.value.end());
                }
            }
        }
        return std::nullopt;
    }
    // Until the client has written more than base bytes that the stalled
    // server has not read.
    bool WrittenPast(uint64_t connection, size_t base, int timeoutMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < until) {
            if (m_server->UnreadBytes(connection) > base) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    static Script& OpenPhones(Script& script) {
        script.Tap(kChatHeader).Wait(kScreenMs).Tap(kMore).Wait(kScreenMs);
        return script.Tap(kEditPhones).Wait(kScreenMs);
    }

    std::atomic<bool> m_stalled{false};
};

// The number saved into the stall, told that no answer came, is taken out
// again in the editor, which still shows it, and the empty field saved
// while the server still stalls: the put-back is written, so the server,
// which then does both in order, ends with no number, and so does the
// editor opened again. Before, the put-back was told saved without being
// sent, and the server and the editor held the number. About 30 s under
// ASan, most of it the program's 20 s wait.
TEST_F(ProgramIcqLateAnswer, AnEmptyFieldSavedAgainWhileTheServerStallsIsWhatItHolds) {
    Script script(m_folder);
    script.WaitForColour(kAccountButton, kSignedInGreen, kSignInMs).Wait(kScreenMs);
    script.Tap(kOtherRow).Wait(kScreenMs);
    const fs::path before = OpenPhones(script).Dump("before");
    script.Tap(kMainNumber).Wait(300).Type(kNumber).Wait(300);
    script.Tap(kSavePhones).WaitForColour(kNoticeYes, kYesGreen, kNoReplyMs);
    const fs::path noReply = script.Dump("noreply");
    script.Tap(kNoticeYes).Wait(kScreenMs).Tap(kMainNumber).Wait(300);
    for (std::size_t i = 0; i < kNumber.size(); ++i) {
        script.Key("Backspace");
    }
    const fs::path emptied = script.Wait(300).Dump("emptied");
    // Its answer closes the editor: back in the chat, which the user lets
    // slide in whole before tapping it.
    script.Tap(kSavePhones).WaitForColour(kChatButtons, kChatButtonBlue, kLateAnswerMs);
    script.Wait(kScreenMs);
    const fs::path reopened = OpenPhones(script).Dump("reopened");
    Program program = Start(script.Finish("putback.txt"));
    ASSERT_TRUE(program.WaitForLine("dumped " + noReply.string(), kSignInMs + kNoReplyMs));
    ASSERT_TRUE(m_stalled.load());
    const uint64_t stalled = StalledConnection();
    ASSERT_NE(stalled, 0u);
    // The link probe asked as the save's wait ran out is unread already.
    const size_t probed = m_server->UnreadBytes(stalled);
    // Resumed within the probe's 10 s, as the link that came back did.
    const bool written = WrittenPast(stalled, probed, 8000);
    ASSERT_TRUE(m_server->Resume(stalled));
    EXPECT_TRUE(written) << "the empty field was not sent";
    EXPECT_EQ(program.Wait(kSignInMs), 0);

    EXPECT_EQ(HeldNumber(), std::nullopt) << "the server holds the number saved first";
    ASSERT_TRUE(fs::exists(reopened));
    EXPECT_TRUE(SameNumberText(ReadPpm(before), ReadPpm(emptied)));
    EXPECT_TRUE(SameNumberText(ReadPpm(before), ReadPpm(reopened)))
        << "the editor opened again shows the field as it was saved last";
}

// About 30 s under ASan: the program waits its 20 s for the answer before it
// tells that none came, as the user meets it.
TEST_F(ProgramIcqLateAnswer, PhonesSavedIntoAStallAreSettledByTheirLateAnswer) {
    Script script(m_folder);
    script.WaitForColour(kAccountButton, kSignedInGreen, kSignInMs).Wait(kScreenMs);
    script.Tap(kOtherRow).Wait(kScreenMs);
    OpenPhones(script).Tap(kMainNumber).Wait(300).Type(kNumber).Wait(300);
    const fs::path typed = script.Dump("typed");
    script.Tap(kSavePhones).WaitForColour(kNoticeYes, kYesGreen, kNoReplyMs);
    const fs::path noReply = script.Dump("noreply");
    // The late answer closes the editor with its notice: back in the chat,
    // which the user lets slide in whole before tapping it.
    script.WaitForColour(kChatButtons, kChatButtonBlue, kLateAnswerMs).Wait(kScreenMs);
    const fs::path reopened = OpenPhones(script).Dump("reopened");
    Program program = Start(script.Finish("late.txt"));
    ASSERT_TRUE(program.WaitForLine("dumped " + noReply.string(), kSignInMs + kNoReplyMs));
    ASSERT_TRUE(m_stalled.load());
    const uint64_t stalled = StalledConnection();
    ASSERT_NE(stalled, 0u);
    ASSERT_TRUE(m_server->Resume(stalled));
    EXPECT_EQ(program.Wait(kSignInMs), 0);

    const std::optional<std::string> held = HeldNumber();
    ASSERT_TRUE(held.has_value());
    EXPECT_NE(held->find(kNumber.substr(1)), std::string::npos) << *held;
    ASSERT_TRUE(fs::exists(reopened));
    EXPECT_TRUE(SameNumberText(ReadPpm(typed), ReadPpm(reopened)))
        << "the editor opened again shows the number as it was typed";
}

enum class Ending { Close, Kill };

void PrintTo(Ending ending, std::ostream* out) {
    *out << (ending == Ending::Close ? "close" : "kill -9");
}

class ProgramIcqSaveBeforeAnEnd : public ProgramIcqLateAnswer,
                                  public ::testing::WithParamInterface<Ending> {
protected:
    // The program's stored rows of saved phones the server has not answered.
    int SavedPhonesRows() {
        programrun::StoredDatabase database = Database();
        return database.IsOpen()
                   ? std::atoi(
                         database.Value("SELECT count(*) FROM TbWaiting WHERE kind=4").c_str())
                   : -1;
    }
};

// The number saved into the stall (the server does it, then the link dies),
// told that no answer came; the field emptied and saved again, which the
// editor waits for; the program closed, or killed, a second later. The
// server never reads the empty field. After the next start it is written:
// the server ends with no number. About 40 s under ASan: the program's 20 s
// wait, then two starts.
TEST_P(ProgramIcqSaveBeforeAnEnd, TheLastSaveIsWrittenAfterTheNextStart) {
    Script script(m_folder);
    script.WaitForColour(kAccountButton, kSignedInGreen, kSignInMs).Wait(kScreenMs);
    script.Tap(kOtherRow).Wait(kScreenMs);
    OpenPhones(script).Tap(kMainNumber).Wait(300).Type(kNumber).Wait(300);
    script.Tap(kSavePhones).WaitForColour(kNoticeYes, kYesGreen, kNoReplyMs);
    const fs::path noReply = script.Dump("noreply");
    script.Tap(kNoticeYes).Wait(kScreenMs).Tap(kMainNumber).Wait(300);
    for (std::size_t i = 0; i < kNumber.size(); ++i) {
        script.Key("Backspace");
    }
    script.Wait(300).Tap(kSavePhones);
    const fs::path saved = script.Dump("saved");
    // Ended by the test.
    script.Wait(600000);
    Program program = Start(script.Finish("end.txt"));
    ASSERT_TRUE(program.WaitForLine("dumped " + noReply.string(), kSignInMs + kNoReplyMs));
    ASSERT_TRUE(m_stalled.load());
    const uint64_t stalled = StalledConnection();
    ASSERT_NE(stalled, 0u);
    const size_t probed = m_server->UnreadBytes(stalled);
    ASSERT_TRUE(program.WaitForLine("dumped " + saved.string(), kSignInMs));
    ASSERT_TRUE(WrittenPast(stalled, probed, 8000)) << "the empty field was not sent";
    // The user's hand: a second after the save.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    program.Signal(GetParam() == Ending::Close ? SIGTERM : SIGKILL);
    const int ended = program.Wait(kSignInMs);
    if (GetParam() == Ending::Close) {
        EXPECT_EQ(ended, 0);
    }
    ASSERT_TRUE(m_server->Drop(stalled));
    const std::optional<std::string> heldThen = HeldNumber();
    ASSERT_TRUE(heldThen.has_value());
    EXPECT_NE(heldThen->find(kNumber.substr(1)), std::string::npos) << *heldThen;
    EXPECT_EQ(SavedPhonesRows(), 3) << "what the list held, the number, the empty field";

    Script next(m_folder);
    next.WaitForColour(kAccountButton, kSignedInGreen, kSignInMs).Wait(600000);
    Program again = Start(next.Finish("next.txt"));
    EXPECT_TRUE(m_server->WaitUntil([&] { return !HeldNumber().has_value(); },
                                    std::chrono::milliseconds(kSignInMs)))
        << "the server holds " << HeldNumber().value_or("no number");
    // The server's answer to it read, its rows go; only then the close.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return SavedPhonesRows() == 0; },
                                       std::chrono::milliseconds(kSignInMs)));
    again.Signal(SIGTERM);
    EXPECT_EQ(again.Wait(kSignInMs), 0);
    EXPECT_EQ(SavedPhonesRows(), 0);
}

INSTANTIATE_TEST_SUITE_P(, ProgramIcqSaveBeforeAnEnd,
                         ::testing::Values(Ending::Close, Ending::Kill), [](const auto& info) {
                             return std::string(info.param == Ending::Close ? "Close" : "Kill");
                         });

}  // namespace
