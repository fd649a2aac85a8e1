#pragma once
// The whole program as main() puts it together: the main window on SDL's
// offscreen video, every real screen, the real OVTP and ICQ sessions against
// the fake servers on loopback, and the database file in a program folder of
// its own. Tests drive it as a person would (taps on what is shown, typed
// keys, ticks, loop turns) and read what the screen shows, what reached the
// servers and what the database file holds.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/CContactWidget.h"
#include "app/CStatusBar.h"
#include "foundation/AvatarPaths.h"
#include "icq/session/IcqProtocolFactory.h"
#include "imcore/ChatMessage.h"
#include "imcore/ProtocolFactory.h"
#include "ovtp/CVelotakConnectionThread.h"
#include "ovtp/OvtpProtocolFactory.h"
#include "screens/CHistoryWidget.h"
#include "screens/CMessageDlg.h"
#include "screens/COpenDialogs.h"
#include "screens/CScreenFactory.h"
#include "screens/ChatScreens.h"
#include "tests/app/MainWinFixture.h"
#include "tests/flows/WholeProgram.h"
#include "tests/peers/FakeOscarServer.h"
#include "tests/peers/FakeOvtpServer.h"
#include "tests/peers/OscarServerBodies.h"
#include "tests/peers/OvtpRequests.h"
#include "tests/peers/OvtpServerBodies.h"
#include "tests/support/OvtpLoopbackSession.h"
#include "ui/CMenuBar.h"
#include "ui/CRtfEdit.h"

namespace flows {

namespace ov = peers::ovtp;
namespace oscar = peers::oscar;

// The ICQ account the fake server knows, and its one listed contact.
inline constexpr char kIcqUin[] = "123456";
inline constexpr char kIcqPassword[] = "secret";
inline constexpr char kIcqBuddy[] = "200001";
inline constexpr char16_t kIcqBuddyName[] = u"Катя";
// The OVTP account; the server takes any login and sends its sample list.
inline constexpr char16_t kOvtpLogin[] = u"me@example.ru";
inline constexpr char16_t kOvtpBuddy[] = u"ivan@example.ru";

inline std::u16string Widen(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

inline bool Holds(const oscar::Bytes& haystack, const oscar::Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

class NetworkFlowTest : public MainWinTest {
protected:
    void SetUp() override {
        MainWinTest::SetUp();
        InstallProgramPieces();
        platform::SetConfigOverride(kAvatarUrlKey, "http://127.0.0.1:9/");

        ov::Scenario ovtp = ov::MakeScenario("contact-list");
        ovtp.requiredClient = ov::VelotakClientStrings();
        m_ovtp = std::make_unique<ov::FakeOvtpServer>(ovtp);
        ASSERT_TRUE(m_ovtp->Start());
        testsupport::PointRedirectAt(*m_ovtp);

        m_oscar = std::make_unique<oscar::FakeOscarServer>(IcqScenario());
        ASSERT_TRUE(m_oscar->Start());
        platform::SetConfigOverride("ICQ_LOGIN_SERVERS", m_oscar->LoginAddress());
    }
    void TearDown() override {
        MainWinTest::TearDown();
        RemoveProgramPieces();
        platform::ClearConfigOverride("ICQ_LOGIN_SERVERS");
        platform::ClearConfigOverride(kAvatarUrlKey);
        if (m_oscar) {
            for (const std::string& violation : m_oscar->Violations()) {
                ADD_FAILURE() << "OSCAR: " << violation;
            }
        }
        if (m_ovtp) {
            for (const std::string& violation : m_ovtp->Violations()) {
                ADD_FAILURE() << "OVTP: " << violation;
            }
        }
        m_oscar.reset();
        m_ovtp.reset();
    }

    // One group with one buddy, who comes online once the client is ready.
    static oscar::Scenario IcqScenario() {
        oscar::Scenario scenario;
        scenario.accounts[kIcqUin] = oscar::Account{kIcqPassword};
        scenario.roster.groups = {{1, "Друзья"}};
        oscar::Buddy buddy;
        buddy.uin = kIcqBuddy;
        buddy.nickname = "Катя";
        buddy.groupId = 1;
        buddy.itemId = 1;
        scenario.roster.buddies = {buddy};
        scenario.afterReady = {oscar::UserOnline(kIcqBuddy, 0)};
        return scenario;
    }

    int StoreIcqAccount(bool autoConnect) {
        LoginRecord record;
        record.protocol = kProtocolIcq;
        record.login = Widen(kIcqUin);
        record.password = Widen(kIcqPassword);
        record.fAutoConnect = autoConnect;
        record.fSavePassword = true;
        CHistoryStorage::GetInstance()->AddLogin(record);
        return record.id;
    }

    // --- what the screen shows ---------------------------------------------
    CStatusButton* StatusButton(int protocol) {
        return Find<CStatusButton>([&](CStatusButton& button) {
            return button.GetSession() != nullptr &&
                   button.GetSession()->GetProtocolType() == protocol;
        });
    }
    int ShownStatus(int protocol) {
        CStatusButton* button = StatusButton(protocol);
        return button != nullptr ? button->GetShownStatus() : -1;
    }
    CContactWidget* Row(const std::u16string& uid) { return Win().GetContactList()->FindRow(uid); }
    // The status line of a contact's row ("" without the row).
    std::u16string RowStatus(const std::u16string& uid) {
        CContactWidget* row = Row(uid);
        return row != nullptr ? Text(row->GetStatusLabel()->GetText()) : std::u16string(u"-");
    }
    bool RowOnline(const std::u16string& uid) { return RowStatus(uid).rfind(u"В сети", 0) == 0; }

    COpenDialogs& Chats() { return *static_cast<COpenDialogs*>(Win().GetOpenDialogs()); }
    CMessageDlg* ChatWith(const std::u16string& uid) { return ChatIn(Chats(), uid); }
    bool HasConversationWith(const std::u16string& uid) { return HasConversationIn(Chats(), uid); }

    // --- what a person does --------------------------------------------------
    // Taps the account's status-bar button, then the status in its list.
    void ChooseStatus(int protocol, const std::u16string& status) {
        TapAndSettle(StatusButton(protocol));
        CPopupMenu* list = Find<CPopupMenu>();
        ASSERT_NE(list, nullptr);
        CButton* item = Item(list, status);
        ASSERT_NE(item, nullptr);
        TapAndSettle(item);
    }
    void TapTab(const std::u16string& caption) { TapAndSettle(Button(caption, Win().GetTabBar())); }
    // A tap on the contact's row of the list opens its chat.
    CMessageDlg* OpenChatFromList(const std::u16string& uid) {
        TapTab(u"Контакты");
        CContactWidget* row = Row(uid);
        EXPECT_NE(row, nullptr);
        if (row == nullptr) {
            return nullptr;
        }
        TapAndSettle(row);
        return ChatWith(uid);
    }
    // The "Диалоги" tab, then the chat's row there.
    CMessageDlg* OpenChatFromDialogs(const std::u16string& uid) {
        TapTab(u"Диалоги");
        CContactWidget* row = Find<CContactWidget>(
            [&](CContactWidget& w) {
                return w.GetContact() != nullptr && w.GetContact()->uid == uid;
            },
            Win().GetOpenDialogs());
        EXPECT_NE(row, nullptr);
        if (row == nullptr) {
            return nullptr;
        }
        TapAndSettle(row);
        return ChatWith(uid);
    }
    // The chat's "Назад" puts it aside; the contacts tab comes up.
    void LeaveChat(CMessageDlg* chat) {
        ASSERT_NE(chat, nullptr);
        CButton* back = Item(chat->GetMenuStrip(), u"Назад");
        ASSERT_NE(back, nullptr);
        TapAndSettle(back);
        EXPECT_FALSE(chat->IsOnScreen());
        TapTab(u"Контакты");
    }
    // The chat's menu, as a tap on its header opens it.
    CPopupMenu* OpenChatMenu(CMessageDlg* chat) {
        TapAndSettle(chat->GetHeader());
        return Find<CPopupMenu>({}, chat);
    }
    // The chat's menu, "Дополнительно", then the entry.
    void ChooseInMoreMenu(CMessageDlg* chat, const std::u16string& entry) {
        CPopupMenu* menu = OpenChatMenu(chat);
        ASSERT_NE(menu, nullptr);
        TapAndSettle(Item(menu, u"Дополнительно"));
        CMenuBar* more =
            Find<CMenuBar>([](CMenuBar& m) { return m.GetParentMenu() != nullptr; }, chat);
        ASSERT_NE(more, nullptr);
        CButton* item = Item(more, entry);
        ASSERT_NE(item, nullptr);
        TapAndSettle(item);
    }
    void TypeInto(CMessageDlg* chat, const std::u16string& text) {
        TapOn(chat->GetInput());
        for (char16_t ch : text) {
            Win().DispatchKey(kKeyChar, ch);
            Turn();
        }
    }
    void Send(CMessageDlg* chat, const std::u16string& text) {
        ASSERT_NE(chat, nullptr);
        TypeInto(chat, text);
        CButton* send = Item(chat->GetMenuStrip(), u"Отправить");
        ASSERT_NE(send, nullptr);
        TapOn(send);
        Tick(20);
    }
    // The main menu's "Выход", then what the program's exit does: the
    // window goes and with it the sessions and the stores.
    void ExitByMenu() {
        CButton* menu = Item(Win().GetContactsPage()->GetMenuBar(), u"Меню");
        ASSERT_NE(menu, nullptr);
        TapAndSettle(menu);
        CMenuBar* main =
            Find<CMenuBar>([&](CMenuBar& bar) { return Item(&bar, u"Выход") != nullptr; });
        ASSERT_NE(main, nullptr);
        CButton* exit = Item(main, u"Выход");
        ASSERT_NE(exit, nullptr);
        TapOn(exit);
        Tick(5);
        EXPECT_TRUE(Win().IsDestroyed());
        m_win.reset();
    }

    // --- what reached the servers and the file ---------------------------------
    // Texts of the chat messages (not typing notices) the OVTP server got.
    std::vector<std::pair<std::u16string, std::u16string>> OvtpSentTexts() {
        std::vector<std::pair<std::u16string, std::u16string>> texts;
        for (const ov::ClientPacket& packet : m_ovtp->PacketsWithCode(ov::code::kChatMessage)) {
            ov::Decoded<ov::ChatRequest> request = ov::DecodeChatMessage(packet.body);
            if (request && (request->flags & ov::flag::kTyping) == 0) {
                texts.emplace_back(request->recipient, request->text);
            }
        }
        return texts;
    }
    std::vector<uint32_t> OvtpStatuses() {
        std::vector<uint32_t> statuses;
        for (const ov::ClientPacket& packet : m_ovtp->PacketsWithCode(ov::code::kOwnStatus)) {
            ov::Decoded<ov::StatusRequest> request = ov::DecodeOwnStatus(packet.body);
            if (request) {
                statuses.push_back(request->status);
            }
        }
        return statuses;
    }
    // TLV 6 of every status SNAC the ICQ service server saw, in order.
    std::vector<uint32_t> IcqStatuses() {
        std::vector<uint32_t> statuses;
        for (const auto& snac : m_oscar->SnacsOf(0x0001, 0x001E)) {
            std::vector<oscar::Tlv> tlvs;
            if (!oscar::ParseTlvs(snac.data, 0, tlvs) || oscar::FindTlv(tlvs, 6) == nullptr) {
                continue;
            }
            oscar::Reader reader(oscar::FindTlv(tlvs, 6)->value);
            uint32_t status = 0;
            reader.U32(status);
            statuses.push_back(status);
        }
        return statuses;
    }
    bool IcqMessageSent(const std::string& uin, const std::u16string& text) {
        for (const auto& snac : m_oscar->SnacsOf(0x0004, 0x0006)) {
            if (Holds(snac.data, oscar::ToBytes(uin)) && Holds(snac.data, oscar::Utf16Be(text))) {
                return true;
            }
        }
        return false;
    }
    // The service connection the ICQ client is on now.
    uint64_t IcqServiceConnection() {
        uint64_t id = 0;
        for (const oscar::ConnectionInfo& info : m_oscar->Connections()) {
            if (info.role == oscar::Server::Service && info.ready && !info.closed) {
                id = info.id;
            }
        }
        return id;
    }

    std::string DbFile() const { return (m_home->Path() / "data" / "vqz.dbs").string(); }
    // One text column of every row the query gives, read as another program
    // would: UTF-16LE blobs become text, numbers their decimal form.
    std::vector<std::u16string> DbColumn(const std::string& sql) const {
        std::vector<std::u16string> out;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(DbFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot open " << DbFile();
            sqlite3_close(db);
            return out;
        }
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
            sqlite3_close(db);
            return out;
        }
        while (sqlite3_step(statement) == SQLITE_ROW) {
            if (sqlite3_column_type(statement, 0) == SQLITE_BLOB) {
                const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement, 0));
                const int size = sqlite3_column_bytes(statement, 0);
                std::u16string text;
                for (int i = 0; i + 1 < size; i += 2) {
                    text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
                }
                out.push_back(text);
            } else {
                const auto* value = sqlite3_column_text(statement, 0);
                out.push_back(Widen(value != nullptr ? reinterpret_cast<const char*>(value) : ""));
            }
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return out;
    }

    std::unique_ptr<ov::FakeOvtpServer> m_ovtp;
    std::unique_ptr<oscar::FakeOscarServer> m_oscar;
};

}  // namespace flows
