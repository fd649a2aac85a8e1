// Whole flows through the main window over the network: an ICQ account
// beside an OVTP one, a restart of the program that keeps what the user did,
// and each server dropping the connection under a running program.
#include <set>

#include "app/CAskDlg.h"
#include "imcore/ChatMessage.h"
#include "screens/CAccountsDlg.h"
#include "screens/CAccountsListDlg.h"
#include "tests/flows/NetworkFlowFixture.h"
#include "ui/CCheckBoxWidget.h"

namespace {

using namespace flows;
using namespace std::chrono_literals;

// Drives the running program by taps and key presses on its main window, with the fake servers
// m_ovtp and m_oscar at the other end. The program answers a tap only as its loop turns, so the
// tests act, wait in TurnUntil for a condition, and then compare what the window shows with what
// the servers received or the database holds. Accounts are stored before Start, or added by hand
// through the account manager in the running program. Several checks compare packet or connection
// counts taken before and after an action, so such a count has to be read before the tap it
// measures.
class NetworkFlows : public NetworkFlowTest {
protected:
    // The manager's "Новый ICQ...", the UIN and password typed, saved, and
    // "Да" to connect now.
    void AddIcqAccountByManager() {
        TapAndSettle(ManagerButton());
        auto* manager = Find<CAccountsListDlg>();
        // A failed ASSERT_ leaves only this helper, not the test that called it; the caller's wait
        // for BothOnline is what then stops the test.
        ASSERT_NE(manager, nullptr);
        TapAndSettle(Button(u"Новый ICQ...", manager));
        auto* screen = Find<CAccountsDlg>();
        ASSERT_NE(screen, nullptr);
        // Checked before any typing, so that the UIN does not go into a screen opened for the
        // program's own protocol.
        ASSERT_FALSE(screen->IsOwnProtocol());
        for (auto [edit, text] : {std::pair{screen->GetLoginEdit(), Widen(kIcqUin)},
                                  std::pair{screen->GetPasswordEdit(), Widen(kIcqPassword)}}) {
            Paint();
            TapOn(edit);
            for (char16_t ch : text) {
                // The characters go to the window, not to the edit, so the tap before them is what
                // picks the field that receives them.
                Win().DispatchKey(kKeyChar, ch);
            }
            Turn();
        }
        TapAndSettle(PictureButton(screen, 44));
        auto* box = Find<CAskDlg>();
        ASSERT_NE(box, nullptr);
        TapAndSettle(Button(u"Да", box));
        // The manager has to be gone along with the question, because the callers go on with the
        // main window's own buttons and list.
        EXPECT_EQ(Find<CAccountsListDlg>(), nullptr);
    }
    // A button that shows online is not enough: each account must also have its buddy's row
    // online, so a login whose contacts have not come in yet does not count.
    bool BothOnline() {
        return ShownStatus(kProtocolOvtp) == ImStatusOnline &&
               ShownStatus(kProtocolIcq) == ImStatusOnline && RowOnline(kOvtpBuddy) &&
               RowOnline(Widen(kIcqBuddy));
    }
    // Runs the loop until the condition, noting every picture the button showed.
    bool WatchButtonUntil(int protocol, std::set<int>& shown, const std::function<bool()>& done) {
        // The status is noted before the condition is tried, so the one shown at the last turn is
        // in the set too. The set belongs to the caller and is not cleared, which lets two calls
        // in a row gather one history. A picture that comes and goes between two checks is not
        // noted.
        return TurnUntil([&] {
            shown.insert(ShownStatus(protocol));
            return done();
        });
    }
};

TEST_F(NetworkFlows, AnIcqAccountBesideTheOvtpOneSharesTheListChatsAndStatus) {
    StoreAccount(kOvtpLogin, true, true);
    Start();
    ASSERT_TRUE(TurnUntil([&] { return ShownStatus(kProtocolOvtp) == ImStatusOnline; }));
    // No ICQ button yet, so the one seen later can only come from the account added by hand.
    ASSERT_EQ(StatusButton(kProtocolIcq), nullptr);

    AddIcqAccountByManager();
    ASSERT_TRUE(TurnUntil([&] { return BothOnline(); }));
    EXPECT_EQ(Text(Row(Widen(kIcqBuddy))->GetNameLabel()->GetText()), kIcqBuddyName);
    // The OVTP account was stored first, so the new one is expected at index 1.
    const std::vector<LoginRecord> stored = CHistoryStorage::GetInstance()->GetLogins();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].protocol, kProtocolIcq);
    EXPECT_EQ(stored[1].login, Widen(kIcqUin));

    // The ICQ contact writes: its chat opens behind the list with a badge.
    const std::u16string hello = u"Привет из аськи";
    // In big-endian UTF-16 the spaces of this text are the bytes 00 20. The string is therefore
    // built from the whole range of 30 bytes for 15 characters; a zero-terminated copy would end
    // at the first space.
    const oscar::Bytes helloBytes = oscar::Utf16Be(hello);
    ASSERT_TRUE(m_oscar->PushToClient(
        oscar::Channel1Message(kIcqBuddy, std::string(helloBytes.begin(), helloBytes.end()), 2)));
    ASSERT_TRUE(TurnUntil([&] { return ChatWith(Widen(kIcqBuddy)) != nullptr; }));
    EXPECT_TRUE(Shows(ChatWith(Widen(kIcqBuddy)), hello));
    EXPECT_FALSE(ChatWith(Widen(kIcqBuddy))->IsOnScreen());
    EXPECT_EQ(Text(Win().GetShield()->GetCaption()), u"1");

    // The user opens it from the open chats and answers.
    CMessageDlg* chat = OpenChatFromDialogs(Widen(kIcqBuddy));
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(chat->IsOnScreen());
    EXPECT_EQ(Chats().GetChatCount(), 1u);
    Send(chat, u"Ответ Кате");
    ASSERT_TRUE(m_oscar->WaitUntil([&] { return IcqMessageSent(kIcqBuddy, u"Ответ Кате"); }, 10s));
    ASSERT_TRUE(TurnUntil([&] { return Shows(chat, u"Ответ Кате"); }));
    // Checked after the ICQ server has the answer, so an empty list here means that the message
    // went by its contact's account and not to both servers.
    EXPECT_TRUE(OvtpSentTexts().empty());

    // A status for each account from its own button reaches its own server.
    LeaveChat(chat);
    // Taken before the ICQ status changes; the same count afterwards shows that the OVTP server
    // was told nothing.
    const size_t ovtpStatuses = OvtpStatuses().size();
    ChooseStatus(kProtocolIcq, u"Отсутствую");
    ASSERT_TRUE(TurnUntil([&] {
        const std::vector<uint32_t> statuses = IcqStatuses();
        // The upper half of an ICQ status can carry flags, so only the low 16 bits are compared:
        // 0x10000001 & 0xFFFF gives 0x0001. The test for empty comes first because back() needs an
        // element.
        return !statuses.empty() && (statuses.back() & 0xFFFF) == 0x0001;
    }));
    ASSERT_TRUE(TurnUntil([&] { return ShownStatus(kProtocolIcq) == ImStatusAway; }));
    EXPECT_EQ(OvtpStatuses().size(), ovtpStatuses);
    const size_t icqStatuses = IcqStatuses().size();
    ChooseStatus(kProtocolOvtp, u"Отсутствую");
    ASSERT_TRUE(TurnUntil([&] {
        const std::vector<uint32_t> statuses = OvtpStatuses();
        return !statuses.empty() && statuses.back() == 2;
    }));
    ASSERT_TRUE(TurnUntil([&] { return ShownStatus(kProtocolOvtp) == ImStatusAway; }));
    EXPECT_EQ(ShownStatus(kProtocolIcq), ImStatusAway);
    EXPECT_EQ(IcqStatuses().size(), icqStatuses);
}

TEST_F(NetworkFlows, ARestartKeepsTheAccountsTheOptionAndTheLastMessages) {
    // Two runs of the program log in with the same account.
    m_ovtp->UpdateScenario([](ov::Scenario& s) { s.sequenceAcrossLogins = false; });
    StoreAccount(kOvtpLogin, true, true);
    Start();
    AddIcqAccountByManager();
    ASSERT_TRUE(TurnUntil([&] { return BothOnline(); }));

    // The sound toggle of the status bar: an option the user changes.
    auto* sound = Find<CCheckBoxWidget>({}, Win().GetStatusBar());
    ASSERT_NE(sound, nullptr);
    // The later checks are made against this value, so the test holds whichever way the sound is
    // set by default.
    const bool soundBefore = CSettingStorage::GetInstance()->GetSettings().fSoundOn;
    TapAndSettle(sound);
    ASSERT_EQ(CSettingStorage::GetInstance()->GetSettings().fSoundOn, !soundBefore);

    auto connection = m_ovtp->WaitForLogin("me@example.ru", 5s);
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(
        connection->Send(ov::code::kIncomingMessage,
                         ov::BuildIncomingMessage(ov::PlainMessage(31, kOvtpBuddy, u"Как дела?"))));
    ASSERT_TRUE(TurnUntil([&] { return Shows(ChatWith(kOvtpBuddy), u"Как дела?"); }));
    CMessageDlg* chat = OpenChatFromList(kOvtpBuddy);
    Send(chat, u"Хорошо");
    // The exit below must not overtake the message, so the server has to have it first.
    ASSERT_TRUE(TurnUntil([&] { return !OvtpSentTexts().empty(); }));
    LeaveChat(chat);

    ExitByMenu();
    ASSERT_EQ(m_win, nullptr);
    // The file, read as another program would.
    EXPECT_EQ(DbColumn("SELECT login FROM TbLogin ORDER BY id"),
              (std::vector<std::u16string>{kOvtpLogin, Widen(kIcqUin)}));
    // The column holds the toggled value: sound on before the tap is stored as 0, sound off as 1.
    EXPECT_EQ(DbColumn("SELECT fSoundOn FROM TbSettings"),
              std::vector<std::u16string>{soundBefore ? u"0" : u"1"});
    // The query sets no order, so the texts are looked for one by one instead of comparing the
    // whole column.
    const std::vector<std::u16string> texts = DbColumn("SELECT message FROM TbHistoryMsg");
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"Как дела?"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"Хорошо"), texts.end());

    // The second run, in the same folder.
    Start();
    ASSERT_TRUE(TurnUntil([&] { return BothOnline(); }));
    EXPECT_EQ(CSettingStorage::GetInstance()->GetSettings().fSoundOn, !soundBefore);
    // The earlier pointer belonged to the first run's window, so the toggle is looked up again.
    sound = Find<CCheckBoxWidget>({}, Win().GetStatusBar());
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->IsChecked(), !soundBefore);
    chat = OpenChatFromList(kOvtpBuddy);
    ASSERT_NE(chat, nullptr);
    // The test sends neither text during this run, so the chat has to take them from the stored
    // history.
    EXPECT_TRUE(Shows(chat, u"Как дела?"));
    EXPECT_TRUE(Shows(chat, u"Хорошо"));
}

TEST_F(NetworkFlows, TheOvtpSessionComesBackOnItsOwnAfterTheServerDropsIt) {
    // Stored offline, so that the login waits for ChooseStatus and the shorter timings are in
    // place before it.
    const int id = StoreAccount(kOvtpLogin, false, true);
    Start();
    // Loopback needs no five-second pause between attempts.
    auto* session =
        dynamic_cast<CVelotakConnectionThread*>(CAccounts::GetInstance()->FindSession(id));
    ASSERT_NE(session, nullptr);
    session->SetTimings(testsupport::LoopbackTimings());
    ChooseStatus(kProtocolOvtp, u"В сети");
    ASSERT_TRUE(TurnUntil([&] { return ShownStatus(kProtocolOvtp) == ImStatusOnline; }));
    // Kept to the end of the test: while this pointer holds the old connection, a new one cannot
    // have the same address, so latest != first does mean a new connection.
    auto first = m_ovtp->WaitForLogin("me@example.ru", 5s);
    ASSERT_NE(first, nullptr);

    // The new connection is held unanswered until the button has shown the
    // reconnection: on loopback the session is signed in again within
    // milliseconds, sooner than a loop kept off a busy processor turns.
    m_ovtp->UpdateScenario([](ov::Scenario& s) { s.stallNewConnections = true; });
    first->Close();
    std::set<int> shown;
    ASSERT_TRUE(WatchButtonUntil(kProtocolOvtp, shown, [&] {
        auto latest = m_ovtp->Latest();
        return latest != first && latest != nullptr &&
               ShownStatus(kProtocolOvtp) == ImStatusConnecting;
    }));
    // The scenario is changed first, so that a further connection is not held; the one already
    // held keeps its own stall and is released by the next line.
    m_ovtp->UpdateScenario([](ov::Scenario& s) { s.stallNewConnections = false; });
    m_ovtp->Latest()->Stall(false);
    ASSERT_TRUE(WatchButtonUntil(kProtocolOvtp, shown, [&] {
        auto latest = m_ovtp->Latest();
        return latest != first && latest != nullptr && latest->loggedIn() &&
               ShownStatus(kProtocolOvtp) == ImStatusOnline;
    }));
    EXPECT_TRUE(shown.count(ImStatusConnecting) == 1);
    // One login at the start and one after the drop; repeated attempts that got as far as logging
    // in would raise the count.
    EXPECT_EQ(m_ovtp->PacketsWithCode(ov::code::kLogin).size(), 2u);
    EXPECT_EQ(Find<CAskDlg>(), nullptr);

    // Messages flow both ways on the new connection.
    auto second = m_ovtp->Latest();
    ASSERT_TRUE(second->Send(ov::code::kIncomingMessage, ov::BuildIncomingMessage(ov::PlainMessage(
                                                             41, kOvtpBuddy, u"Снова на связи"))));
    ASSERT_TRUE(TurnUntil([&] { return Shows(ChatWith(kOvtpBuddy), u"Снова на связи"); }));
    Send(OpenChatFromList(kOvtpBuddy), u"Вижу");
    ASSERT_TRUE(TurnUntil([&] {
        for (const ov::ClientPacket& packet : m_ovtp->PacketsWithCode(ov::code::kChatMessage)) {
            ov::Decoded<ov::ChatRequest> request = ov::DecodeChatMessage(packet.body);
            // The text counts only if it came on the second connection, and the decoded request is
            // tested before it is read.
            if (packet.connection == second->id() && request && request->text == u"Вижу") {
                return true;
            }
        }
        return false;
    }));
}

TEST_F(NetworkFlows, TheIcqAccountGoesOfflineWhenDroppedAndSignsOnAgainAtTheUsersWord) {
    StoreIcqAccount(true);
    Start();
    const std::u16string buddy = Widen(kIcqBuddy);
    ASSERT_TRUE(
        TurnUntil([&] { return ShownStatus(kProtocolIcq) == ImStatusOnline && RowOnline(buddy); }));

    struct Loss {
        const char* what;
        std::function<bool(uint64_t)> cause;
    };
    const Loss losses[] = {
        {"drop", [&](uint64_t id) { return m_oscar->Drop(id); }},
        {"sign-off", [&](uint64_t id) { return m_oscar->SignOff(id, 1, "Signed on elsewhere"); }},
    };
    // The expected number of accepted service connections, carried through the rounds: starting
    // from 1, it is 2 after the first loss and 3 after the second.
    int signOns = m_oscar->AcceptedCount(oscar::Server::Service);
    for (const Loss& loss : losses) {
        SCOPED_TRACE(loss.what);
        // Read anew in each round, since signing on again gives another connection; 0 means there
        // is none to end.
        const uint64_t connection = IcqServiceConnection();
        ASSERT_NE(connection, 0u);
        ASSERT_TRUE(loss.cause(connection));
        ASSERT_TRUE(TurnUntil(
            [&] { return ShownStatus(kProtocolIcq) == ImStatusOffline && !RowOnline(buddy); }));
        // Going offline must leave the contact in the list, with only its status changed.
        ASSERT_NE(Row(buddy), nullptr);
        EXPECT_EQ(RowStatus(buddy), u"Отключен");
        // Nothing signs on by itself.
        Turn(20);
        EXPECT_EQ(m_oscar->AcceptedCount(oscar::Server::Service), signOns);
        EXPECT_EQ(ShownStatus(kProtocolIcq), ImStatusOffline);

        ChooseStatus(kProtocolIcq, u"В сети");
        // The id must differ from the lost one, so that a state left over from before the loss
        // cannot end the wait.
        ASSERT_TRUE(TurnUntil([&] {
            return ShownStatus(kProtocolIcq) == ImStatusOnline && RowOnline(buddy) &&
                   IcqServiceConnection() != connection;
        }));
        // The expected count grows by one before the comparison, so a second connection for the
        // same sign-on would fail here.
        EXPECT_EQ(m_oscar->AcceptedCount(oscar::Server::Service), ++signOns);
    }
}

}  // namespace
