#pragma once
// The whole program as a person meets it: the main window with the screens,
// the chats and both protocols installed as the program file installs them,
// the real OVTP session against the fake server, and the database file in a
// program folder of the test's own. Flows drive it only through what is on
// the screen (taps, typed text, keys, ticks, loop turns) and look at what the
// user sees, what reached the server and what the database file holds.
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/CAskDlg.h"
#include "app/CContactWidget.h"
#include "icq/session/IcqProtocolFactory.h"
#include "imcore/ChatMessage.h"
#include "imcore/ProtocolFactory.h"
#include "ovtp/OvtpProtocolFactory.h"
#include "screens/CHistoryWidget.h"
#include "screens/CMessageDlg.h"
#include "screens/COpenDialogs.h"
#include "screens/CScreenFactory.h"
#include "screens/ChatScreens.h"
#include "tests/app/MainWinFixture.h"
#include "tests/flows/WholeProgram.h"
#include "tests/peers/FakeOvtpServer.h"
#include "tests/peers/OvtpRequests.h"
#include "tests/peers/OvtpServerBodies.h"
#include "tests/support/OvtpLoopbackSession.h"
#include "ui/CCheckBoxWidget.h"
#include "ui/CMenuBar.h"
#include "ui/CResourceStrorage.h"
#include "ui/CRtfEdit.h"
#include "ui/CTabSelectBox.h"

namespace flows {

namespace ov = peers::ovtp;

// One row of the message history as the database file holds it.
struct StoredMessage {
    std::u16string from, to, text;
    int account = 0;
};

// Two groups of the user's and four contacts: two online, one away, one
// offline.
inline ov::ContactList SampleFlowList() {
    ov::ContactList list;
    list.groups = {{0, u"Друзья"}, {0, u"Работа"}};
    auto contact = [](uint32_t group, std::u16string address, std::u16string nick,
                      uint32_t status) {
        ov::ClContact c;
        c.groupId = group;
        c.address = std::move(address);
        c.nickname = std::move(nick);
        c.status = status;
        return c;
    };
    list.contacts = {
        contact(0, u"anna@example.ru", u"Анна", 1), contact(0, u"boris@example.ru", u"Борис", 1),
        contact(1, u"vera@example.ru", u"Вера", 2), contact(1, u"gleb@example.ru", u"Глеб", 0)};
    return list;
}

// The account me@velotak.ru with password "secret" and that list.
inline ov::Scenario FlowScenario() {
    ov::Scenario scenario;
    scenario.accounts["me@velotak.ru"] = ov::Account{"secret"};
    scenario.contactList = SampleFlowList();
    return scenario;
}

class FlowTest : public MainWinTest {
protected:
    // The skin pictures of the save and cancel buttons of the screens.
    static constexpr int kSaveImage = 44;
    static constexpr int kCancelImage = 42;

    void SetUp() override {
        MainWinTest::SetUp();
        InstallProgramPieces();
    }
    void TearDown() override {
        MainWinTest::TearDown();
        RemoveProgramPieces();
        m_server.reset();
    }

    // Starts the fake server with the scenario and points the redirect at it.
    void StartServer(ov::Scenario scenario) {
        scenario.requiredClient = ov::VelotakClientStrings();
        m_server = std::make_unique<ov::FakeOvtpServer>(std::move(scenario));
        ASSERT_TRUE(m_server->Start());
        testsupport::PointRedirectAt(*m_server);
    }

    // An earlier run's account, its password saved, signed in at the start;
    // returns once the server's list shows.
    void SignIn(ov::Scenario scenario = FlowScenario()) {
        StartServer(std::move(scenario));
        StoreAccount(u"me@velotak.ru", true, true);
        Start();
        ASSERT_TRUE(TurnUntil([&] { return Row(u"gleb@example.ru") != nullptr; }));
        Paint();
    }

    // --- input as the user gives it ----------------------------------------
    void Type(const std::u16string& text) {
        for (char16_t ch : text) {
            Win().DispatchKey(kKeyChar, ch);
            Turn();
        }
    }
    // Backspace as the platform gives it: the key, the control character
    // it types, the key's release.
    void PressBackspace(int count) {
        for (int i = 0; i < count; ++i) {
            Win().DispatchKey(kKeyDown, platform::VK_BACK);
            Win().DispatchKey(kKeyChar, u'\b');
            Win().DispatchKey(kKeyUp, platform::VK_BACK);
            Turn();
        }
    }
    // Taps a text box and types into it.
    void TypeInto(CRtfEdit* edit, const std::u16string& text) {
        Paint();
        TapOn(edit);
        Type(text);
    }
    // Taps what is on the screen now and lets slides and deferred actions end.
    void TapAndSettle(CWidget* widget) { MainWinTest::TapAndSettle(widget, 20); }
    // Taps the entry of a menu; a missing entry fails the test.
    void Choose(const CMenuBar* menu, const std::u16string& text) {
        CButton* item = Item(menu, text);
        ASSERT_NE(item, nullptr) << Utf8(text);
        TapAndSettle(item);
    }
    // The contacts tab's own bar: "Меню" and "Новый контакт".
    CMenuBar* ContactsMenu() { return Win().GetContactsPage()->GetMenuBar(); }
    // The tab button with this caption.
    CButton* TabButton(const std::u16string& caption) { return Button(caption, Win().GetTabBar()); }
    // A button that shows only its picture (save, cancel): found by the
    // skin image it shows.
    CButton* PictureButton(CWidget* screen, int image) {
        CBmp* picture = CResourceStrorage::GetInstance(nullptr)->GetImage(image);
        return Find<CButton>([&](CButton& b) { return b.m_normalImage == picture; }, screen);
    }
    // "Меню" → "Настройки" → the entry; the option screen that opened.
    template <class Screen>
    Screen* OpenOptions(const std::u16string& entry) {
        TapAndSettle(Item(ContactsMenu(), u"Меню"));
        Choose(FrontMenu(), u"Настройки");
        Choose(FrontMenu(), entry);
        return Find<Screen>();
    }
    CCheckBoxWidget* Check(const std::u16string& text, CWidget* from) {
        return Find<CCheckBoxWidget>(
            [&](CCheckBoxWidget& box) { return Text(box.GetText()) == text; }, from);
    }
    CTabSelectBox* ChoiceRow(const std::u16string& caption, CWidget* from) {
        return Find<CTabSelectBox>(
            [&](CTabSelectBox& row) { return Text(row.m_caption->GetText()) == caption; }, from);
    }
    // The question box in front, or null.
    CAskDlg* Box() { return Find<CAskDlg>(); }

    // --- what the user sees --------------------------------------------------
    CContactWidget* Row(const std::u16string& uid) { return Win().GetContactList()->FindRow(uid); }
    std::u16string StatusOf(const std::u16string& uid) {
        CContactWidget* row = Row(uid);
        return row != nullptr ? Text(row->GetStatusLabel()->GetText()) : u"(no row)";
    }
    COpenDialogs& Dialogs() { return *static_cast<COpenDialogs*>(Win().GetOpenDialogs()); }
    CMessageDlg* ChatWith(const std::u16string& uid) { return ChatIn(Dialogs(), uid); }
    // The chat on screen (not parked), or null.
    CMessageDlg* ShownChat() {
        for (CMessageDlg* chat : Dialogs().GetChats()) {
            if (chat->GetX() > CWidget::kParkedX / 2) {
                return chat;
            }
        }
        return nullptr;
    }
    std::u16string Badge() { return Text(Win().GetShield()->GetCaption()); }

    // --- what reached the server ---------------------------------------------
    // The texts (not typing notices) the client sent to a recipient.
    std::vector<std::u16string> SentTo(const std::u16string& recipient) {
        std::vector<std::u16string> texts;
        for (const ov::ClientPacket& packet : m_server->PacketsWithCode(ov::code::kChatMessage)) {
            const ov::Decoded<ov::ChatRequest> request = ov::DecodeChatMessage(packet.body);
            if (request && (request->flags & ov::flag::kTyping) == 0 &&
                request->recipient == recipient) {
                texts.push_back(request->text);
            }
        }
        return texts;
    }
    // A plain message from the server to the logged-in account.
    bool SendFrom(const std::u16string& sender, const std::u16string& text) {
        return m_server->Send(ov::code::kIncomingMessage,
                              ov::BuildIncomingMessage(ov::PlainMessage(++m_nextId, sender, text)));
    }

    // --- what the database file holds -----------------------------------------
    std::string DatabaseFile() const { return (m_home->Path() / "data" / "vqz.dbs").string(); }
    // Every stored message, read on a connection of the test's own.
    std::vector<StoredMessage> StoredMessages() const {
        std::vector<StoredMessage> rows;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(DatabaseFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
            SQLITE_OK) {
            ADD_FAILURE() << "cannot open " << DatabaseFile();
            sqlite3_close(db);
            return rows;
        }
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(
                db, "SELECT message_from, message_to, message, account FROM TbHistoryMsg", -1,
                &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                rows.push_back({Column(statement, 0), Column(statement, 1), Column(statement, 2),
                                sqlite3_column_int(statement, 3)});
            }
        } else {
            ADD_FAILURE() << sqlite3_errmsg(db);
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return rows;
    }
    // One column of the settings row, as a number.
    int64_t StoredSetting(const std::string& column) const {
        int64_t value = -1;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(DatabaseFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK) {
            sqlite3_busy_timeout(db, 2000);
            sqlite3_stmt* statement = nullptr;
            const std::string sql = "SELECT " + column + " FROM TbSettings";
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW) {
                value = sqlite3_column_int64(statement, 0);
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return value;
    }
    // Whether the text is anywhere in the database file or its write-ahead
    // log, as UTF-16 or as 8-bit bytes.
    bool FileHolds(const std::u16string& text) const {
        std::string bytes;
        for (const std::string& path : {DatabaseFile(), DatabaseFile() + "-wal"}) {
            std::ifstream in(path, std::ios::binary);
            bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::string wide, narrow;
        for (char16_t c : text) {
            wide.push_back(static_cast<char>(c & 0xFF));
            wide.push_back(static_cast<char>(c >> 8));
            narrow.push_back(static_cast<char>(c));
        }
        return bytes.find(wide) != std::string::npos || bytes.find(narrow) != std::string::npos;
    }
    // Stored messages from or to this contact.
    std::vector<std::u16string> StoredWith(const std::u16string& uid) const {
        std::vector<std::u16string> texts;
        for (const StoredMessage& row : StoredMessages()) {
            if (row.from == uid || row.to == uid) {
                texts.push_back(row.text);
            }
        }
        return texts;
    }

    static std::string Utf8(const std::u16string& text) {
        std::string out;
        for (char16_t c : text) {
            if (c < 0x80) {
                out.push_back(static_cast<char>(c));
            } else if (c < 0x800) {
                out.push_back(static_cast<char>(0xC0 | (c >> 6)));
                out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            } else {
                out.push_back(static_cast<char>(0xE0 | (c >> 12)));
                out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
        }
        return out;
    }

    std::unique_ptr<ov::FakeOvtpServer> m_server;

private:
    // A UTF-16LE text column.
    static std::u16string Column(sqlite3_stmt* statement, int index) {
        const auto* bytes =
            static_cast<const unsigned char*>(sqlite3_column_blob(statement, index));
        const int size = sqlite3_column_bytes(statement, index);
        std::u16string text;
        for (int i = 0; bytes != nullptr && i + 1 < size; i += 2) {
            text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
        }
        return text;
    }

    uint32_t m_nextId = 100;
};

}  // namespace flows
