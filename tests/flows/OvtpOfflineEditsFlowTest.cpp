// Edits of the OVTP list made while the account is not logged in, or while
// the link is cut without the program knowing, wait in the session and in
// the database until the server answers them, and go out after the next
// login, also after a close; the list the server sends at that login was
// made before it read them. The fake server keeps the account's list, so
// what it holds afterwards is what it got.
#include "app/CAskDlg.h"
#include "app/CEditUserPhoneDlg.h"
#include "tests/flows/NetworkFlowFixture.h"

namespace flows {
namespace {

using namespace std::chrono_literals;

class OvtpOfflineEdits : public NetworkFlowTest {
protected:
    void SetUp() override {
        NetworkFlowTest::SetUp();
        m_ovtp->UpdateScenario([](ov::Scenario& s) { s.keepLists = true; });
    }

    // Signed in, the list shown; returns the session. The account is stored
    // offline so that its thread starts only after the timings are set:
    // the thread reads them from its first step on.
    CVelotakConnectionThread* SignIn() {
        m_account = StoreAccount(kOvtpLogin, false, true);
        return SignInStored();
    }
    // The same with the account an earlier start stored.
    CVelotakConnectionThread* SignInStored() {
        Start();
        auto* session = dynamic_cast<CVelotakConnectionThread*>(
            CAccounts::GetInstance()->FindSession(m_account));
        EXPECT_NE(session, nullptr);
        if (session == nullptr) {
            return nullptr;
        }
        // Loopback needs no five-second pause between attempts.
        session->SetTimings(testsupport::LoopbackTimings());
        ChooseStatus(kProtocolOvtp, u"В сети");
        EXPECT_TRUE(TurnUntil(
            [&] { return ShownStatus(kProtocolOvtp) == ImStatusOnline && RowOnline(kOvtpBuddy); }));
        return session;
    }

    CButton* SaveButton(CEditUserPhoneDlg* editor) {
        return Find<CButton>(
            [&](CButton& b) {
                return b.GetX() < editor->GetWidth() / 2 && b.GetY() > editor->GetHeight() / 2 &&
                       b.GetWidth() > b.GetHeight() * 2;
            },
            editor);
    }

    // The changes of this address the server got on a connection.
    std::vector<ov::ModifyContactRequest> ChangesOf(const std::string& address,
                                                    uint64_t connection) {
        std::vector<ov::ModifyContactRequest> changes;
        for (const ov::ClientPacket& packet : m_ovtp->PacketsWithCode(ov::code::kModifyContact)) {
            const ov::Decoded<ov::ModifyContactRequest> change =
                ov::DecodeModifyContact(packet.body);
            EXPECT_TRUE(change) << change.error;
            if (change && change->address == address && packet.connection == connection) {
                changes.push_back(*change);
            }
        }
        return changes;
    }
    // The record the server keeps for the address, or null.
    std::optional<ov::ClContact> ServerRecord(const std::u16string& address) {
        const std::optional<ov::ContactList> list = m_ovtp->ListOf("me@example.ru");
        if (list) {
            for (const ov::ClContact& record : list->contacts) {
                if (record.address == address) {
                    return record;
                }
            }
        }
        return std::nullopt;
    }
    std::u16string PhonesOf(const std::u16string& uid) {
        CContact* contact = Row(uid) != nullptr ? Row(uid)->GetContact() : nullptr;
        if (contact == nullptr) {
            return u"(no row)";
        }
        ZENTO_CAutoCriticalSection guard(&contact->lock);
        return contact->phones;
    }
    // Once the next login after first has sent its change of the address:
    // a message the server sends after it shows, so that whatever the
    // server sent at that login has been taken in. The new connection.
    std::shared_ptr<ov::Connection> LoggedInAgainWithChangeOf(
        const std::shared_ptr<ov::Connection>& first, const std::string& address) {
        std::shared_ptr<ov::Connection> next;
        const bool changed = TurnUntil([&] {
            next = m_ovtp->Latest();
            return next != first && next != nullptr && next->loggedIn() &&
                   !ChangesOf(address, next->id()).empty();
        });
        EXPECT_TRUE(changed);
        if (!changed) {
            return nullptr;
        }
        const std::u16string fence = u"Я снова тут";
        EXPECT_TRUE(next->Send(ov::code::kIncomingMessage,
                               ov::BuildIncomingMessage(ov::PlainMessage(77, kAnna, fence))));
        EXPECT_TRUE(TurnUntil([&] { return Shows(ChatWith(kAnna), fence); }));
        return next;
    }

    // From each sign-in on, while cut, nothing the program sends reaches the
    // server, and the program does not know: the connection stays up.
    void CutTheLinkAtSignIn(bool cut) {
        m_ovtp->UpdateScenario([cut](ov::Scenario& s) {
            s.onLoginAccepted = nullptr;
            if (cut) {
                s.onLoginAccepted = [](ov::Connection& c) { c.Stall(true); };
            }
        });
    }
    // The changes of this address the server took, on any connection.
    size_t ChangesTaken(const std::string& address) {
        size_t taken = 0;
        for (const ov::ClientPacket& packet : m_ovtp->PacketsWithCode(ov::code::kModifyContact)) {
            const ov::Decoded<ov::ModifyContactRequest> change =
                ov::DecodeModifyContact(packet.body);
            taken += change && change->address == address ? 1 : 0;
        }
        return taken;
    }
    std::vector<std::u16string> WaitingRows() {
        return DbColumn("SELECT uid FROM TbWaiting ORDER BY id");
    }
    std::vector<std::u16string> EditorNumbers(CMessageDlg* chat) {
        std::vector<std::u16string> numbers;
        ChooseInMoreMenu(chat, u"Редактировать телефоны...");
        auto* editor = Find<CEditUserPhoneDlg>();
        EXPECT_NE(editor, nullptr);
        if (editor != nullptr) {
            for (int i = 0; i < 2; ++i) {
                numbers.push_back(editor->GetInputs()[i]->GetText().ToStdString());
            }
        }
        return numbers;
    }

    static constexpr char16_t kAnna[] = u"anna@example.ru";
    int m_account = 0;
};

// "Отключен", the contact deleted from its chat, then "В сети": the list
// the server sends at the login still holds the contact, and so does the
// presence it sends right after; the contact must not come back.
TEST_F(OvtpOfflineEdits, AContactDeletedOfflineStaysDeletedAfterTheNextLogin) {
    ASSERT_NE(SignIn(), nullptr);
    const auto first = m_ovtp->WaitForLogin("me@example.ru", 5s);
    ASSERT_NE(first, nullptr);

    ChooseStatus(kProtocolOvtp, u"Отключен");
    ASSERT_TRUE(TurnUntil([&] { return ShownStatus(kProtocolOvtp) == ImStatusOffline; }));
    ASSERT_TRUE(m_ovtp->WaitForClose(*first, 5s));

    CMessageDlg* chat = OpenChatFromList(kOvtpBuddy);
    ASSERT_NE(chat, nullptr);
    ASSERT_NO_FATAL_FAILURE(ChooseInMoreMenu(chat, u"Удалить контакт"));
    ASSERT_NE(Find<CAskDlg>(), nullptr);
    TapAndSettle(Button(u"Да", Find<CAskDlg>()));
    ASSERT_TRUE(TurnUntil([&] { return Row(kOvtpBuddy) == nullptr; }));
    EXPECT_EQ(ChatWith(kOvtpBuddy), nullptr);

    TapTab(u"Контакты");
    ChooseStatus(kProtocolOvtp, u"В сети");
    const auto second = LoggedInAgainWithChangeOf(first, "ivan@example.ru");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Row(kOvtpBuddy), nullptr);
    EXPECT_EQ(ChatWith(kOvtpBuddy), nullptr);
    const std::vector<ov::ModifyContactRequest> changes =
        ChangesOf("ivan@example.ru", second->id());
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].flags & (ov::contact_flag::kRemoved | ov::contact_flag::kFlag20),
              ov::contact_flag::kRemoved);
    const std::optional<ov::ClContact> held = ServerRecord(kOvtpBuddy);
    ASSERT_TRUE(held.has_value());
    EXPECT_NE(held->flags & ov::contact_flag::kRemoved, 0u);
}

// The phone editor open when the connection goes: the numbers saved before
// the session is logged in again stay through the list of that login.
TEST_F(OvtpOfflineEdits, PhonesSavedOfflineStayAfterTheNextLogin) {
    CVelotakConnectionThread* session = SignIn();
    ASSERT_NE(session, nullptr);
    const auto first = m_ovtp->WaitForLogin("me@example.ru", 5s);
    ASSERT_NE(first, nullptr);
    CMessageDlg* chat = OpenChatFromList(kOvtpBuddy);
    ASSERT_NE(chat, nullptr);
    ASSERT_NO_FATAL_FAILURE(ChooseInMoreMenu(chat, u"Редактировать телефоны..."));
    auto* editor = Find<CEditUserPhoneDlg>();
    ASSERT_NE(editor, nullptr);
    editor->GetInputs()[0]->SetText(u"79161234567");
    editor->GetInputs()[1]->SetText(u"380441234567");

    // The server drops the connection and holds the next one unanswered.
    m_ovtp->UpdateScenario([](ov::Scenario& s) { s.stallNewConnections = true; });
    first->Close();
    ASSERT_TRUE(TurnUntil([&] {
        const auto latest = m_ovtp->Latest();
        return latest != first && latest != nullptr && !session->LoginAccepted();
    }));
    TapAndSettle(SaveButton(editor));
    EXPECT_EQ(Find<CEditUserPhoneDlg>(), nullptr);

    m_ovtp->UpdateScenario([](ov::Scenario& s) { s.stallNewConnections = false; });
    m_ovtp->Latest()->Stall(false);
    const auto second = LoggedInAgainWithChangeOf(first, "ivan@example.ru");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(PhonesOf(kOvtpBuddy), u"79161234567,380441234567");
    const std::vector<ov::ModifyContactRequest> changes =
        ChangesOf("ivan@example.ru", second->id());
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].phones, "79161234567,380441234567");
    const std::optional<ov::ClContact> held = ServerRecord(kOvtpBuddy);
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->phones, u"79161234567,380441234567");

    // The editor shows them again.
    ASSERT_NO_FATAL_FAILURE(ChooseInMoreMenu(chat, u"Редактировать телефоны..."));
    editor = Find<CEditUserPhoneDlg>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetInputs()[0]->GetText().ToStdString(), u"79161234567");
    EXPECT_EQ(editor->GetInputs()[1]->GetText().ToStdString(), u"380441234567");
}

// Numbers saved and a contact deleted while the link is cut, as the user
// met it: both look done, and the program is closed. A start while the
// link is still cut shows both and keeps them waiting; the start after the
// link is back sends each once, and the screens show them throughout.
TEST_F(OvtpOfflineEdits, EditsMadeWhileTheLinkIsCutSurviveAClose) {
    // Each start counts its packets afresh.
    m_ovtp->UpdateScenario([](ov::Scenario& s) { s.sequenceAcrossLogins = false; });
    CutTheLinkAtSignIn(true);
    ASSERT_NE(SignIn(), nullptr);
    CMessageDlg* chat = OpenChatFromList(kOvtpBuddy);
    ASSERT_NE(chat, nullptr);
    ASSERT_NO_FATAL_FAILURE(ChooseInMoreMenu(chat, u"Редактировать телефоны..."));
    auto* editor = Find<CEditUserPhoneDlg>();
    ASSERT_NE(editor, nullptr);
    editor->GetInputs()[0]->SetText(u"79161234567");
    editor->GetInputs()[1]->SetText(u"380441234567");
    TapAndSettle(SaveButton(editor));
    ASSERT_EQ(Find<CEditUserPhoneDlg>(), nullptr);
    LeaveChat(chat);
    chat = OpenChatFromList(kAnna);
    ASSERT_NE(chat, nullptr);
    ASSERT_NO_FATAL_FAILURE(ChooseInMoreMenu(chat, u"Удалить контакт"));
    TapAndSettle(Button(u"Да", Find<CAskDlg>()));
    ASSERT_TRUE(TurnUntil([&] { return Row(kAnna) == nullptr; }));
    EXPECT_EQ(WaitingRows(), (std::vector<std::u16string>{kOvtpBuddy, kAnna}));
    ExitByMenu();

    const std::vector<std::u16string> saved = {u"79161234567", u"380441234567"};
    for (const bool cut : {true, false}) {
        SCOPED_TRACE(cut ? "the link still cut" : "the link back");
        CutTheLinkAtSignIn(cut);
        ASSERT_NE(SignInStored(), nullptr);
        // The list of this sign-in holds both contacts as they were.
        EXPECT_EQ(Row(kAnna), nullptr);
        EXPECT_EQ(PhonesOf(kOvtpBuddy), u"79161234567,380441234567");
        if (cut) {
            EXPECT_EQ(WaitingRows(), (std::vector<std::u16string>{kOvtpBuddy, kAnna}));
            ExitByMenu();
            continue;
        }
        ASSERT_TRUE(TurnUntil([&] { return WaitingRows().empty(); }));
        EXPECT_EQ(ChangesTaken("ivan@example.ru"), 1u);
        EXPECT_EQ(ChangesTaken("anna@example.ru"), 1u);
        const std::optional<ov::ClContact> ivan = ServerRecord(kOvtpBuddy);
        ASSERT_TRUE(ivan.has_value());
        EXPECT_EQ(ivan->phones, u"79161234567,380441234567");
        const std::optional<ov::ClContact> anna = ServerRecord(kAnna);
        ASSERT_TRUE(anna.has_value());
        EXPECT_NE(anna->flags & ov::contact_flag::kRemoved, 0u);
        EXPECT_EQ(EditorNumbers(OpenChatFromList(kOvtpBuddy)), saved);
    }
}

// A deletion sent into a cut link that the program took for up: the
// connection ends without the server's answer, and the deletion goes again
// on the next one, once.
TEST_F(OvtpOfflineEdits, ADeletionSentIntoACutLinkGoesAgainOnTheNextConnection) {
    CutTheLinkAtSignIn(true);
    ASSERT_NE(SignIn(), nullptr);
    const auto first = m_ovtp->WaitForLogin("me@example.ru", 5s);
    ASSERT_NE(first, nullptr);
    CMessageDlg* chat = OpenChatFromList(kOvtpBuddy);
    ASSERT_NE(chat, nullptr);
    ASSERT_NO_FATAL_FAILURE(ChooseInMoreMenu(chat, u"Удалить контакт"));
    TapAndSettle(Button(u"Да", Find<CAskDlg>()));
    ASSERT_TRUE(TurnUntil([&] { return Row(kOvtpBuddy) == nullptr; }));

    CutTheLinkAtSignIn(false);
    first->Close();
    const auto second = LoggedInAgainWithChangeOf(first, "ivan@example.ru");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Row(kOvtpBuddy), nullptr);
    EXPECT_EQ(ChangesTaken("ivan@example.ru"), 1u);
    ASSERT_TRUE(TurnUntil([&] { return WaitingRows().empty(); }));
    const std::optional<ov::ClContact> ivan = ServerRecord(kOvtpBuddy);
    ASSERT_TRUE(ivan.has_value());
    EXPECT_NE(ivan->flags & ov::contact_flag::kRemoved, 0u);
}

}  // namespace
}  // namespace flows
