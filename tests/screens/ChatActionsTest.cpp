// The chat's commands: send, typing notices, SMS, wake-up, quoting, the
// chat menu and its sub-menus, deleting and re-adding the contact, and
// asking it for authorisation again.
#include "app/CEditUserPhoneDlg.h"
#include "imcore/ChatMessage.h"
#include "platform/Config.h"
#include "screens/ChatActions.h"
#include "tests/screens/ChatFixture.h"
#include "ui/CCheckBoxWidget.h"
#include "ui/CScrollableWidget.h"

namespace {

// Drives one message down the whole send path: tap, session, history file, view, input and sound.
// Each end of that path is checked by itself, since a message could reach the session and still be
// missing from the history or stay in the input.
TEST_F(ChatTest, SendGoesToTheSessionIsStoredShownAndClearsTheInput) {
    StartWithContacts();
    CMessageDlg* chat = Open(m_anna);
    TypeInto(chat, u"Привет");
    Choose(chat->GetMenuStrip(), u"Отправить");
    // Typing the six letters has already left typing notices in the session's sent list, so the
    // count is taken from SentTexts(), where the message stands alone.
    const std::vector<ChatMessage> texts = SentTexts();
    ASSERT_EQ(texts.size(), 1u);
    const ChatMessage& sent = texts[0];
    EXPECT_EQ(sent.to, u"anna@example.ru");
    EXPECT_EQ(sent.from, u"me@example.ru");
    EXPECT_EQ(sent.text, u"Привет");
    EXPECT_NE(sent.time, 0u);
    EXPECT_TRUE(chat->GetInput()->GetText().IsEmpty());
    EXPECT_NE(Shown(chat).find(u"me@example.ru"), std::u16string::npos);
    const std::vector<HistoryMsgRecord> stored = Stored(u"anna@example.ru");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].type, CMessageDlg::kTypeUser);
    EXPECT_EQ(stored[0].sender, u"me@example.ru");
    EXPECT_EQ(stored[0].message_to, u"anna@example.ru");
    // This must be an ASSERT: back() on an empty vector is undefined, so the test has to stop here
    // if no notice came.
    ASSERT_FALSE(m_notices.empty());
    EXPECT_EQ(m_notices.back().soundFile, SoundFilePath(kSoundMessageSent, 3));
}

// What leaves the program is in the history already: a crash between the
// two must not lose a message that the contact received.
TEST_F(ChatTest, EveryMessageSentIsStoredBeforeItLeaves) {
    StartWithContacts();
    {
        // The phones are written under the contact's lock, and the inner block releases it before
        // the chat is opened.
        ZENTO_CAutoCriticalSection guard(&m_anna->lock);
        m_anna->phones = u"222";
    }
    CMessageDlg* chat = Open(m_anna);
    std::vector<std::u16string> storedWhenSent;
    // The hook runs at the moment the session is handed a message and notes the newest stored
    // record of that conversation. A message sent before it was stored would leave the previous
    // record's text here, or "(nothing)" if there was none.
    m_session->onSend = [&](const ChatMessage& message) {
        // Typing notices pass through the same hook but are not stored. Without this return the
        // letters typed below would add entries of their own and spoil the comparison at the end.
        if (message.fTyping) {
            return;
        }
        // An SMS is filed under the number it goes to, here "+222", and not under the contact's
        // address, so the lookup key depends on the kind of message.
        const auto stored = Stored(message.fSms ? message.to : u"anna@example.ru");
        storedWhenSent.push_back(stored.empty() ? u"(nothing)" : stored.back().message);
    };
    TypeInto(chat, u"Привет");
    Choose(chat->GetMenuStrip(), u"Отправить");
    TypeInto(chat, u"смс");
    Choose(OpenChatMenu(chat), u"Отправить Смс");
    // The list of numbers is told from the chat menu by having a parent menu; the other tests find
    // sub-menus the same way.
    CMenuBar* numbers =
        Find<CMenuBar>([](CMenuBar& m) { return m.GetParentMenu() != nullptr; }, chat);
    ASSERT_NE(numbers, nullptr);
    Choose(numbers, u"222");
    Choose(OpenChatMenu(chat), u"Разбудить");
    // The hook captures locals by reference and the session belongs to the fixture, so it is taken
    // off before those locals go out of scope.
    m_session->onSend = nullptr;
    // One entry for each send, in order. If the wake-up left before it was stored, the third entry
    // would read "Привет", the newest record with Anna at that time; an early SMS would give
    // "(nothing)", as the number has no history yet.
    EXPECT_EQ(storedWhenSent, (std::vector<std::u16string>{
                                  u"Привет", u"смс", u"Вы попытались разбудить собеседника"}));
    EXPECT_EQ(SentTexts().size(), 3u);
}

// Two separate reasons to refuse: first an empty input with the connection up, then a filled input
// with the connection down.
TEST_F(ChatTest, NothingIsSentWhenDisconnectedOrEmpty) {
    StartWithContacts();
    CMessageDlg* chat = Open(m_anna);
    Choose(chat->GetMenuStrip(), u"Отправить");
    EXPECT_TRUE(m_session->sent.empty());
    m_session->DropConnection(ImDisconnectNone);
    m_session->Disconnect();
    Deliver();
    TypeInto(chat, u"abc");
    // The control is enabled by hand after the disconnect, so that the refusal has to come from
    // the command's own check and not from a disabled control.
    chat->GetProtocolControls()[0]->SetDisabled(false);
    Choose(chat->GetMenuStrip(), u"Отправить");
    // The list was not cleared since the start, so this also shows that typing "abc" while
    // disconnected sent no typing notices.
    EXPECT_TRUE(m_session->sent.empty());
    // A refused send must leave the text in the input, or the user would lose what was typed.
    EXPECT_EQ(Text(chat->GetInput()->GetText()), u"abc");
    EXPECT_TRUE(Stored(u"anna@example.ru").empty());
}

TEST_F(ChatTest, EveryTypedCharacterSendsOneTypingNoticeAndDeletingSendsNone) {
    StartWithContacts();
    CMessageDlg* chat = Open(m_anna);
    TypeInto(chat, u"абв");
    // Three letters give three notices. The ASSERT fixes the base count that the Backspace below
    // must not change.
    ASSERT_EQ(m_session->sent.size(), 3u);
    for (const ChatMessage& notice : m_session->sent) {
        EXPECT_TRUE(notice.fTyping);
        EXPECT_EQ(notice.to, u"anna@example.ru");
        // A notice says that something is being typed, but does not carry the typed letter.
        EXPECT_TRUE(notice.text.empty());
    }
    // Key down and key up are dispatched apart, with a turn of the loop after each, so that a
    // notice sent on either of them would be counted.
    Win().DispatchKey(kKeyDown, platform::VK_BACK);
    Turn();
    Win().DispatchKey(kKeyUp, platform::VK_BACK);
    Turn();
    EXPECT_EQ(m_session->sent.size(), 3u);
    EXPECT_TRUE(Stored(u"anna@example.ru").empty());
}

// The quote is put after the text, with a line break and the mark before each of its lines. Only
// "\r\n" parts lines: "a\r\nb" gives two marks, while the lone "\n" in "a\nb" stays inside one
// quoted line. A break at the end of the quote yields a last line with just the mark, and the
// leading break is added even when the text is empty.
TEST(ChatQuote, EachQuotedLineStartsANewLineWithTheMark) {
    const struct {
        const char16_t* text;
        const char16_t* quote;
        const char16_t* result;
    } cases[] = {
        {u"x", u"a\r\nb", u"x\r\n>>a\r\n>>b"},
        {u"", u"a", u"\r\n>>a"},
        {u"x", u"a\r\n", u"x\r\n>>a\r\n>>"},
        {u"x", u"a\nb", u"x\r\n>>a\nb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuoteInto(c.text, c.quote), c.result);
    }
}

TEST_F(ChatTest, TheQuoteSwitchSelectsInsteadOfScrollingAndQuotesOnRelease) {
    StartWithContacts();
    CMessageDlg* chat = Open(m_anna);
    CCheckBoxWidget* quote = chat->GetQuoteSwitch();
    TapOn(quote);
    ASSERT_TRUE(quote->IsChecked());
    // Selecting and scrolling are always opposite here: switching the quote on must turn one on
    // and the other off, and switching it off must put both back.
    EXPECT_TRUE(chat->GetHistory()->IsSelectable());
    EXPECT_FALSE(chat->GetHistory()->GetScrollView()->IsScrollingEnabled());
    // The second tap is the release that would quote the selection. With nothing selected it must
    // not leave even a bare mark in the input.
    TapOn(quote);
    EXPECT_FALSE(chat->GetHistory()->IsSelectable());
    EXPECT_TRUE(chat->GetHistory()->GetScrollView()->IsScrollingEnabled());
    // Nothing was selected: the input stays as it was.
    EXPECT_TRUE(chat->GetInput()->GetText().IsEmpty());
}

TEST_F(ChatTest, TheSmsListSendsTheInputToEachNumberAndShowsItAsSms) {
    StartWithContacts();
    {
        ZENTO_CAutoCriticalSection guard(&m_anna->lock);
        // The field holds several numbers in one string, parted by a comma, and the menu below
        // offers an item for each.
        m_anna->phones = u"+7 111,222";
    }
    CMessageDlg* chat = Open(m_anna);
    TypeInto(chat, u"смс");
    // Drops the typing notices that entering the text has sent.
    m_session->sent.clear();
    CMenuBar* menu = OpenChatMenu(chat);
    ASSERT_NE(menu, nullptr);
    Choose(menu, u"Отправить Смс");
    CMenuBar* list = Find<CMenuBar>([](CMenuBar& m) { return m.GetParentMenu() != nullptr; }, chat);
    ASSERT_NE(list, nullptr);
    // The first number must be listed too, although the second is the one chosen.
    ASSERT_NE(Item(list, u"7"), nullptr);
    Choose(list, u"222");
    ASSERT_EQ(SentTexts().size(), 1u);
    // The item reads "222", but the message goes to "+222": the plus is put before the number on
    // the way out, and the history below is filed under that same form.
    EXPECT_EQ(SentTexts()[0].to, u"+222");
    EXPECT_TRUE(SentTexts()[0].fSms);
    // Unlike a chat message, an SMS leaves with an empty sender, and its stored record has none
    // either.
    EXPECT_TRUE(SentTexts()[0].from.empty());
    const std::vector<HistoryMsgRecord> stored = Stored(u"+222");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].type, CMessageDlg::kTypeSms);
    EXPECT_TRUE(stored[0].sender.empty());
    // Choosing a number must also close the list, so no menu with a parent is left in the chat.
    EXPECT_EQ(Find<CMenuBar>([](CMenuBar& m) { return m.GetParentMenu() != nullptr; }, chat),
              nullptr);
}

TEST_F(ChatTest, SmsWithoutANumberOpensThePhoneScreen) {
    StartWithContacts();
    CMessageDlg* chat = Open(m_anna);
    CMenuBar* menu = OpenChatMenu(chat);
    ASSERT_NE(menu, nullptr);
    // Anna is given no phones here, so there is no list to offer: the same item brings up the
    // phone editor for her and the chat menu goes away.
    Choose(menu, u"Отправить Смс");
    auto* phones = Find<CEditUserPhoneDlg>({}, chat);
    ASSERT_NE(phones, nullptr);
    EXPECT_EQ(phones->GetContact(), m_anna);
    EXPECT_EQ(Find<CPopupMenu>({}, chat), nullptr);
}

TEST_F(ChatTest, AWakeUpCarriesTheConfiguredAddressAndShowsTheShortText) {
    platform::SetConfigOverride("DOWNLOAD_URL", "http://127.0.0.1:9/get");
    StartWithContacts();
    CMessageDlg* chat = Open(m_anna);
    Choose(OpenChatMenu(chat), u"Разбудить");
    // The override is cleared before the first ASSERT, because a failing ASSERT leaves the
    // function at once and would keep the override set for the tests that follow.
    platform::ClearConfigOverride("DOWNLOAD_URL");
    const std::vector<ChatMessage> texts = SentTexts();
    ASSERT_EQ(texts.size(), 1u);
    const ChatMessage& sent = texts[0];
    EXPECT_TRUE(sent.fWakeup);
    EXPECT_EQ(sent.to, u"anna@example.ru");
    // The contact gets this long text with the configured address at its end, while the view and
    // the history get the short one, so the two are checked apart.
    EXPECT_EQ(sent.text,
              u"Собеседник попытался вас разбудить, однако у вас установлена устаревшая версия "
              u"Korvina Велотака без поддержки функции \"Будильник\". Скачать новую версию вы "
              u"можете здесь: http://127.0.0.1:9/get\r\n");
    EXPECT_NE(Shown(chat).find(u"Вы попытались разбудить собеседника"), std::u16string::npos);
    const std::vector<HistoryMsgRecord> stored = Stored(u"anna@example.ru");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].message, u"Вы попытались разбудить собеседника");
    EXPECT_EQ(m_notices.back().soundFile, SoundFilePath(kSoundRing, 3));
    EXPECT_EQ(Find<CPopupMenu>({}, chat), nullptr);
}

TEST_F(ChatTest, AWakeUpWithoutConnectionLeavesTheMenuOpen) {
    StartWithContacts();
    CMessageDlg* chat = Open(m_anna);
    m_session->Disconnect();
    CMenuBar* menu = OpenChatMenu(chat);
    Choose(menu, u"Разбудить");
    EXPECT_TRUE(m_session->sent.empty());
    // Compared with the pointer from before the tap: the very same menu must still be open, not a
    // new one.
    EXPECT_EQ(Find<CPopupMenu>({}, chat), menu);
}

// The menu offers one of two items by the contact's state: a temporary contact can be added, one
// marked notInList can be asked again. Both end in the same add request at the session and differ
// in the group id: 7 for the contact in the group, 1000001 for the one without a group.
TEST_F(ChatTest, ReAddAndAskAgainUseTheGroupOrTheNoGroupId) {
    StartWithContacts();
    CKindContact* temporary = AddKindContact(m_session, u"t@example.ru", u"Т", nullptr);
    temporary->temporary = true;
    CKindContact* grouped = AddKindContact(m_session, u"g@example.ru", u"Г", m_group);
    grouped->notInList = true;
    const struct {
        CContact* contact;
        const char16_t* item;
        const char16_t* absent;
        int group;
    } cases[] = {
        {temporary, u"Добавить в список контактов", u"Перезапросить авторизацию", 1000001},
        {grouped, u"Перезапросить авторизацию", u"Добавить в список контактов", 7},
    };
    for (const auto& c : cases) {
        // Emptied in each round, so that the size of one below counts this contact's request
        // alone.
        m_session->added.clear();
        CMessageDlg* chat = Open(c.contact);
        CMenuBar* menu = OpenChatMenu(chat);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(Item(menu, c.absent), nullptr);
        Choose(menu, c.item);
        ASSERT_EQ(m_session->added.size(), 1u);
        EXPECT_EQ(m_session->added[0].uid, c.contact->uid);
        EXPECT_EQ(m_session->added[0].nickname, c.contact->nickname);
        EXPECT_EQ(m_session->added[0].groupId, c.group);
        EXPECT_TRUE(m_session->added[0].text.empty());
        // The chat is closed before the next contact's chat is opened, so one round's menu cannot
        // be found in the next.
        Page().CloseDialog(chat);
    }
    // A plain contact has neither item.
    CMenuBar* menu = OpenChatMenu(Open(m_anna));
    EXPECT_EQ(Item(menu, u"Добавить в список контактов"), nullptr);
    EXPECT_EQ(Item(menu, u"Перезапросить авторизацию"), nullptr);
}

// "Перезапросить авторизацию" adds a contact that is in the list already:
// what it does is ask for authorisation again, and each of its outcomes is
// told so, where "Добавить в список контактов" tells an add.
TEST_F(ChatTest, AskingForAuthorisationAgainIsToldAsThatRequest) {
    // Each row sets the contact's state and the session's behaviour, and names the three texts
    // that the result box must show. The last two rows are plain adds, there to show that the same
    // request is worded differently for a temporary contact.
    struct Case {
        const char* name;
        bool temporary;  // else in the list, not authorised
        int protocol;
        bool connected;
        bool refused;
        bool noReply;
        const char16_t* title;
        const char16_t* question;
        const char16_t* note;
    };
    const Case cases[] = {
        {"asked", false, kProtocolOvtp, true, false, false, u"Запрос авторизации",
         u"Запрос авторизации отправлен.", u""},
        {"refused", false, kProtocolOvtp, true, true, false, u"Запрос авторизации",
         u"Авторизация не запрошена:\nсервер отказал.", u"Попробуйте позже."},
        {"no reply", false, kProtocolIcq, true, false, true, u"Запрос авторизации",
         u"Авторизация не запрошена:\nнет ответа от сервера.", u"Подключитесь и повторите."},
        {"offline", false, kProtocolIcq, false, false, false, u"Запрос авторизации",
         u"Авторизация не запрошена:\nнет подключения к сети.", u"Подключитесь и повторите."},
        {"added", true, kProtocolOvtp, true, false, false, u"Добавление контакта",
         u"Контакт добавлен в список контактов.", u""},
        {"add without reply", true, kProtocolIcq, true, false, true, u"Добавление контакта",
         u"Контакт не добавлен:\nнет ответа от сервера.", u"Подключитесь и проверьте список."},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart(first);
        StartWithContacts();
        m_session->SetProtocolType(c.protocol);
        m_session->connected = c.connected;
        m_session->refuseEdits = c.refused;
        // Holds the answer back, so that the row can end the request itself with a "no reply"
        // further down.
        m_session->holdAdds = c.noReply;
        CKindContact* contact =
            AddKindContact(m_session, u"g@example.ru", u"Г", c.temporary ? nullptr : m_group);
        contact->temporary = c.temporary;
        contact->notInList = !c.temporary;
        CMessageDlg* chat = Open(contact);
        Choose(OpenChatMenu(chat),
               c.temporary ? u"Добавить в список контактов" : u"Перезапросить авторизацию");
        // Offline, the request must not reach the session at all. A refused one still counts,
        // since the session has to receive it before it can refuse.
        EXPECT_EQ(m_session->added.size(), c.connected ? 1u : 0u);
        if (c.noReply) {
            // A held request has to be there to answer. The delivery after it brings the outcome
            // to the screen, where the box is then looked for.
            ASSERT_TRUE(m_session->AnswerAdd(kAnswerNoReply, 0, true));
            Deliver();
        }
        CAskDlg* box = Find<CAskDlg>({}, chat);
        ASSERT_NE(box, nullptr);
        // One outcome, one box: a second one stacked over the first would pass the text checks but
        // fail here.
        EXPECT_EQ(Count<CAskDlg>(), 1);
        EXPECT_EQ(Text(box->m_title), c.title);
        EXPECT_EQ(Text(box->m_question), c.question);
        EXPECT_EQ(Text(box->m_note), c.note);
        TapOn(Button(u"Да", box));
        Tick(5);
        EXPECT_EQ(Find<CAskDlg>({}, chat), nullptr);
    }
}

TEST_F(ChatTest, DeletingTheContactAsksThenClosesTheChatAndDeletesAtTheSession) {
    StartWithContacts();
    CMessageDlg* chat = Open(m_boris);
    // The chat is destroyed by the deletion, so its end is seen through this reference, which
    // turns null, and the raw pointer is not used after the "Да".
    CWidgetRef<CMessageDlg> watch(chat);
    Choose(OpenChatMenu(chat), u"Дополнительно");
    CMenuBar* more = Find<CMenuBar>([](CMenuBar& m) { return m.GetParentMenu() != nullptr; }, chat);
    ASSERT_NE(more, nullptr);
    Choose(more, u"Удалить контакт");
    CAskDlg* box = Find<CAskDlg>({}, chat);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(Text(box->m_title), u"Удаление контакта");
    EXPECT_EQ(Text(box->m_question), u"Вы действительно хотите\r\n удалить контакт \"Борис\"?");
    TapOn(Button(u"Да", box));
    Tick(5);
    EXPECT_EQ(watch.Get(), nullptr);
    EXPECT_EQ(Page().GetChatCount(), 0u);
    EXPECT_EQ(m_session->deleted, (std::vector<std::u16string>{u"boris@example.ru"}));
}

// A double tap on "Дополнительно" as a finger makes it: the second tap
// where the first landed (the middle of the item, or its upper half),
// before the slide that the first one started has taken a step, or 40, 80
// and 150 ms after the first against the loop's 100 ms beat. The menu that
// slides in has "Удалить контакт" and "Загрузить аватар" there; the second
// tap only ends the slide: no question, no avatar asked for, the menu open.
TEST_F(ChatTest, ADoubleTapOnMoreChoosesNothingInTheMenuItBrings) {
    // Both taps use the same point of the screen, while what lies under it changes as the new menu
    // slides in. Each round must end with no menu open, since the next one opens the chat menu
    // anew.
    struct Spot {
        const char* name;
        // Used as height * quarter / 4: for an item 40 pixels high, 2 gives 20, the middle, and 1
        // gives 10.
        int quarter;  // of the item's height, from its top
    };
    const Spot spots[] = {{"middle", 2}, {"upper half", 1}};
    StartWithContacts();
    CMessageDlg* chat = Open(m_boris);
    for (const Spot& spot : spots) {
        for (const uint32_t gapMs : {0u, 40u, 80u, 150u}) {
            SCOPED_TRACE(std::string(spot.name) + ", " + std::to_string(gapMs) + " ms");
            CMenuBar* menu = OpenChatMenu(chat);
            ASSERT_NE(menu, nullptr);
            CButton* more = Item(menu, u"Дополнительно");
            ASSERT_NE(more, nullptr);
            Paint();
            // The point is worked out once, before the first tap, because the item may have moved
            // by the time of the second.
            const int x = more->GetAbsX() + more->GetWidth() / 2;
            const int y = more->GetAbsY() + more->GetHeight() * spot.quarter / 4;
            Wait(30);
            Tap(x, y);
            // The slide must be under way already, otherwise the second tap would meet a resting
            // menu and the round would prove nothing.
            ASSERT_TRUE(Win().IsSliding());
            Wait(gapMs);
            Tap(x, y);
            // Gives the slide ample time to finish and a wrongly chosen item time to bring up its
            // box before the checks.
            Tick(20);
            EXPECT_EQ(Find<CAskDlg>({}, chat), nullptr);
            EXPECT_TRUE(m_session->deleted.empty());
            CMenuBar* shown =
                Find<CMenuBar>([](CMenuBar& m) { return m.GetParentMenu() != nullptr; }, chat);
            ASSERT_NE(shown, nullptr) << "the menu brought was closed";
            EXPECT_NE(Item(shown, u"Удалить контакт"), nullptr);
            // A left edge at 0 shows that the menu has come to rest in its place and was not
            // stopped on the way.
            EXPECT_EQ(shown->GetX(), 0);
            // Two steps back: the first leaves the sub-menu for the chat menu, which is still
            // alive under its old pointer, and the second closes that one.
            Choose(shown, u"Назад");
            Choose(menu, u"Назад");
            ASSERT_EQ(Find<CPopupMenu>({}, chat), nullptr);
        }
    }
    EXPECT_EQ(Page().GetChatCount(), 1u);
}

// An ICQ session drops what was asked of it while offline: there the
// deletion is refused with a notice and the chat stays, also when the
// connection goes while the question is up. The other network keeps its
// requests until it is connected again and deletes as ever.
TEST_F(ChatTest, DeletingWhileOfflineIsRefusedWhereTheSessionWouldDropIt) {
    // The connection is given for two moments, when the item is chosen and when the question is
    // answered, because it can be lost in between.
    struct Case {
        const char* name;
        int protocol;
        bool onlineAtMenu;
        bool onlineAtYes;
        bool refused;
    };
    const Case cases[] = {
        {"ICQ offline", kProtocolIcq, false, false, true},
        {"ICQ offline once asked", kProtocolIcq, true, false, true},
        {"ICQ online", kProtocolIcq, true, true, false},
        {"OVTP offline", kProtocolOvtp, false, false, false},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart(first);
        StartWithContacts();
        m_session->SetProtocolType(c.protocol);
        m_session->connected = c.onlineAtMenu;
        CMessageDlg* chat = Open(m_boris);
        CWidgetRef<CMessageDlg> watch(chat);
        Choose(OpenChatMenu(chat), u"Дополнительно");
        CMenuBar* more =
            Find<CMenuBar>([](CMenuBar& m) { return m.GetParentMenu() != nullptr; }, chat);
        ASSERT_NE(more, nullptr);
        Choose(more, u"Удалить контакт");
        CAskDlg* box = Find<CAskDlg>({}, chat);
        ASSERT_NE(box, nullptr);
        // Without "Нет" the box is a notice and not a question, so there is nothing to confirm and
        // the checks go on below with this same box.
        if (c.refused && !c.onlineAtMenu) {
            // Told at once: no question that could only be refused.
            EXPECT_EQ(Button(u"Нет", box), nullptr);
        } else {
            EXPECT_EQ(Text(box->m_question),
                      u"Вы действительно хотите\r\n удалить контакт \"Борис\"?");
            // The connection changes while the question is up, so the check made when the item was
            // chosen no longer holds and has to be made again on "Да".
            m_session->connected = c.onlineAtYes;
            TapOn(Button(u"Да", box));
            Tick(5);
            if (!c.refused) {
                EXPECT_EQ(watch.Get(), nullptr);
                EXPECT_EQ(m_session->deleted, (std::vector<std::u16string>{u"boris@example.ru"}));
                // The chat is gone in this case; what follows is for refused deletions and would
                // use its pointer.
                continue;
            }
            // The question was closed by the tap, so the box is looked up again: this one is the
            // notice that came in its place.
            box = Find<CAskDlg>({}, chat);
            ASSERT_NE(box, nullptr);
        }
        // Both ways of being refused meet here and must show the same notice, whether or not a
        // question came first.
        EXPECT_EQ(Text(box->m_title), u"Удаление контакта");
        EXPECT_EQ(Text(box->m_question), u"Контакт не удален:\nнет подключения к сети.");
        EXPECT_EQ(Text(box->m_note), u"Подключитесь и повторите.");
        EXPECT_EQ(Count<CAskDlg>(), 1);
        TapOn(Button(u"Да", box));
        Tick(5);
        EXPECT_EQ(Find<CAskDlg>({}, chat), nullptr);
        // The ASSERT proves that the chat is still alive before its raw pointer is used on the
        // next line.
        ASSERT_EQ(watch.Get(), chat);
        EXPECT_TRUE(chat->IsOnScreen());
        EXPECT_EQ(Page().GetChatCount(), 1u);
        EXPECT_TRUE(m_session->deleted.empty());
    }
}

TEST_F(ChatTest, DeleteHistoryEmptiesTheStoredConversationAndLeavesTheChatAsItIs) {
    StartWithContacts();
    // One message received and one sent, so that the deletion has a record of each direction to
    // remove.
    m_session->Deliver(m_anna, u"от Анны");
    Deliver();
    CMessageDlg* chat = Open(m_anna);
    TypeInto(chat, u"Анне");
    Choose(chat->GetMenuStrip(), u"Отправить");
    ASSERT_EQ(Stored(u"anna@example.ru").size(), 2u);
    Choose(OpenChatMenu(chat), u"Дополнительно");
    CMenuBar* more = Find<CMenuBar>([](CMenuBar& m) { return m.GetParentMenu() != nullptr; }, chat);
    ASSERT_NE(more, nullptr);
    Choose(more, u"Удалить историю");
    EXPECT_TRUE(Stored(u"anna@example.ru").empty());
    // Only the stored records go: the open view keeps the lines it already shows.
    EXPECT_NE(Shown(chat).find(u"от Анны"), std::u16string::npos);
    EXPECT_EQ(Find<CMenuBar>([](CMenuBar& m) { return m.GetParentMenu() != nullptr; }, chat),
              nullptr);
}

}  // namespace
