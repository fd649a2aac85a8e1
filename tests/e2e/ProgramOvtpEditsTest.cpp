// Contact edits made while the link to the OVTP server is cut, played on
// the real program as the user met them: the phone numbers of one contact
// saved and another contact deleted, both looking done; then the program
// closed, or killed, the link back and a new start. The server gets each
// change once, and the screens show both from that start on.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "imcore/ImRecords.h"
#include "imcore/ProtocolFactory.h"
#include "imcore/storage/CHistoryStorage.h"
#include "platform/Config.h"
#include "tests/e2e/ProgramOvtpFixture.h"
#include "tests/e2e/ProgramProcess.h"
#include "tests/e2e/ProgramScript.h"
#include "tests/e2e/StoredAccount.h"
#include "tests/peers/FakeOvtpServer.h"
#include "tests/peers/OvtpRequests.h"
#include "tests/peers/OvtpServerBodies.h"
#include "tests/support/Snapshot.h"

namespace {

namespace fs = std::filesystem;
namespace ov = peers::ovtp;
using namespace std::chrono_literals;
using programrun::Picture;
using programrun::Point;
using programrun::Program;
using programrun::ProgramFolder;
using programrun::ReadPpm;
using programrun::Script;
using programrun::StoredDatabase;

const std::u16string kLogin = u"me@velotak.ru";

// Places and colours of the 240 x 320 screen, measured on the program's own
// dumps.
constexpr Point kFirstRowDot{61, 68};    // the status of the list's first row
constexpr Point kSecondRowDot{61, 120};  // and of its second
constexpr uint32_t kOnlineGreen = 0x2FB344;
constexpr uint32_t kOfflineCross = 0xFFFFFF;
constexpr Point kAnnaRow{120, 82};
constexpr Point kBorisRow{120, 134};
constexpr Point kChatHeader{120, 20};
constexpr Point kMore{80, 202};  // "Дополнительно" of the chat's menu
constexpr Point kEditPhones{120, 32};
constexpr Point kDeleteContact{120, 224};
constexpr Point kYes{59, 274};
constexpr Point kMainNumber{120, 60};
constexpr Point kSavePhones{60, 292};
constexpr Point kChatBack{180, 308};

// Room for the sanitizer build on a busy machine.
constexpr int kSignInMs = 30000;
constexpr int kScreenMs = 600;

const std::string kNumber = "79161234567";

// Анна, Борис and Вера in "Друзья", all online.
ov::ContactList Friends() {
    ov::ContactList list;
    list.groups = {{0, u"Друзья"}};
    auto contact = [](std::u16string address, std::u16string nickname) {
        ov::ClContact c;
        c.address = std::move(address);
        c.nickname = std::move(nickname);
        c.status = 1;
        return c;
    };
    list.contacts = {contact(u"anna@example.ru", u"Анна"), contact(u"boris@example.ru", u"Борис"),
                     contact(u"vera@example.ru", u"Вера")};
    return list;
}

::testing::AssertionResult MatchesGolden(const std::string& name, const fs::path& dump) {
    const Picture shown = ReadPpm(dump);
    if (shown.width != 240 || shown.height != 320) {
        return ::testing::AssertionFailure() << dump << " is no 240x320 picture";
    }
    const std::vector<uint8_t> bgr = shown.Bgr();
    return testsupport::MatchesGolden("e2e", name,
                                      {shown.width, shown.height, 24, shown.width * 3, bgr.data()});
}

// How the first run ends once the edits look done.
enum class End { Close, Kill };

class ProgramOvtpEdits : public programrun::ProgramOvtpTest,
                         public ::testing::WithParamInterface<End> {
protected:
    void SetUp() override {
        ov::Scenario scenario;
        scenario.contactList = Friends();
        scenario.keepLists = true;
        // Each start of the program counts its packets afresh.
        scenario.sequenceAcrossLogins = false;
        scenario.onPacket = [this](ov::Connection& c, const ov::ClientPacket& p) {
            OnPacket(c, p);
        };
        StartServer(std::move(scenario), kLogin);
    }

    // From the sign-in on, nothing the program sends reaches the server,
    // and the program does not know: its connection stays up.
    void CutTheLinkAtSignIn(bool cut) {
        m_server->UpdateScenario([cut](ov::Scenario& s) {
            s.onLoginAccepted = nullptr;
            if (cut) {
                s.onLoginAccepted = [](ov::Connection& c) { c.Stall(true); };
            }
        });
    }

    // Once the server has taken both changes (and answered them) and the
    // program has shown its list, Вера goes offline: the program has read
    // the answers when her row shows it. Whichever of the two comes last
    // sends it, the server's thread after its answers or the test's.
    void OnPacket(ov::Connection& c, const ov::ClientPacket& p) {
        if (p.header.code != ov::code::kModifyContact || Taken("anna@example.ru").size() != 1 ||
            Taken("boris@example.ru").size() != 1) {
            return;
        }
        std::lock_guard<std::mutex> guard(m_fenceLock);
        m_answered = &c;
        SendFenceWhenDue();
    }
    void OnListShown() {
        std::lock_guard<std::mutex> guard(m_fenceLock);
        m_listShown = true;
        SendFenceWhenDue();
    }
    void SendFenceWhenDue() {
        if (m_answered == nullptr || !m_listShown || m_fenceSent) {
            return;
        }
        m_fenceSent = true;
        ov::StatusChange offline;
        offline.status = 0;
        offline.address = u"vera@example.ru";
        m_answered->Send(ov::code::kStatusChange, ov::BuildStatusChange(offline));
    }

    // The changes of the address the server took, on any connection.
    std::vector<ov::ModifyContactRequest> Taken(const std::string& address) const {
        std::vector<ov::ModifyContactRequest> taken;
        for (const ov::ClientPacket& packet : m_server->PacketsWithCode(ov::code::kModifyContact)) {
            const ov::Decoded<ov::ModifyContactRequest> change =
                ov::DecodeModifyContact(packet.body);
            EXPECT_TRUE(change) << change.error;
            if (change && change->address == address) {
                taken.push_back(*change);
            }
        }
        return taken;
    }
    std::optional<ov::ClContact> ServerRecord(const std::u16string& address) const {
        const std::optional<ov::ContactList> list = m_server->ListOf("me@velotak.ru");
        if (list) {
            for (const ov::ClContact& record : list->contacts) {
                if (record.address == address) {
                    return record;
                }
            }
        }
        return std::nullopt;
    }
    std::string WaitingRows() {
        StoredDatabase db(m_folder.Path() / "data" / "vqz.dbs");
        return db.Value("SELECT count(*) FROM TbWaiting");
    }

    static std::string DumpedLine(const fs::path& dump) { return "dumped " + dump.string(); }
    static Script& OpenMoreMenu(Script& script, Point row) {
        script.Tap(row).Wait(kScreenMs).Tap(kChatHeader).Wait(kScreenMs);
        return script.Tap(kMore).Wait(kScreenMs);
    }

    std::mutex m_fenceLock;
    ov::Connection* m_answered = nullptr;  // the connection the answers went on
    bool m_listShown = false;
    bool m_fenceSent = false;
};

// About 20 s: two starts of the program, each with the fixed waits of its
// script, sized for a sanitizer build on a busy machine.
TEST_P(ProgramOvtpEdits, EditsMadeWhileTheLinkIsCutReachTheServerOnceAfterTheNextStart) {
    CutTheLinkAtSignIn(true);
    Script first(m_folder);
    first.WaitForColour(kFirstRowDot, kOnlineGreen, kSignInMs);
    OpenMoreMenu(first, kAnnaRow).Tap(kEditPhones).Wait(kScreenMs);
    first.Tap(kMainNumber).Wait(300).Type(kNumber).Wait(300);
    first.Tap(kSavePhones).Wait(kScreenMs).Tap(kChatBack).Wait(kScreenMs);
    OpenMoreMenu(first, kBorisRow).Tap(kDeleteContact).Wait(kScreenMs);
    first.Tap(kYes).Wait(kScreenMs);
    const fs::path edited = first.Dump("edited");
    if (GetParam() == End::Kill) {
        first.Wait(120000);
    }
    {
        Program program = Start(first.Finish("first.txt"));
        if (GetParam() == End::Close) {
            EXPECT_EQ(program.Wait(120000), 0);
        } else {
            ASSERT_TRUE(program.WaitForLine(DumpedLine(edited), 120000));
            program.Signal(SIGKILL);
            program.Wait(30000);
        }
    }
    EXPECT_TRUE(MatchesGolden("ovtp_edits_done", edited));
    EXPECT_TRUE(Taken("anna@example.ru").empty());
    EXPECT_TRUE(Taken("boris@example.ru").empty());

    CutTheLinkAtSignIn(false);
    Script second(m_folder);
    second.WaitForColour(kFirstRowDot, kOnlineGreen, kSignInMs);
    const fs::path list = second.Dump("list");
    // Вера, second once Борис is gone, goes offline after the answers.
    second.WaitForColour(kSecondRowDot, kOfflineCross, kSignInMs);
    OpenMoreMenu(second, kAnnaRow).Tap(kEditPhones).Wait(kScreenMs);
    const fs::path phones = second.Dump("phones");
    {
        Program program = Start(second.Finish("second.txt"));
        ASSERT_TRUE(program.WaitForLine(DumpedLine(list), 120000));
        OnListShown();
        EXPECT_EQ(program.Wait(120000), 0);
    }

    EXPECT_TRUE(MatchesGolden("ovtp_edits_done", list));
    EXPECT_TRUE(MatchesGolden("ovtp_edits_phones", phones));
    const std::vector<ov::ModifyContactRequest> anna = Taken("anna@example.ru");
    ASSERT_EQ(anna.size(), 1u);
    EXPECT_EQ(anna[0].phones, kNumber);
    const std::vector<ov::ModifyContactRequest> boris = Taken("boris@example.ru");
    ASSERT_EQ(boris.size(), 1u);
    EXPECT_EQ(boris[0].flags & ov::contact_flag::kRemoved, ov::contact_flag::kRemoved);
    const std::optional<ov::ClContact> annaHeld = ServerRecord(u"anna@example.ru");
    ASSERT_TRUE(annaHeld.has_value());
    EXPECT_EQ(annaHeld->phones, u"79161234567");
    const std::optional<ov::ClContact> borisHeld = ServerRecord(u"boris@example.ru");
    ASSERT_TRUE(borisHeld.has_value());
    EXPECT_NE(borisHeld->flags & ov::contact_flag::kRemoved, 0u);
    EXPECT_EQ(WaitingRows(), "0");
}

INSTANTIATE_TEST_SUITE_P(, ProgramOvtpEdits, ::testing::Values(End::Close, End::Kill),
                         [](const ::testing::TestParamInfo<End>& info) {
                             return info.param == End::Close ? std::string("Closed")
                                                             : std::string("Killed");
                         });

}  // namespace
