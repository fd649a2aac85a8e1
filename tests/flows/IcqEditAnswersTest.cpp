// An ICQ edit that does not happen is told, never shown as done: asked
// while the account is offline, dropped with the connection before its turn,
// or refused by the server (the fake server scripts the refusal code of its
// list acknowledgement). Each time the user's input stays where it was, and
// what the program shows stays what the server holds.
#include "app/CAddContactDlg.h"
#include "app/CAskDlg.h"
#include "app/CEditUserPhoneDlg.h"
#include "imcore/ChatMessage.h"
#include "tests/flows/IcqFlowFixture.h"

namespace flows {
namespace {

constexpr char16_t kOffline[] = u":\nнет подключения к сети.";
constexpr char16_t kRefused[] = u":\nсервер отказал.";
constexpr char16_t kNoReply[] = u":\nнет ответа от сервера.";

class IcqEditAnswers : public IcqFlows {
protected:
    // The server drops the service connection; the account shows offline.
    void DropConnection() {
        const uint64_t connection = IcqServiceConnection();
        ASSERT_NE(connection, 0u);
        ASSERT_TRUE(m_oscar->Drop(connection));
        ASSERT_TRUE(TurnUntil([&] { return ShownStatus(kProtocolIcq) == ImStatusOffline; }));
    }
    // "В сети" again, until the buddy is back on a new connection.
    void SignOnAgain() {
        const uint64_t before = IcqServiceConnection();
        const std::size_t snacsBefore = m_oscar->Snacs().size();
        ChooseStatus(kProtocolIcq, u"В сети");
        ASSERT_TRUE(TurnUntil([&] {
            return ShownStatus(kProtocolIcq) == ImStatusOnline && RowOnline(Widen(kIcqBuddy)) &&
                   IcqServiceConnection() != before && IcqServiceConnection() != 0;
        })) << "shown status "
            << ShownStatus(kProtocolIcq) << ", the buddy's row "
            << (RowOnline(Widen(kIcqBuddy)) ? "online" : "not online") << ", service link "
            << IcqServiceConnection() << " (before " << before << "); " << Links(snacsBefore);
    }
    // The session's turn is taken by a directory search the server never
    // answers (the user gave up on it with "Отмена"): what is asked now
    // waits in the queue behind it.
    void HoldTheSession() {
        m_oscar->UpdateScenario([](oscar::Scenario& s) {
            s.replies.push_back({0x0015, 0x0002, {}, 1});
        });
        const size_t searches = Sent(0x0015, 0x0002).size();
        CAddingCntDlg* box = StartAdding(u"300009", u"");
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(TurnUntil([&] { return Sent(0x0015, 0x0002).size() == searches + 1; }));
        TapAndSettle(Button(u"Отмена", box));
        ASSERT_EQ(Find<CAddingCntDlg>(), nullptr);
    }
    // The same from behind a box that covers the screen: a search of another
    // screen of the program, whose answer nobody takes.
    void HoldTheSessionBehindABox() {
        m_oscar->UpdateScenario([](oscar::Scenario& s) {
            s.replies.push_back({0x0015, 0x0002, {}, 1});
        });
        const size_t searches = Sent(0x0015, 0x0002).size();
        AnswerTarget nobody;
        nobody.callback = [](IObjectSignalHandler*, std::uintptr_t, std::uintptr_t parameter) {
            delete reinterpret_cast<std::vector<ContactInfoRecord>*>(parameter);
            return 0;
        };
        SearchQuery query;
        query.fields[0] = u"300009";
        Row(Widen(kIcqBuddy))->GetContact()->owner->SearchContacts(query, &nobody);
        ASSERT_TRUE(TurnUntil([&] { return Sent(0x0015, 0x0002).size() == searches + 1; }));
    }
    // "Новый контакт" with the address and request typed, then "Добавить":
    // the progress box, or null when the screen stayed.
    CAddingCntDlg* StartAdding(const std::u16string& address, const std::u16string& request) {
        TapAndSettle(Item(Win().GetContactsPage()->GetMenuBar(), u"Новый контакт"));
        if (CPopupMenu* accounts = Find<CPopupMenu>()) {
            TapAndSettle(Item(accounts, Widen(kIcqUin)));
        }
        auto* screen = Find<CAddContactDlg>();
        EXPECT_NE(screen, nullptr);
        if (screen == nullptr) {
            return nullptr;
        }
        screen->GetAddressEdit()->SetText(address.c_str());
        screen->GetRequestEdit()->SetText(request.c_str());
        TapAndSettle(Item(Find<CMenuBar>({}, screen), u"Добавить"));
        return Find<CAddingCntDlg>();
    }
    // The text of the box in sight, then its "Да" closes it.
    std::u16string TakeNotice() {
        CAskDlg* box = Box();
        if (box == nullptr) {
            return u"(no box)";
        }
        const std::u16string text = Text(box->m_question);
        TapAndSettle(Button(u"Да", box));
        return text;
    }
    void RefuseNextEdit() {
        m_oscar->UpdateScenario([](oscar::Scenario& s) { s.editResults = {0x000A}; });
    }
    std::u16string PhonesOf(CContact* contact) {
        ZENTO_CAutoCriticalSection guard(&contact->lock);
        return contact->phones;
    }
    CEditUserPhoneDlg* OpenPhoneEditor(CMessageDlg* chat) {
        ChooseInMoreMenu(chat, u"Редактировать телефоны...");
        return Find<CEditUserPhoneDlg>();
    }
    // The notice of an answer that could not go, with the question out of
    // the way; once signed on again the question is back, answerable.
    void ExpectTheQuestionBackAfterSignOn() {
        EXPECT_EQ(TakeNotice(), std::u16string(u"Контакт не авторизован") + kOffline);
        EXPECT_EQ(Box(), nullptr);
        EXPECT_TRUE(Sent(0x13, 0x1A).empty());
        ASSERT_NO_FATAL_FAILURE(SignOnAgain());
        ASSERT_TRUE(TurnUntil([&] { return Box() != nullptr; }));
        EXPECT_NE(Button(u"Анкета", Box()), nullptr);
    }
    // The link stops answering without closing, as a mobile link dies:
    // the stalled connection.
    uint64_t StallLink() {
        const uint64_t connection = IcqServiceConnection();
        EXPECT_NE(connection, 0u);
        EXPECT_TRUE(m_oscar->Stall(connection));
        return connection;
    }
    // The program finds the link lost once what it awaits has not come for
    // its limit and the own-info request asked then has gone unanswered
    // too: the account shows offline. On the program's own clock, 30 s:
    // each test that waits for it takes about half a minute.
    void AwaitLostLink() {
        ASSERT_TRUE(TurnUntil([&] { return ShownStatus(kProtocolIcq) == ImStatusOffline; }));
    }
    bool IsTemporary(CContact* contact) {
        ZENTO_CAutoCriticalSection guard(&contact->lock);
        return contact->IsTemporary();
    }
};

// ICQ carries no SMS: its chats do not offer one, while the phone editor
// stays in "Дополнительно"; a text the session is handed as an SMS all the
// same goes nowhere.
TEST_F(IcqEditAnswers, AnIcqChatOffersNoSmsAndKeepsItsPhoneEditor) {
    ASSERT_NO_FATAL_FAILURE(SignOn());
    CMessageDlg* chat = OpenChatFromList(Widen(kIcqBuddy));
    ASSERT_NE(chat, nullptr);
    {
        CContact* contact = chat->GetContact();
        ZENTO_CAutoCriticalSection guard(&contact->lock);
        contact->phones = u"79161234567";
    }
    CPopupMenu* menu = OpenChatMenu(chat);
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(Item(menu, u"Анкета..."), nullptr);
    EXPECT_EQ(Item(menu, u"Отправить Смс"), nullptr);
    TapAndSettle(Item(menu, u"Дополнительно"));
    CMenuBar* more = Find<CMenuBar>([](CMenuBar& m) { return m.GetParentMenu() != nullptr; }, chat);
    ASSERT_NE(more, nullptr);
    EXPECT_NE(Item(more, u"Редактировать телефоны..."), nullptr);

    ChatMessage sms;
    sms.to = u"+79161234567";
    sms.text = u"Смс";
    sms.fSms = true;
    const size_t messages = Sent(0x0004, 0x0006).size();
    EXPECT_NE(chat->GetSession()->SendMessage(&sms, nullptr), 0);
    Turn(20);
    EXPECT_EQ(Sent(0x0004, 0x0006).size(), messages);
}

// "Да" without a connection answers nobody: the user is told, and the
// question steps aside for the account to be connected, then comes back.
TEST_F(IcqEditAnswers, YesWithoutAConnectionIsRefusedAndTheQuestionComesBack) {
    ASSERT_NO_FATAL_FAILURE(SignOn());
    ASSERT_TRUE(m_oscar->PushToClient(oscar::AuthorizationRequest("300004", "Добавь меня")));
    ASSERT_TRUE(TurnUntil([&] { return Box() != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(DropConnection());
    TapAndSettle(Button(u"Да", Box()));
    ASSERT_NO_FATAL_FAILURE(ExpectTheQuestionBackAfterSignOn());
    TapAndSettle(Button(u"Да", Box()));
    ASSERT_TRUE(TurnUntil([&] { return Sent(0x13, 0x1A).size() == 1; }));
    EXPECT_EQ(Sent(0x13, 0x1A)[0].data, AuthData("300004", "", 1));
    ASSERT_TRUE(TurnUntil([&] { return Find<CAskDlg>() == nullptr; }));
    EXPECT_EQ(ServerBuddies(), (std::vector<std::string>{"200001:Катя", "300004:300004"}));
}

// The connection goes while "Да" waits its turn: the question comes back
// once signed on again.
TEST_F(IcqEditAnswers, AnAnswerTheConnectionDroppedBringsTheQuestionBack) {
    ASSERT_NO_FATAL_FAILURE(SignOn());
    ASSERT_TRUE(m_oscar->PushToClient(oscar::AuthorizationRequest("300004", "Добавь меня")));
    ASSERT_TRUE(TurnUntil([&] { return Box() != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(HoldTheSessionBehindABox());
    TapAndSettle(Button(u"Да", Box()));
    EXPECT_EQ(Box(), nullptr);
    ASSERT_NO_FATAL_FAILURE(DropConnection());
    ASSERT_TRUE(TurnUntil([&] { return Box() != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(ExpectTheQuestionBackAfterSignOn());
}

// A stranger's chat offers to list it; offline that is refused, and the
// next sign-on adds nothing behind the user's back.
TEST_F(IcqEditAnswers, AddingAStrangerFromItsChatWhileOfflineIsRefused) {
    ASSERT_NO_FATAL_FAILURE(SignOn());
    ASSERT_TRUE(m_oscar->PushToClient(oscar::Channel2Message(kStranger, "Привет")));
    ASSERT_TRUE(TurnUntil([&] { return HasConversationWith(Widen(kStranger)); }));
    CMessageDlg* chat = OpenChatFromDialogs(Widen(kStranger));
    ASSERT_NE(chat, nullptr);
    ASSERT_NO_FATAL_FAILURE(DropConnection());
    CPopupMenu* menu = OpenChatMenu(chat);
    ASSERT_NE(menu, nullptr);
    TapAndSettle(Item(menu, u"Добавить в список контактов"));
    EXPECT_EQ(TakeNotice(), std::u16string(u"Контакт не добавлен") + kOffline);
    EXPECT_EQ(ChatWith(Widen(kStranger)), chat);

    ASSERT_NO_FATAL_FAILURE(LeaveChat(chat));
    ASSERT_NO_FATAL_FAILURE(SignOnAgain());
    Turn(20);
    EXPECT_EQ(ServerBuddies(), std::vector<std::string>{"200001:Катя"});
    EXPECT_TRUE(IsTemporary(chat->GetContact()));
}

// "Новый контакт" for the ICQ account while it is offline (the OVTP one is
// online): refused at "Добавить", the screen keeps what was typed.
TEST_F(IcqEditAnswers, ANewContactForTheOfflineAccountIsRefusedWithItsTextsKept) {
    StoreAccount(u"me@velotak.ru", true, true);
    StoreIcqAccount(false);
    Start();
    ASSERT_TRUE(TurnUntil([&] { return ShownStatus(kProtocolOvtp) == ImStatusOnline; }));
    ASSERT_EQ(ShownStatus(kProtocolIcq), ImStatusOffline);
    EXPECT_EQ(StartAdding(u"300003", u"Это я, Аня"), nullptr);
    EXPECT_EQ(TakeNotice(), std::u16string(u"Контакт не добавлен") + kOffline);
    auto* screen = Find<CAddContactDlg>();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(Text(screen->GetAddressEdit()->GetText()), u"300003");
    EXPECT_EQ(Text(screen->GetRequestEdit()->GetText()), u"Это я, Аня");
    EXPECT_TRUE(Sent(0x0015, 0x0002).empty());
}

// A search queued behind another when the connection goes ends its progress
// box with a word, without any timer.
TEST_F(IcqEditAnswers, ASearchTheConnectionDroppedEndsItsProgressBox) {
    ASSERT_NO_FATAL_FAILURE(SignOn());
    ASSERT_NO_FATAL_FAILURE(HoldTheSession());
    ASSERT_NE(StartAdding(u"300003", u""), nullptr);
    ASSERT_NO_FATAL_FAILURE(DropConnection());
    ASSERT_TRUE(TurnUntil([&] { return Find<CAddingCntDlg>() == nullptr; }));
    EXPECT_EQ(TakeNotice(), std::u16string(u"Пользователь 300003\nне добавлен") + kOffline);
    EXPECT_EQ(ServerBuddies(), std::vector<std::string>{"200001:Катя"});
}

// The editor was open when the connection went: its save is refused, and the
// editor stays with the numbers typed.
TEST_F(IcqEditAnswers, PhonesSavedAfterTheConnectionWentAreRefusedAndKeptInTheEditor) {
    ASSERT_NO_FATAL_FAILURE(SignOn());
    CMessageDlg* chat = OpenChatFromList(Widen(kIcqBuddy));
    ASSERT_NE(chat, nullptr);
    CEditUserPhoneDlg* phones = OpenPhoneEditor(chat);
    ASSERT_NE(phones, nullptr);
    phones->GetInputs()[0]->SetText(u"79161234567");
    ASSERT_NO_FATAL_FAILURE(DropConnection());
    TapAndSettle(PictureButton(phones, 44));
    EXPECT_EQ(TakeNotice(), std::u16string(u"Телефоны не сохранены") + kOffline);
    ASSERT_EQ(Find<CEditUserPhoneDlg>(), phones);
    EXPECT_EQ(Text(phones->GetInputs()[0]->GetText()), u"79161234567");
    EXPECT_EQ(PhonesOf(chat->GetContact()), u"");
}

// The server refuses each edit (code 0x000A): each is told, and the list,
// the numbers and the chat stay what the server holds.
TEST_F(IcqEditAnswers, EditsTheServerRefusesAreToldAndChangeNothing) {
    ASSERT_NO_FATAL_FAILURE(SignOn());
    const std::vector<std::string> held{"200001:Катя"};

    // A new contact from "Новый контакт": no success before the server's.
    RefuseNextEdit();
    ASSERT_NE(StartAdding(u"300003", u""), nullptr);
    ASSERT_TRUE(TurnUntil([&] { return Find<CAddingCntDlg>() == nullptr; }));
    EXPECT_EQ(TakeNotice(), std::u16string(u"Пользователь 300003\nне добавлен") + kRefused);
    EXPECT_EQ(ServerBuddies(), held);
    EXPECT_EQ(Row(Widen(kStranger)), nullptr);

    // Phone numbers: the editor stays, the contact keeps none.
    CMessageDlg* chat = OpenChatFromList(Widen(kIcqBuddy));
    ASSERT_NE(chat, nullptr);
    CEditUserPhoneDlg* phones = OpenPhoneEditor(chat);
    ASSERT_NE(phones, nullptr);
    phones->GetInputs()[0]->SetText(u"79161234567");
    RefuseNextEdit();
    TapAndSettle(PictureButton(phones, 44));
    ASSERT_TRUE(TurnUntil([&] { return Box() != nullptr; }));
    EXPECT_EQ(TakeNotice(), std::u16string(u"Телефоны не сохранены") + kRefused);
    ASSERT_EQ(Find<CEditUserPhoneDlg>(), phones);
    EXPECT_EQ(PhonesOf(chat->GetContact()), u"");
    TapAndSettle(PictureButton(phones, 42));

    // A deletion: the chat and the row stay.
    RefuseNextEdit();
    ChooseInMoreMenu(chat, u"Удалить контакт");
    TapAndSettle(Button(u"Да", Box()));
    ASSERT_TRUE(TurnUntil([&] { return Box() != nullptr; }));
    EXPECT_EQ(TakeNotice(), std::u16string(u"Контакт не удален") + kRefused);
    EXPECT_EQ(ChatWith(Widen(kIcqBuddy)), chat);
    EXPECT_NE(Row(Widen(kIcqBuddy)), nullptr);
    EXPECT_EQ(ServerBuddies(), held);
    ASSERT_NO_FATAL_FAILURE(LeaveChat(chat));

    // A stranger added from its chat stays a stranger.
    ASSERT_TRUE(m_oscar->PushToClient(oscar::Channel2Message("300005", "Привет")));
    ASSERT_TRUE(TurnUntil([&] { return HasConversationWith(u"300005"); }));
    CMessageDlg* strangers = OpenChatFromDialogs(u"300005");
    ASSERT_NE(strangers, nullptr);
    RefuseNextEdit();
    TapAndSettle(Item(OpenChatMenu(strangers), u"Добавить в список контактов"));
    ASSERT_TRUE(TurnUntil([&] { return Box() != nullptr; }));
    EXPECT_EQ(TakeNotice(), std::u16string(u"Контакт не добавлен") + kRefused);
    EXPECT_TRUE(IsTemporary(strangers->GetContact()));
    ASSERT_NO_FATAL_FAILURE(LeaveChat(strangers));

    // "Да": the answer goes, the requester is not listed, and that is said.
    ASSERT_TRUE(m_oscar->PushToClient(oscar::AuthorizationRequest("300004", "Добавь меня")));
    ASSERT_TRUE(TurnUntil([&] { return Box() != nullptr; }));
    RefuseNextEdit();
    TapAndSettle(Button(u"Да", Box()));
    ASSERT_TRUE(TurnUntil([&] { return Box() != nullptr; }));
    EXPECT_EQ(TakeNotice(), std::u16string(u"Контакт не добавлен") + kRefused);
    EXPECT_EQ(Sent(0x13, 0x1A).size(), 1u);
    EXPECT_EQ(Find<CAskDlg>(), nullptr);
    EXPECT_EQ(ServerBuddies(), held);

    // Signed on again, the program shows what the server holds.
    ASSERT_NO_FATAL_FAILURE(DropConnection());
    ASSERT_NO_FATAL_FAILURE(SignOnAgain());
    EXPECT_NE(Row(Widen(kIcqBuddy)), nullptr);
    EXPECT_EQ(PhonesOf(Row(Widen(kIcqBuddy))->GetContact()), u"");
}

// A message queued just before the connection went was shown and stored as
// sent: it goes out after the next sign-on.
TEST_F(IcqEditAnswers, AMessageQueuedWhenTheConnectionWentIsSentAfterTheNextSignOn) {
    ASSERT_NO_FATAL_FAILURE(SignOn());
    ASSERT_NO_FATAL_FAILURE(HoldTheSession());
    CMessageDlg* chat = OpenChatFromList(Widen(kIcqBuddy));
    ASSERT_NE(chat, nullptr);
    Send(chat, u"Ты тут?");
    EXPECT_TRUE(Shows(chat, u"Ты тут?"));
    ASSERT_NO_FATAL_FAILURE(DropConnection());
    EXPECT_FALSE(IcqMessageSent(kIcqBuddy, u"Ты тут?"));
    ASSERT_NO_FATAL_FAILURE(LeaveChat(chat));
    ASSERT_NO_FATAL_FAILURE(SignOnAgain());
    ASSERT_TRUE(TurnUntil([&] { return IcqMessageSent(kIcqBuddy, u"Ты тут?"); }));
    size_t sent = 0;
    for (const auto& snac : Sent(0x0004, 0x0006)) {
        sent += Holds(snac.data, oscar::Utf16Be(u"Ты тут?")) ? 1 : 0;
    }
    EXPECT_EQ(sent, 1u);
}

// Phones saved into a link that died unseen: no answer comes, which is told
// as such (not as a refusal), and the editor stays with the numbers. The
// server read the change once the link came back; after the next sign-on
// the list shows the numbers and the editor, told so, closes.
TEST_F(IcqEditAnswers, PhonesSavedIntoAStalledLinkAreToldUnansweredAndSettledByTheNextList) {
    ASSERT_NO_FATAL_FAILURE(SignOn());
    CMessageDlg* chat = OpenChatFromList(Widen(kIcqBuddy));
    ASSERT_NE(chat, nullptr);
    CEditUserPhoneDlg* phones = OpenPhoneEditor(chat);
    ASSERT_NE(phones, nullptr);
    phones->GetInputs()[0]->SetText(u"79161234567");
    const uint64_t stalled = StallLink();
    TapAndSettle(PictureButton(phones, 44));
    ASSERT_TRUE(TurnUntil([&] { return Box() != nullptr; }));
    EXPECT_EQ(TakeNotice(), std::u16string(u"Телефоны не сохранены") + kNoReply);
    ASSERT_EQ(Find<CEditUserPhoneDlg>(), phones);
    EXPECT_EQ(Text(phones->GetInputs()[0]->GetText()), u"79161234567");
    ASSERT_NO_FATAL_FAILURE(AwaitLostLink());

    ASSERT_TRUE(m_oscar->Resume(stalled));
    ASSERT_TRUE(m_oscar->WaitForClosed(stalled, std::chrono::seconds(10)));
    // The account signs on again while the editor is still up (it covers
    // the status bar): from its session, as "В сети" would.
    IIm* session = chat->GetSession();
    ASSERT_NE(session, nullptr);
    session->SetStatus({StatusEntry(ImStatusOnline)});
    ASSERT_TRUE(TurnUntil([&] { return Find<CEditUserPhoneDlg>() == nullptr; }));
    ASSERT_NE(Row(Widen(kIcqBuddy)), nullptr);
    EXPECT_EQ(PhonesOf(Row(Widen(kIcqBuddy))->GetContact()), u"79161234567");
    EXPECT_EQ(Box(), nullptr) << "nothing more to tell";
}

// The link dies unseen just as the server reads the add: the server has the
// contact, but neither its answer nor the group's update got through. The
// screen says no answer came and keeps what was typed; after the next
// sign-on the add is finished in the group's member list, the contact is
// listed, and the screen that said no answer hears that it was added.
TEST_F(IcqEditAnswers, AContactAddedIntoAStalledLinkIsFollowedToWhatTheServerDid) {
    m_oscar->UpdateScenario([](oscar::Scenario& s) { s.directory["300005"].nickname = "Оля"; });
    ASSERT_NO_FATAL_FAILURE(SignOn());
    const uint64_t stalled = IcqServiceConnection();
    m_oscar->UpdateScenario([](oscar::Scenario& s) { s.stallAtSnac = {{0x0013, 0x0008}}; });
    ASSERT_NE(StartAdding(u"300005", u"Это я"), nullptr);
    ASSERT_TRUE(TurnUntil([&] { return Box() != nullptr; }));
    EXPECT_EQ(TakeNotice(), std::u16string(u"Пользователь 300005\nне добавлен") + kNoReply);
    auto* screen = Find<CAddContactDlg>();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->IsVisible());
    EXPECT_EQ(Text(screen->GetAddressEdit()->GetText()), u"300005");
    EXPECT_EQ(Text(screen->GetRequestEdit()->GetText()), u"Это я");
    ASSERT_NO_FATAL_FAILURE(AwaitLostLink());

    ASSERT_TRUE(m_oscar->Resume(stalled));
    ASSERT_TRUE(m_oscar->WaitForClosed(stalled, std::chrono::seconds(10)));
    const auto cut = m_oscar->ListOf(kIcqUin);
    ASSERT_TRUE(cut.has_value());
    const oscar::Buddy* held = nullptr;
    for (const auto& b : cut->buddies) {
        held = b.uin == "300005" ? &b : held;
    }
    ASSERT_NE(held, nullptr) << "the server did the add";
    const uint16_t group = held->groupId;
    const uint16_t item = held->itemId;
    const auto named = [&](const std::optional<oscar::Roster>& list) {
        if (!list) {
            return false;
        }
        const auto members = list->members.find(group);
        return members != list->members.end() &&
               std::count(members->second.begin(), members->second.end(), item) == 1;
    };
    EXPECT_FALSE(named(cut)) << "the group's update never came";

    // Signed on again from the session: the screen covers the status bar.
    IIm* session = Row(Widen(kIcqBuddy))->GetContact()->owner;
    session->SetStatus({StatusEntry(ImStatusOnline)});
    ASSERT_TRUE(TurnUntil([&] { return Box() != nullptr; }));
    EXPECT_EQ(TakeNotice(), u"Пользователь300005\nуспешно добавлен.");
    EXPECT_EQ(Find<CAddContactDlg>(), nullptr);
    ASSERT_TRUE(TurnUntil([&] { return named(m_oscar->ListOf(kIcqUin)); }));
    ASSERT_NE(Row(u"300005"), nullptr);
    EXPECT_FALSE(IsTemporary(Row(u"300005")->GetContact()));
    const std::vector<std::string> buddies = ServerBuddies();
    EXPECT_EQ(std::count(buddies.begin(), buddies.end(), "300005:Оля"), 1);
    EXPECT_EQ(Box(), nullptr) << "nothing more to tell";
    for (const auto& v : m_oscar->Violations()) ADD_FAILURE() << v;
}

// The contact's deletion goes into a link that stopped answering: she stays
// listed until the server answers. "Новый контакт" for her meanwhile adds
// her: the directory is asked, and the add goes behind the deletion. Once
// the link answers, each is told as the server did it: the deletion closes
// her chat, the add says she was added; the server and the list hold her
// once.
TEST_F(IcqEditAnswers, AContactDeletedIntoAStallAndAddedAgainIsListedOnce) {
    ASSERT_NO_FATAL_FAILURE(SignOn());
    CMessageDlg* chat = OpenChatFromList(Widen(kIcqBuddy));
    ASSERT_NE(chat, nullptr);
    const uint64_t stalled = StallLink();
    ChooseInMoreMenu(chat, u"Удалить контакт");
    TapAndSettle(Button(u"Да", Box()));
    EXPECT_NE(Row(Widen(kIcqBuddy)), nullptr) << "listed until the server answers";
    EXPECT_EQ(ChatWith(Widen(kIcqBuddy)), chat);
    ASSERT_NO_FATAL_FAILURE(LeaveChat(chat));
    const size_t searches = Sent(0x0015, 0x0002).size();
    CAddingCntDlg* box = StartAdding(Widen(kIcqBuddy), u"");
    ASSERT_NE(box, nullptr) << (Box() != nullptr ? Box()->m_question.ToMultiByte(65001) : "");

    ASSERT_TRUE(m_oscar->Resume(stalled));
    ASSERT_TRUE(TurnUntil([&] { return Find<CAddingCntDlg>() == nullptr; }));
    EXPECT_EQ(TakeNotice(), u"Пользователь200001\nуспешно добавлен.");
    EXPECT_EQ(ChatWith(Widen(kIcqBuddy)), nullptr) << "the deletion closed her chat";
    EXPECT_EQ(Sent(0x0015, 0x0002).size(), searches + 1);
    EXPECT_EQ(ServerBuddies(), std::vector<std::string>{"200001:Катя"});
    ASSERT_NE(Row(Widen(kIcqBuddy)), nullptr);
    EXPECT_FALSE(IsTemporary(Row(Widen(kIcqBuddy))->GetContact()));
    EXPECT_EQ(Box(), nullptr) << "nothing more to tell";

    // The next sign-on's list has her too.
    ASSERT_NO_FATAL_FAILURE(DropConnection());
    ASSERT_NO_FATAL_FAILURE(SignOnAgain());
    EXPECT_NE(Row(Widen(kIcqBuddy)), nullptr);
    EXPECT_EQ(ServerBuddies(), std::vector<std::string>{"200001:Катя"});
}

// "Да" to a listed contact has no acknowledgement: on a link that died
// unseen behind it the server never read it, and its question comes back
// after the next sign-on, where "Да" then reaches the server.
TEST_F(IcqEditAnswers, AGrantOnALinkThatDiedUnseenBringsItsQuestionBack) {
    ASSERT_NO_FATAL_FAILURE(SignOn());
    ASSERT_TRUE(m_oscar->PushToClient(oscar::AuthorizationRequest(kIcqBuddy, "Можно?")));
    ASSERT_TRUE(TurnUntil([&] { return Box() != nullptr; }));
    const uint64_t stalled = StallLink();
    TapAndSettle(Button(u"Да", Box()));
    EXPECT_EQ(Box(), nullptr);
    ASSERT_NO_FATAL_FAILURE(AwaitLostLink());
    ASSERT_TRUE(m_oscar->Drop(stalled));
    EXPECT_TRUE(Sent(0x13, 0x1A).empty());

    ASSERT_NO_FATAL_FAILURE(SignOnAgain());
    ASSERT_TRUE(TurnUntil([&] { return Box() != nullptr; }));
    EXPECT_NE(Text(Box()->m_question).find(Widen(kIcqBuddy)), std::u16string::npos);
    TapAndSettle(Button(u"Да", Box()));
    ASSERT_TRUE(TurnUntil([&] { return Sent(0x13, 0x1A).size() == 1; }));
    EXPECT_EQ(Sent(0x13, 0x1A)[0].data, AuthData(kIcqBuddy, "", 1));
    EXPECT_EQ(Box(), nullptr);
}

// "Да" to a stranger lists it: on a link that died unseen the add gets no
// answer, which is told as such, and the question comes back after the
// next sign-on; answered there, the stranger is listed.
TEST_F(IcqEditAnswers, AStrangersYesThatGotNoReplyComesBackAfterTheNextSignOn) {
    ASSERT_NO_FATAL_FAILURE(SignOn());
    ASSERT_TRUE(m_oscar->PushToClient(oscar::AuthorizationRequest("300004", "Добавь меня")));
    ASSERT_TRUE(TurnUntil([&] { return Box() != nullptr; }));
    const uint64_t stalled = StallLink();
    TapAndSettle(Button(u"Да", Box()));
    ASSERT_TRUE(TurnUntil([&] { return Box() != nullptr; }));
    EXPECT_EQ(TakeNotice(), std::u16string(u"Контакт не авторизован") + kNoReply);
    ASSERT_NO_FATAL_FAILURE(AwaitLostLink());
    ASSERT_TRUE(m_oscar->Drop(stalled));

    ASSERT_NO_FATAL_FAILURE(SignOnAgain());
    ASSERT_TRUE(TurnUntil([&] { return Box() != nullptr; }));
    TapAndSettle(Button(u"Да", Box()));
    ASSERT_TRUE(TurnUntil([&] {
        const auto held = ServerBuddies();
        return std::find(held.begin(), held.end(), "300004:300004") != held.end();
    }));
    ASSERT_TRUE(TurnUntil([&] { return Find<CAskDlg>() == nullptr; }));
}

}  // namespace
}  // namespace flows
