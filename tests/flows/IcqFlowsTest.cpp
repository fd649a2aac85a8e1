// What an ICQ user does through the main window reaches the server, as the
// fake server that keeps the account's list checks it: a new contact that
// needs authorisation is asked for it, "Да" to a requester answers it (and
// adds only one not yet listed), a contact is deleted from its chat, phone
// numbers are saved, a status text stored with the account goes out at
// sign-on, and typing in a chat tells its contact (and only that one).
#include "app/CAddContactDlg.h"
#include "app/CAskDlg.h"
#include "app/CEditUserPhoneDlg.h"
#include "tests/flows/IcqFlowFixture.h"

namespace flows {
namespace {

TEST_F(IcqFlows, ANewContactThatNeedsAuthorisationIsAskedWithTheTypedText) {
    ASSERT_NO_FATAL_FAILURE(SignOn());
    TapAndSettle(Item(Win().GetContactsPage()->GetMenuBar(), u"Новый контакт"));
    auto* screen = Find<CAddContactDlg>();
    ASSERT_NE(screen, nullptr);
    screen->GetAddressEdit()->SetText(u"300003");
    screen->GetRequestEdit()->SetText(u"Это я, Аня");
    TapAndSettle(Item(Find<CMenuBar>({}, screen), u"Добавить"));
    ASSERT_TRUE(TurnUntil([&] { return !Sent(0x13, 0x18).empty(); }));
    EXPECT_EQ(Sent(0x13, 0x18)[0].data, AuthData(kStranger, "Это я, Аня"));
    ASSERT_EQ(Sent(0x13, 0x14).size(), 1u);
    EXPECT_EQ(Sent(0x13, 0x14)[0].data, AuthData(kStranger, "Это я, Аня"));
    EXPECT_EQ(ServerBuddies(), (std::vector<std::string>{"200001:Катя", "300003:Дима (ждёт)"}));
    ASSERT_TRUE(TurnUntil([&] { return Row(Widen(kStranger)) != nullptr; }));
}

// A stranger who wrote sits in the group the client keeps for strangers:
// the add-contact screen offers only the server's groups, and "Добавить в
// список контактов" in the stranger's chat puts it into the server's group.
TEST_F(IcqFlows, AStrangerFromItsChatGoesIntoAGroupOfTheServer) {
    ASSERT_NO_FATAL_FAILURE(SignOn());
    ASSERT_TRUE(m_oscar->PushToClient(oscar::Channel2Message(kStranger, "Привет")));
    ASSERT_TRUE(TurnUntil([&] { return HasConversationWith(Widen(kStranger)); }));

    TapAndSettle(Item(Win().GetContactsPage()->GetMenuBar(), u"Новый контакт"));
    auto* screen = Find<CAddContactDlg>();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->GetPageGroupIds(), (std::vector<int32_t>{1}));
    TapAndSettle(Item(Find<CMenuBar>({}, screen), u"Назад"));

    CMessageDlg* chat = OpenChatFromDialogs(Widen(kStranger));
    ASSERT_NE(chat, nullptr);
    CPopupMenu* menu = OpenChatMenu(chat);
    ASSERT_NE(menu, nullptr);
    TapAndSettle(Item(menu, u"Добавить в список контактов"));
    ASSERT_TRUE(TurnUntil([&] { return ServerBuddies().size() == 2; }));
    const auto list = m_oscar->ListOf(kIcqUin);
    ASSERT_TRUE(list.has_value());
    for (const auto& buddy : list->buddies) {
        EXPECT_EQ(buddy.groupId, 1) << buddy.uin;
    }
}

TEST_F(IcqFlows, YesToARequesterAnswersItAndAddsOnlyOneNotListed) {
    ASSERT_NO_FATAL_FAILURE(SignOn());
    struct Requester {
        const char* uin;
        std::vector<std::string> listAfter;
    };
    // A stranger who needs no authorisation of its own, then the listed one.
    const Requester requesters[] = {
        {"300004", {"200001:Катя", "300004:300004"}},
        {kIcqBuddy, {"200001:Катя", "300004:300004"}},
    };
    size_t answers = 0;
    for (const Requester& r : requesters) {
        SCOPED_TRACE(r.uin);
        ASSERT_TRUE(m_oscar->PushToClient(oscar::AuthorizationRequest(r.uin, "Добавь меня")));
        ASSERT_TRUE(TurnUntil([&] { return Box() != nullptr; }));
        TapAndSettle(Button(u"Да", Box()));
        ASSERT_TRUE(TurnUntil([&] { return Sent(0x13, 0x1A).size() == answers + 1; }));
        EXPECT_EQ(Sent(0x13, 0x1A)[answers].data, AuthData(r.uin, "", 1));
        ++answers;
        ASSERT_TRUE(TurnUntil([&] { return ServerBuddies() == r.listAfter; }));
        ASSERT_TRUE(TurnUntil([&] { return Row(Widen(r.uin)) != nullptr; }));
        ASSERT_TRUE(TurnUntil([&] { return Find<CAskDlg>() == nullptr; }));
    }
    // The one already listed was never added again.
    for (const auto& add : Sent(0x13, 0x08)) {
        EXPECT_FALSE(Holds(add.data, oscar::ToBytes(kIcqBuddy)));
    }
}

// A stranger's request, then 101 more strangers writing (or typing): past
// the limit of temporary contacts the oldest one without a screen gives way.
// The open question keeps its requester; and "Да" answers a requester whose
// contact went before the question came up all the same.
TEST_F(IcqFlows, YesAnswersARequesterWhomManyStrangersFollowed) {
    ASSERT_NO_FATAL_FAILURE(SignOn());
    ASSERT_NE(Row(Widen(kIcqBuddy)), nullptr);
    IIm* session = Row(Widen(kIcqBuddy))->GetContact()->owner;
    ASSERT_NE(session, nullptr);
    auto inList = [&](const std::string& uin) {
        CCntList* list = session->GetContactList();
        ZENTO_CAutoCriticalSection guard(&list->lock);
        return list->FindContact(Widen(uin)) != nullptr;
    };
    // What a wait that ran out saw: how far the session got, and its links.
    auto Listed = [&](int first, int count) {
        int listed = 0;
        for (int i = 0; i < count; ++i) {
            listed += inList(std::to_string(first + i)) ? 1 : 0;
        }
        return listed;
    };
    // Typing strangers get temporary contacts too, and no chats: the second
    // case costs no hundred chat screens.
    struct Case {
        const char* name;
        std::string requester;
        int firstStranger;
        bool questionFirst;
        bool typing;
    };
    const Case cases[] = {
        {"strangers write while the question is open", "300010", 400000, true, false},
        {"strangers typed before the question came", "300011", 410000, false, true},
    };
    size_t answers = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t snacsBefore = m_oscar->Snacs().size();
        ASSERT_TRUE(m_oscar->PushToClient(oscar::AuthorizationRequest(c.requester, "Добавь")));
        if (c.questionFirst) {
            ASSERT_TRUE(TurnUntil([&] { return Box() != nullptr; }));
        }
        const int count = int(CCntList::kTemporaryContactLimit) + 1;
        for (int i = 0; i < count; ++i) {
            const std::string stranger = std::to_string(c.firstStranger + i);
            ASSERT_TRUE(m_oscar->PushToClient(c.typing
                                                  ? oscar::TypingNotice(stranger, 2)
                                                  : oscar::Channel1Message(stranger, "Привет")));
        }
        // Only the session's thread runs meanwhile: no chat shows any of them.
        const std::string last = std::to_string(c.firstStranger + count - 1);
        ASSERT_TRUE(m_oscar->WaitUntil([&] { return inList(last); }, std::chrono::seconds(30)))
            << Listed(c.firstStranger, count) << " of the strangers listed; " << Links(snacsBefore);
        EXPECT_EQ(inList(c.requester), c.questionFirst) << Links(snacsBefore);
        ASSERT_TRUE(TurnUntil([&] { return Box() != nullptr; }));
        TapAndSettle(Button(u"Да", Box()));
        ASSERT_TRUE(TurnUntil([&] { return Sent(0x13, 0x1A).size() == answers + 1; }));
        EXPECT_EQ(Sent(0x13, 0x1A)[answers].data, AuthData(c.requester, "", 1));
        ++answers;
        ASSERT_TRUE(TurnUntil([&] {
            const auto held = ServerBuddies();
            return std::find(held.begin(), held.end(), c.requester + ":" + c.requester) !=
                   held.end();
        }));
        ASSERT_TRUE(TurnUntil([&] { return Row(Widen(c.requester)) != nullptr; }));
        ASSERT_TRUE(TurnUntil([&] { return Box() == nullptr; }));
    }
}

TEST_F(IcqFlows, ADeletedContactLeavesTheServersListAndTheWindow) {
    ASSERT_NO_FATAL_FAILURE(SignOn());
    ASSERT_NO_FATAL_FAILURE(ChooseInBuddysMoreMenu(u"Удалить контакт"));
    ASSERT_TRUE(TurnUntil([&] { return Box() != nullptr; }));
    TapAndSettle(Button(u"Да", Box()));
    ASSERT_TRUE(TurnUntil([&] { return ServerBuddies().empty(); }));
    ASSERT_TRUE(TurnUntil([&] { return Row(Widen(kIcqBuddy)) == nullptr; }));
    EXPECT_EQ(ChatWith(Widen(kIcqBuddy)), nullptr);
}

// With the connection gone the session would drop a deletion at its next
// sign-on: the user is told, and the chat and the contact stay. Signed on
// again, the same steps delete it.
TEST_F(IcqFlows, ADeletionWhileOfflineIsRefusedAndWorksOnceSignedOnAgain) {
    ASSERT_NO_FATAL_FAILURE(SignOn());
    const std::u16string buddy = Widen(kIcqBuddy);
    CMessageDlg* chat = OpenChatFromList(buddy);
    ASSERT_NE(chat, nullptr);
    const uint64_t connection = IcqServiceConnection();
    ASSERT_TRUE(m_oscar->Drop(connection));
    ASSERT_TRUE(TurnUntil([&] { return ShownStatus(kProtocolIcq) == ImStatusOffline; }));

    ASSERT_NO_FATAL_FAILURE(ChooseInMoreMenu(chat, u"Удалить контакт"));
    CAskDlg* box = Box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(Text(box->m_question), u"Контакт не удален:\nнет подключения к сети.");
    TapAndSettle(Button(u"Да", box));
    EXPECT_EQ(Box(), nullptr);
    ASSERT_EQ(ChatWith(buddy), chat);
    EXPECT_TRUE(chat->IsOnScreen());
    EXPECT_NE(Row(buddy), nullptr);

    ASSERT_NO_FATAL_FAILURE(LeaveChat(chat));
    ChooseStatus(kProtocolIcq, u"В сети");
    ASSERT_TRUE(TurnUntil([&] {
        return ShownStatus(kProtocolIcq) == ImStatusOnline && RowOnline(buddy) &&
               IcqServiceConnection() != connection;
    }));
    EXPECT_EQ(ServerBuddies(), std::vector<std::string>{"200001:Катя"});
    ASSERT_EQ(OpenChatFromList(buddy), chat);
    ASSERT_NO_FATAL_FAILURE(ChooseInMoreMenu(chat, u"Удалить контакт"));
    ASSERT_NE(Box(), nullptr);
    TapAndSettle(Button(u"Да", Box()));
    ASSERT_TRUE(TurnUntil([&] { return ServerBuddies().empty(); }));
    ASSERT_TRUE(TurnUntil([&] { return Row(buddy) == nullptr; }));
    EXPECT_EQ(ChatWith(buddy), nullptr);
}

TEST_F(IcqFlows, SavedPhoneNumbersReachTheServerWithoutRenameOrMove) {
    ASSERT_NO_FATAL_FAILURE(SignOn());
    ASSERT_NO_FATAL_FAILURE(ChooseInBuddysMoreMenu(u"Редактировать телефоны..."));
    auto* phones = Find<CEditUserPhoneDlg>();
    ASSERT_NE(phones, nullptr);
    phones->GetInputs()[0]->SetText(u"79161234567");
    phones->GetInputs()[1]->SetText(u"380441234567");
    CButton* save = Find<CButton>(
        [&](CButton& b) {
            return b.GetX() < phones->GetWidth() / 2 && b.GetY() > phones->GetHeight() / 2 &&
                   b.GetWidth() > b.GetHeight() * 2;
        },
        phones);
    ASSERT_NE(save, nullptr);
    const size_t before = Sent(0x13, 0x09).size();
    TapAndSettle(save);
    ASSERT_TRUE(TurnUntil([&] { return Sent(0x13, 0x09).size() == before + 1; }));
    const oscar::Bytes item = Sent(0x13, 0x09).back().data;
    EXPECT_TRUE(Holds(item, oscar::ToBytes("+7 9161234567 SMS")));
    EXPECT_TRUE(Holds(item, oscar::ToBytes("+380 441234567")));
    EXPECT_TRUE(Holds(item, oscar::ToBytes("Катя")));
    Turn(10);
    EXPECT_TRUE(Sent(0x13, 0x11).empty());
    EXPECT_EQ(ServerBuddies(), std::vector<std::string>{"200001:Катя"});
}

// Pixels of text colour (dark on the light field) inside a widget.
int DarkPixels(const std::function<uint32_t(int, int)>& pixel, CWidget* widget) {
    int dark = 0;
    for (int y = widget->GetAbsY() + 2; y < widget->GetAbsY() + widget->GetHeight() - 2; ++y) {
        for (int x = widget->GetAbsX() + 2; x < widget->GetAbsX() + widget->GetWidth() - 2; ++x) {
            const uint32_t c = pixel(x, y);
            dark += ((c >> 16) & 0xFF) < 0x80 && ((c >> 8) & 0xFF) < 0x80 && (c & 0xFF) < 0x80;
        }
    }
    return dark;
}

// A stranger is in no list on the server: the numbers saved for it stay
// with its contact (the editor shows them again), and go along into the
// server's list when it is added.
TEST_F(IcqFlows, AStrangersSavedPhonesStayAndGoAlongIntoTheList) {
    ASSERT_NO_FATAL_FAILURE(SignOn());
    const std::string stranger = "300005";
    ASSERT_TRUE(m_oscar->PushToClient(oscar::Channel1Message(stranger, "Привет")));
    ASSERT_TRUE(TurnUntil([&] { return HasConversationWith(Widen(stranger)); }));
    CMessageDlg* chat = OpenChatFromDialogs(Widen(stranger));
    ASSERT_NE(chat, nullptr);
    ASSERT_NO_FATAL_FAILURE(ChooseInMoreMenu(chat, u"Редактировать телефоны..."));
    auto* phones = Find<CEditUserPhoneDlg>();
    ASSERT_NE(phones, nullptr);
    phones->GetInputs()[0]->SetText(u"79161234567");
    phones->GetInputs()[1]->SetText(u"380441234567");
    const size_t before = Sent(0x13, 0x09).size();
    TapAndSettle(PictureButton(phones, 44));
    CContact* contact = chat->GetContact();
    // The session keeps the numbers before its answer reaches the editor,
    // which leaves only then: the chat's menu is the user's again after.
    ASSERT_TRUE(TurnUntil([&] {
        ZENTO_CAutoCriticalSection guard(&contact->lock);
        return contact->phones == u"79161234567,380441234567" &&
               Find<CEditUserPhoneDlg>() == nullptr;
    }));
    EXPECT_EQ(Sent(0x13, 0x09).size(), before);

    ASSERT_NO_FATAL_FAILURE(ChooseInMoreMenu(chat, u"Редактировать телефоны..."));
    phones = Find<CEditUserPhoneDlg>();
    ASSERT_NE(phones, nullptr);
    const std::vector<CRtfEdit*>& inputs = phones->GetInputs();
    EXPECT_EQ(Text(inputs[0]->GetText()), u"79161234567");
    EXPECT_EQ(Text(inputs[1]->GetText()), u"380441234567");
    Paint();
    auto pixel = [&](int x, int y) { return Pixel(x, y); };
    EXPECT_GT(DarkPixels(pixel, inputs[0]), DarkPixels(pixel, inputs[2]) + 20);
    EXPECT_GT(DarkPixels(pixel, inputs[1]), DarkPixels(pixel, inputs[2]) + 20);
    TapAndSettle(PictureButton(phones, 42));

    CPopupMenu* menu = OpenChatMenu(chat);
    ASSERT_NE(menu, nullptr);
    TapAndSettle(Item(menu, u"Добавить в список контактов"));
    ASSERT_TRUE(TurnUntil([&] {
        for (const auto& modify : Sent(0x13, 0x09)) {
            if (Holds(modify.data, oscar::ToBytes(stranger)) &&
                Holds(modify.data, oscar::ToBytes("+7 9161234567 SMS")) &&
                Holds(modify.data, oscar::ToBytes("+380 441234567"))) {
                return true;
            }
        }
        return false;
    }));
    ASSERT_TRUE(TurnUntil([&] { return ServerBuddies().size() == 2; }));
    ASSERT_TRUE(TurnUntil([&] {
        ZENTO_CAutoCriticalSection guard(&contact->lock);
        return !contact->IsTemporary() && contact->phones == u"79161234567,380441234567";
    }));
}

TEST_F(IcqFlows, AStatusTextStoredWithTheAccountGoesOutAtSignOn) {
    ASSERT_NO_FATAL_FAILURE(SignOn({StatusEntry(ImStatusAway, u"на обеде")}));
    ASSERT_TRUE(TurnUntil([&] {
        for (const auto& snac : Sent(0x0001, 0x001E)) {
            if (Holds(snac.data, oscar::ToBytes(" на обеде"))) {
                return true;
            }
        }
        return false;
    }));
    EXPECT_EQ(IcqStatuses().back(), 0x10020001u);
}

TEST_F(IcqFlows, TypingInAChatTellsItsContactAndAHiddenChatTellsNoOne) {
    ASSERT_NO_FATAL_FAILURE(SignOn());
    auto typeKeys = [&](const std::u16string& text) {
        for (char16_t ch : text) {
            Win().DispatchKey(kKeyChar, ch);
            Turn();
        }
    };
    // A stranger's message parks his conversation without a chat (made
    // only once it is opened): what the user types on the list tells the
    // stranger nothing.
    ASSERT_TRUE(m_oscar->PushToClient(oscar::Channel2Message(kStranger, "Привет")));
    ASSERT_TRUE(TurnUntil([&] { return HasConversationWith(Widen(kStranger)); }));
    EXPECT_EQ(ChatWith(Widen(kStranger)), nullptr);
    typeKeys(u"abc");

    // In the buddy's chat the first character typed is a notice "begun" to
    // her; the next, a moment later, tells her nothing new.
    CMessageDlg* chat = OpenChatFromList(Widen(kIcqBuddy));
    ASSERT_NE(chat, nullptr);
    typeKeys(u"Да");
    EXPECT_EQ(Text(chat->GetInput()->GetText()), u"Да");
    // Then one character in the stranger's chat: notices go out in the order
    // they were asked for, so once the stranger's is in, every one asked for
    // before it is in too.
    ASSERT_NO_FATAL_FAILURE(LeaveChat(chat));
    CMessageDlg* strangers = OpenChatFromDialogs(Widen(kStranger));
    ASSERT_NE(strangers, nullptr);
    TypeInto(strangers, u"!");
    EXPECT_EQ(Text(strangers->GetInput()->GetText()), u"!");
    auto begun = [](const char* uin) {
        oscar::Writer w;
        w.Zeros(8).U16(1).ByteString(uin).U16(2);
        return w.bytes();
    };
    ASSERT_TRUE(TurnUntil([&] {
        const auto sent = Sent(0x0004, 0x0014);
        return !sent.empty() && sent.back().data == begun(kStranger);
    }));
    std::vector<oscar::Bytes> notices;
    for (const auto& notice : Sent(0x0004, 0x0014)) notices.push_back(notice.data);
    EXPECT_EQ(notices, (std::vector<oscar::Bytes>{begun(kIcqBuddy), begun(kStranger)}));
}

}  // namespace
}  // namespace flows
