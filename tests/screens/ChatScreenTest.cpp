// The chat screen: its layout, the stored messages it opens with, what it
// does with a received message, the send item following the connection.
#include <sqlite3.h>

#include <iostream>

#include "app/CContactWidget.h"
#include "imcore/storage/CAppDatabase.h"
#include "imcore/storage/CSettingStorage.h"
#include "platform/Window.h"
#include "tests/screens/ChatFixture.h"
#include "ui/CButtonBar.h"
#include "ui/CKeyboardWidget.h"
#include "ui/CLableWidget.h"
#include "ui/CShowWidgetButton.h"

namespace {

std::u16string Num(int value) {
    // The digits are plain ASCII, so widening them one by one gives valid UTF-16.
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// A message received from Anna by the test account. Tests that need another sender overwrite both
// message_from and sender, as the conversation helper below does.
HistoryMsgRecord StoredRecord(int account, const std::u16string& text) {
    HistoryMsgRecord record;
    record.message_from = u"anna@example.ru";
    record.message_to = u"me@example.ru";
    record.sender = u"anna@example.ru";
    record.message = text;
    record.account = account;
    record.type = CMessageDlg::kTypeContact;
    return record;
}

// The steps the database engine took since the last call: those of every
// statement the store keeps prepared, each counted from zero again.
uint64_t EngineSteps() {
    sqlite3* db = CAppDatabase::Shared() != nullptr ? CAppDatabase::Shared()->Handle() : nullptr;
    uint64_t steps = 0;
    // A null statement asks for the first one, and a null result ends the walk. A statement
    // finalized since the last call takes its count with it, so the sum covers those still
    // prepared.
    for (sqlite3_stmt* stmt = sqlite3_next_stmt(db, nullptr); stmt != nullptr;
         stmt = sqlite3_next_stmt(db, stmt)) {
        steps += static_cast<uint64_t>(sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_VM_STEP, 1));
    }
    return steps;
}

// Shown holds the texts from first to last of the numbered ones, in order,
// and none before first.
void ExpectShownFrom(const std::u16string& shown, const std::u16string& prefix, int first,
                     int last) {
    // The full stop closes the number: without it a search for "a1" would also hit "a10" or
    // "a1000".
    EXPECT_EQ(shown.find(prefix + Num(first - 1) + u"."), std::u16string::npos);
    size_t at = 0;
    for (int i = first; i <= last; ++i) {
        const size_t found = shown.find(prefix + Num(i) + u".");
        // A failed ASSERT leaves only this helper, and the calling test goes on with its next
        // line.
        ASSERT_NE(found, std::u16string::npos) << i;
        EXPECT_GE(found, at) << i;
        at = found;
    }
}

TEST_F(ChatTest, TheChatOpensWithTheLastFiveStoredMessagesOldestFirst) {
    const struct {
        int stored;
        int firstShown;
    } cases[] = {{12, 7}, {3, 0}, {0, 0}};
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Restart(first);
        StartWithContacts();
        // The rows are stored before the chat is opened, since it reads its conversation at that
        // moment.
        for (int i = 0; i < c.stored; ++i) {
            CHistoryStorage::GetInstance()->AddMessage(
                StoredRecord(m_accountId, u"m" + Num(i) + u"."));
        }
        const std::u16string shown = Shown(Open(m_anna));
        size_t at = 0;
        for (int i = 0; i < c.stored; ++i) {
            const std::u16string text = u"m" + Num(i) + u".";
            const size_t found = shown.find(text);
            if (i < c.firstShown) {
                EXPECT_EQ(found, std::u16string::npos) << i;
                continue;
            }
            ASSERT_NE(found, std::u16string::npos) << i;
            // Each text must be found no earlier than the one before it, which proves the order
            // oldest first.
            EXPECT_GE(found, at) << i;
            at = found;
        }
    }
}

// A friend of years costs what a new one does: the chat reads only the
// newest rows of its conversation, from the end back, so the database
// engine does about as much for 4,000 stored messages of 500 characters as
// for 10. A stranger's unbuilt conversation with unread texts opens on all
// of those, and on none of his older ones.
TEST_F(ChatTest, AChatOpensOnItsNewestRowsAndReadsNoMoreOfALongConversation) {
    constexpr int kLong = 4000;
    constexpr int kShort = 10;
    constexpr int kUnread = 30;
    StartWithContacts();
    // With the prefix, the number and the full stop in front, a record comes to nearly 500
    // characters: "a3999." adds 6 to these 490.
    const std::u16string filler(490, u'ж');
    const auto conversation = [&](const std::u16string& uid, const std::u16string& prefix,
                                  int count) {
        std::vector<HistoryMsgRecord> records;
        for (int i = 0; i < count; ++i) {
            HistoryMsgRecord record = StoredRecord(m_accountId, prefix + Num(i) + u"." + filler);
            record.message_from = uid;
            record.sender = uid;
            records.push_back(std::move(record));
        }
        CHistoryStorage::GetInstance()->AddMessages(std::move(records));
    };
    conversation(u"anna@example.ru", u"a", kLong);
    conversation(u"boris@example.ru", u"b", kShort);

    // This result is dropped on purpose: the call sets the counters to zero, so the next one
    // counts the first opening and not the storing above.
    EngineSteps();
    // Nothing else runs between an opening and the reading of its count. The turns come after both
    // are taken, or their own queries would be counted too.
    CMessageDlg* shortChat = Page().OpenDialog(m_boris);
    const uint64_t shortSteps = EngineSteps();
    CMessageDlg* longChat = Page().OpenDialog(m_anna);
    const uint64_t longSteps = EngineSteps();
    Turn(2);
    std::cout << "engine steps of an opening: " << shortSteps << " for " << kShort
              << " stored messages, " << longSteps << " for " << kLong << "\n";
    // The limit is one and a half times the short opening: 1,000 steps there allow 1,500 here.
    // Reading the whole conversation, with 400 times the rows, would go far beyond it.
    EXPECT_LE(longSteps, shortSteps + shortSteps / 2) << "the opening read the long conversation";
    ExpectShownFrom(Shown(shortChat), u"b", kShort - 5, kShort - 1);
    ExpectShownFrom(Shown(longChat), u"a", kLong - 5, kLong - 1);

    auto* stranger = AddKindContact(m_session, u"stranger@example.ru", u"", m_group);
    // Set before any message is delivered, so the whole run treats this contact as one that is not
    // in the user's list.
    stranger->temporary = true;
    conversation(u"stranger@example.ru", u"s", kLong);
    // The unread texts carry on the numbering of the stored ones, s4000 to s4029 after s3999, so a
    // single range check can tell the two apart.
    for (int i = kLong; i < kLong + kUnread; ++i) {
        m_session->Deliver(stranger, u"s" + Num(i) + u".");
    }
    Deliver();
    // All 30 must still be waiting here. If something had taken them earlier, the opening below
    // would prove nothing about unread texts.
    ASSERT_EQ(Pending(stranger), static_cast<size_t>(kUnread));
    // This also checks that s3999, the newest of the older texts, is absent: the unread ones
    // replace the usual last five and are not added to them.
    ExpectShownFrom(Shown(Open(stranger)), u"s", kLong, kLong + kUnread - 1);
}

TEST_F(ChatTest, PortraitColumnAddsUpToTheScreen) {
    StartWithContacts();
    CMessageDlg* chat = Open(m_anna);
    const int s = GetScale();
    const int h = chat->GetHeight();
    // The positions below are measured up from the bottom edge, so the chat must first be known to
    // fill the window.
    ASSERT_EQ(h, Win().GetHeight());
    EXPECT_EQ(chat->GetHeader()->GetHeight(), 50 * s);
    EXPECT_EQ(chat->GetHistory()->GetY(), 50 * s);
    // At scale 1 the fixed parts are header 50, tool bar 32, input 35, keyboard 100 and menu strip
    // 25, together 242. The history takes what is left.
    EXPECT_EQ(chat->GetHistory()->GetHeight(), h - 242 * s);
    EXPECT_EQ(chat->GetToolBar()->GetY(), h - 192 * s);
    EXPECT_EQ(chat->GetInput()->GetY(), h - 160 * s);
    EXPECT_EQ(chat->GetKeyboard()->GetY(), h - 125 * s);
    EXPECT_EQ(chat->GetMenuStrip()->GetY(), h - 25 * s);
    EXPECT_TRUE(chat->GetKeyboard()->IsVisible());
    EXPECT_EQ(chat->GetToolBar()->m_buttons.size(), 3u);
    ASSERT_EQ(chat->GetProtocolControls().size(), 1u);
    EXPECT_EQ(Text(static_cast<CButton*>(chat->GetProtocolControls()[0])->GetText()), u"Отправить");

    // The keyboard button hides the keyboard and the column grows by it.
    TapOn(chat->GetKeyboardButton());
    EXPECT_FALSE(chat->GetKeyboard()->IsVisible());
    // Without the keyboard's 100 the input and the tool bar move down by that much, 160 to 60 and
    // 192 to 92, and the history gains it, 242 to 142.
    EXPECT_EQ(chat->GetInput()->GetY(), h - 60 * s);
    EXPECT_EQ(chat->GetHistory()->GetHeight(), h - 142 * s);
    EXPECT_EQ(chat->GetToolBar()->GetY(), h - 92 * s);
    TapOn(chat->GetKeyboardButton());
    EXPECT_TRUE(chat->GetKeyboard()->IsVisible());
    EXPECT_EQ(chat->GetInput()->GetY(), h - 160 * s);
}

// The header is the contact's row with its avatar whatever the setting; the
// open-chats row follows the setting.
TEST_F(ChatTest, TheHeaderIsTheContactsRowWithItsAvatarAndOpensTheChatMenu) {
    SettingsRecord settings = CSettingStorage::GetInstance()->GetSettings();
    // Avatars are switched off before the start, so the one in the header cannot come from the
    // setting, while the row in the open-chats list has to lose its own.
    settings.fShowAvatar = false;
    CSettingStorage::GetInstance()->SaveSettings(settings);
    StartWithContacts();
    CMessageDlg* chat = Open(m_anna);
    auto* header = dynamic_cast<CContactWidget*>(chat->GetHeader());
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->GetContact(), m_anna);
    EXPECT_TRUE(header->ShowsAvatar());
    EXPECT_EQ(header->GetHeight(), 50 * GetScale());
    ASSERT_EQ(Page().GetRowList()->m_items.size(), 1u);
    auto* row = dynamic_cast<CContactWidget*>(Page().GetRowList()->m_items[0]);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetContact(), m_anna);
    EXPECT_FALSE(row->ShowsAvatar());
    CMenuBar* menu = OpenChatMenu(chat);
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(Item(menu, u"Архив сообщений..."), nullptr);
}

// A long status text ends in "…" left of the header's menu button instead of
// running under it.
TEST_F(ChatTest, TheHeadersStatusLineStopsBeforeTheMenuButton) {
    StartWithContacts();
    {
        ZENTO_CAutoCriticalSection guard(&m_anna->lock);
        m_anna->statusText = u"на работе до шести, потом в спортзале и домой";
    }
    CMessageDlg* chat = Open(m_anna);
    auto* header = dynamic_cast<CContactWidget*>(chat->GetHeader());
    ASSERT_NE(header, nullptr);
    // Only a button sitting directly in the header is accepted; one nested deeper inside another
    // widget is passed over.
    CButton* menuButton =
        Find<CButton>([&](CButton& b) { return b.GetParent() == header; }, header);
    ASSERT_NE(menuButton, nullptr);
    CLableWidget* status = header->GetStatusLabel();
    ASSERT_NE(status, nullptr);
    const std::u16string shown = status->GetText().ToStdString();
    EXPECT_EQ(shown.back(), u'\u2026');
    // The right edge is taken from the width of the drawn text and not from the label's own width,
    // because it is the text that must not reach the button.
    EXPECT_LE(status->GetX() + status->GetTextWidth(), menuButton->GetX());
}

TEST_F(ChatTest, TheSystemKeyboardHidesTheKeysAndTypedTextReachesTheInput) {
    SettingsRecord settings = CSettingStorage::GetInstance()->GetSettings();
    // Saved before the start, as the chat is expected to open with its on-screen keys already
    // hidden.
    settings.ScreenKeyboard = 2;
    CSettingStorage::GetInstance()->SaveSettings(settings);
    StartWithContacts();
    CMessageDlg* chat = Open(m_anna);
    const int s = GetScale();
    EXPECT_FALSE(chat->GetKeyboard()->IsVisible());
    // The input sits on the menu strip, the column above it.
    EXPECT_EQ(chat->GetInput()->GetY(), chat->GetHeight() - 25 * s - 35 * s);
    EXPECT_EQ(chat->GetToolBar()->GetY(), chat->GetInput()->GetY() - 32 * s);
    EXPECT_EQ(chat->GetHistory()->GetHeight(), chat->GetToolBar()->GetY() - 50 * s);
    // The characters go to the window and not to the input, so the final text also shows that the
    // window passes them on to the chat's input.
    Win().DispatchKey(kKeyChar, u'д');
    Turn();
    Win().DispatchKey(kKeyChar, u'а');
    Turn();
    EXPECT_EQ(Text(chat->GetInput()->GetText()), u"да");
}

TEST_F(ChatTest, APhoneContactsChatSendsSmsAndOneWithoutNumberSendsNothing) {
    StartWithContacts();
    CKindContact* phone = AddKindContact(m_session, u"79161234567", u"Телефон", nullptr);
    // The flag is set before the chat is opened, and the chat then offers the SMS item in place of
    // the usual send item.
    phone->phone = true;
    CKindContact* empty = AddKindContact(m_session, u"нет номера", u"Пусто", nullptr);
    empty->phone = true;

    CMessageDlg* chat = Open(phone);
    TypeInto(chat, u"смс");
    Choose(chat->GetMenuStrip(), u"Отправить Смс");
    ASSERT_EQ(SentTexts().size(), 1u);
    // The contact's id holds bare digits; the plus sign is put in front on the way out.
    EXPECT_EQ(SentTexts()[0].to, u"+79161234567");
    EXPECT_TRUE(SentTexts()[0].fSms);

    chat = Open(empty);
    TypeInto(chat, u"смс");
    Choose(chat->GetMenuStrip(), u"Отправить Смс");
    // The count stays at the one message of the first chat. The refused text stays in the input,
    // so the user does not lose it.
    EXPECT_EQ(SentTexts().size(), 1u);
    EXPECT_EQ(Text(chat->GetInput()->GetText()), u"смс");
}

TEST_F(ChatTest, TheSendItemGreysWhenTheConnectionDropsUntilTheNextLogin) {
    StartWithContacts();
    CMessageDlg* chat = Open(m_anna);
    // The same widget is watched through the drop and the new login: its state has to change in
    // place, without the chat being opened again.
    CWidget* send = chat->GetProtocolControls()[0];
    EXPECT_FALSE(send->IsDisabled());
    m_session->DropConnection(ImDisconnectNone);
    Deliver();
    EXPECT_TRUE(send->IsDisabled());
    m_session->AcceptLogin();
    Deliver();
    EXPECT_FALSE(send->IsDisabled());
}

TEST_F(ChatTest, AReceivedWakeUpRingsAndShowsItsOwnText) {
    StartWithContacts();
    CMessageDlg* chat = Open(m_anna);
    // The last flag makes this message a wake-up. Its text is deliberately unlike the fixed
    // sentence, so the two cannot be confused in the checks below.
    m_session->Deliver(m_anna, u"длинное объяснение", false, false, true);
    Deliver();
    ASSERT_EQ(m_notices.size(), 1u);
    EXPECT_EQ(m_notices[0].soundFile, SoundFilePath(kSoundRing, 3));
    EXPECT_NE(Shown(chat).find(u"Собеседник попытался вас разбудить"), std::u16string::npos);
    // The text that came with the wake-up must not appear: the chat shows its own sentence
    // instead.
    EXPECT_EQ(Shown(chat).find(u"длинное"), std::u16string::npos);
}

TEST_F(ChatTest, SoundsFollowTheSmallerVolumeAndSilenceWhenOff) {
    const struct {
        bool soundOn;
        int general;
        int newMessage;
        const char16_t* prefix;  // null: no sound
        // The expected volume is the smaller of the two settings: 3 and 0 give 0 and so no sound,
        // 2 and 3 give the file for 2. The last case has both at 3, so only the switch can silence
        // it.
        int volume;
    } cases[] = {
        {true, 3, 0, nullptr, 0},
        {true, 2, 3, u"message_recv_", 2},
        {false, 3, 3, nullptr, 0},
    };
    bool first = true;
    for (const auto& c : cases) {
        // Every case needs a fresh start, because the check below expects exactly one notice.
        Restart(first);
        SettingsRecord settings = CSettingStorage::GetInstance()->GetSettings();
        settings.fSoundOn = c.soundOn;
        settings.SoundVolumeGeneral = c.general;
        settings.SoundVolumeNewMessage = c.newMessage;
        CSettingStorage::GetInstance()->SaveSettings(settings);
        StartWithContacts();
        m_session->Deliver(m_anna, u"звук");
        Deliver();
        // A silent message still raises its notice; only the name of the sound file in it is
        // empty.
        ASSERT_EQ(m_notices.size(), 1u);
        EXPECT_EQ(m_notices[0].soundFile,
                  c.prefix != nullptr ? SoundFilePath(c.prefix, c.volume) : std::u16string());
    }
}

TEST_F(ChatTest, HistorySavingIsTakenWhenTheChatOpens) {
    SettingsRecord settings = CSettingStorage::GetInstance()->GetSettings();
    settings.fSaveHistory = false;
    CSettingStorage::GetInstance()->SaveSettings(settings);
    StartWithContacts();
    CMessageDlg* chat = Open(m_anna);
    // Saving is switched on while the chat is already open, which must not change what that chat
    // does: it keeps the value it was opened with.
    settings.fSaveHistory = true;
    CSettingStorage::GetInstance()->SaveSettings(settings);
    m_session->Deliver(m_anna, u"не сохранять");
    Deliver();
    EXPECT_NE(Shown(chat).find(u"не сохранять"), std::u16string::npos);
    // The message is shown but leaves no row. Reading the setting anew for each message would
    // store it and fail here.
    EXPECT_TRUE(Stored(u"anna@example.ru").empty());
}

}  // namespace

// Backspace from a keyboard (the key, its control character, the release;
// not the on-screen key, whose keyboard repaints over the box) is shown at
// once: after "abcWWW" and two of them the input looks as after "abcW".
TEST_F(ChatTest, BackspaceFromAKeyboardShowsInTheInput) {
    StartWithContacts();
    CMessageDlg* chat = Open(m_anna);
    Tick(10);
    Paint();
    CRtfEdit* input = chat->GetInput();
    // Copies the pixels of the input's rectangle out of the window's picture, using absolute
    // coordinates because the view covers the whole window.
    auto shownInput = [&] {
        return testsupport::PackedRows(View(), input->GetAbsX(), input->GetAbsY(),
                                       input->GetWidth(), input->GetHeight());
    };
    TypeInto(chat, u"abcW");
    const std::vector<uint8_t> typed = shownInput();
    TypeInto(chat, u"WW");
    // Guards the last comparison: if two more letters did not change the picture, its return to
    // the first state would prove nothing.
    ASSERT_NE(shownInput(), typed);
    for (int i = 0; i < 2; ++i) {
        Win().DispatchKey(kKeyDown, static_cast<int>(platform::VK_BACK));
        Win().DispatchKey(kKeyChar, u'\b');
        Win().DispatchKey(kKeyUp, static_cast<int>(platform::VK_BACK));
        Turn();
    }
    EXPECT_EQ(Text(input->GetText()), u"abcW");
    // The text alone could be right while the box still showed the old letters, so the pixels are
    // compared too. The test makes no Paint call after the keys, so the change has to show through
    // the turns alone.
    EXPECT_EQ(shownInput(), typed);
}
