// Phone numbers of ICQ contacts typed into one field of "Телефоны" alone,
// the others left empty, on the real program against the fake OSCAR server:
// each reaches the server in the item text of its place in the phone text,
// and after the next start the editor shows it in that place.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/IcqPhoneEditor.h"
#include "tests/e2e/ProgramIcqAccount.h"
#include "tests/e2e/ProgramIcqFixture.h"
#include "tests/e2e/ProgramProcess.h"
#include "tests/e2e/ProgramScript.h"
#include "tests/peers/FakeOscarServer.h"
#include "tests/support/Snapshot.h"

namespace {

namespace fs = std::filesystem;
namespace peer = peers::oscar;
using namespace std::chrono_literals;
using programrun::kSignedInGreen;
using programrun::Picture;
using programrun::Point;
using programrun::Program;
using programrun::ReadPpm;
using programrun::Script;

constexpr char kAccount[] = "111111";

using namespace programrun::phoneeditor;

// Places and colours of the 240 x 320 screen, measured on the program's own
// dumps.
constexpr Point kChatBack{180, 308};
constexpr Point kSecondAvatar{30, 160};  // the list is back
constexpr uint32_t kAvatarGrey = 0xA6A9AC;
// The editor's three fields with their captions, from the first caption to
// the last field's lower edge.
constexpr int kFieldsTop = 30;
constexpr int kFieldsHeight = 125;

constexpr int kSignInMs = 60000;
constexpr int kScreenMs = 10000;

// One contact per field: its number typed into that field alone, and the
// item text (TLV) of the server's list that keeps it.
struct PhoneCase {
    const char* name;
    std::string uin;
    Point row;  // the contact's row in the list
    size_t field;
    std::string typed;
    uint16_t tlv;
    std::string kept;
};

const PhoneCase kCases[] = {
    {"main", "100001", {120, 82}, 0, "79161234567", 0x013A, "+7 9161234567 SMS"},
    {"first_extra", "100002", {120, 134}, 1, "79031234567", 0x0138, "+7 9031234567"},
    // The phone screen writes a number typed only into the third field as
    // the second piece of its text (",456"), as it writes every list: it is
    // kept, as the second number.
    {"second_extra", "100003", {120, 186}, 2, "380441234567", 0x0138, "+380 441234567"},
};

::testing::AssertionResult FieldsMatchGolden(const std::string& name, const fs::path& dump) {
    const Picture shown = ReadPpm(dump);
    if (shown.width != 240 || shown.height != 320) {
        return ::testing::AssertionFailure() << dump << " is no 240x320 picture";
    }
    const std::vector<uint8_t> bgr = shown.Bgr();
    const int stride = shown.width * 3;
    return testsupport::MatchesGolden(
        "e2e", name, {shown.width, kFieldsHeight, 24, stride, bgr.data() + kFieldsTop * stride});
}

class ProgramIcqPhones : public programrun::ProgramIcqTest {
protected:
    void SetUp() override {
        StartServer(programrun::OneAccountListing({{"100001", "Анна", 1, 101, false, {}},
                                                   {"100002", "Борис", 1, 102, false, {}},
                                                   {"100003", "Вера", 1, 103, false, {}}}));
    }

    static Script& OpenEditor(Script& script, const PhoneCase& c) {
        return Open(script, c.row, kScreenMs);
    }
    // From the editor, through its chat, back to the list.
    static Script& Leave(Script& script, Point button) {
        WaitForScreen(script.Tap(button), kChatMenuDot, kDotWhite, kScreenMs);
        return WaitForScreen(script.Tap(kChatBack), kSecondAvatar, kAvatarGrey, kScreenMs);
    }

    // The text the server's list keeps for uin in the item text tlv; none
    // when the item has no such text.
    std::optional<std::string> Kept(const std::string& uin, uint16_t tlv) {
        const std::optional<peer::Roster> list = m_server->ListOf(kAccount);
        if (!list) {
            return std::nullopt;
        }
        for (const peer::Buddy& buddy : list->buddies) {
            if (buddy.uin != uin) {
                continue;
            }
            for (const peer::Tlv& t : buddy.extraTlvs) {
                if (t.type == tlv && !t.value.empty()) {
                    return std::string(t.value.begin(), t.value.end());
                }
            }
        }
        return std::nullopt;
    }
    // What the server's list keeps of the cases, for a failure's message.
    std::string Shown() {
        std::string shown;
        for (const PhoneCase& c : kCases) {
            for (uint16_t tlv : {0x013A, 0x0138, 0x0158}) {
                shown += c.uin + " " + std::to_string(tlv) + ": " + Kept(c.uin, tlv).value_or("-") +
                         "\n";
            }
        }
        return shown;
    }
    bool AllKept() {
        for (const PhoneCase& c : kCases) {
            if (Kept(c.uin, c.tlv) != c.kept) {
                return false;
            }
        }
        return true;
    }
};

TEST_F(ProgramIcqPhones, ANumberTypedIntoOneFieldAloneIsKeptInThatField) {
    Script first(m_folder);
    first.WaitForColour(kAccountButton, kSignedInGreen, kSignInMs)
        .WaitForColour(kSecondAvatar, kAvatarGrey, kSignInMs);
    for (const PhoneCase& c : kCases) {
        OpenEditor(first, c).Tap(kFields[c.field]).Type(c.typed);
        Leave(first, kSavePhones);
    }
    // Ended by the test once the server has every number.
    first.Wait(600000);
    Program saving = Start(first.Finish("save.txt"));
    ASSERT_TRUE(m_server->WaitUntil([&] { return AllKept(); }, std::chrono::milliseconds(60000)))
        << Shown();
    saving.Signal(SIGTERM);
    EXPECT_EQ(saving.Wait(60000), 0);
    for (const PhoneCase& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Kept(c.uin, c.tlv), c.kept);
        for (uint16_t other : {0x013A, 0x0138, 0x0158}) {
            if (other != c.tlv) {
                EXPECT_EQ(Kept(c.uin, other), std::nullopt) << std::hex << other;
            }
        }
    }

    Script second(m_folder);
    second.WaitForColour(kAccountButton, kSignedInGreen, kSignInMs)
        .WaitForColour(kSecondAvatar, kAvatarGrey, kSignInMs);
    std::vector<fs::path> editors;
    for (const PhoneCase& c : kCases) {
        OpenEditor(second, c);
        editors.push_back(second.Dump(std::string("phones_") + c.name));
        Leave(second, kCancelPhones);
    }
    Program reading = Start(second.Finish("read.txt"));
    EXPECT_EQ(reading.Wait(120000), 0);
    for (size_t i = 0; i < std::size(kCases); ++i) {
        SCOPED_TRACE(kCases[i].name);
        EXPECT_TRUE(FieldsMatchGolden(std::string("icq_phones_") + kCases[i].name, editors[i]));
    }
}

}  // namespace
