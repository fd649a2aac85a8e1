// The user's message to a session that keeps it until the server
// acknowledges it: stored as waiting with its history row before it leaves,
// noted in the chat until the session's word comes, and noted again when a
// chat opens on it later. A session that sends at once leaves neither.
#include <stdlib.h>
#include <time.h>

#include "platform/Time.h"
#include "tests/app/ScreenSizes.h"
#include "tests/screens/ChatFixture.h"

namespace {

constexpr char16_t kWaitingNote[] = u"ожидает отправки";
constexpr char16_t kRefusedNote[] = u"не доставлено";

bool Has(const std::u16string& shown, const std::u16string& text) {
    return shown.find(text) != std::u16string::npos;
}

class ChatWaiting : public ChatTest {
protected:
    CMessageDlg* Send(CMessageDlg* chat, const std::u16string& text) {
        TypeInto(chat, text);
        Choose(chat->GetMenuStrip(), u"Отправить");
        return chat;
    }
    std::vector<WaitingRecord> Waiting() {
        return CHistoryStorage::GetInstance()->GetWaiting(m_accountId);
    }
};

TEST_F(ChatWaiting, TheMessageIsStoredAsWaitingBeforeItLeavesAndNotedUntilItIsDelivered) {
    StartWithContacts();
    m_session->keepsWaiting = true;
    CMessageDlg* chat = Open(m_anna);
    std::vector<WaitingRecord> waitingWhenSent;
    size_t storedWhenSent = 0;
    m_session->onSend = [&](const ChatMessage& message) {
        if (!message.fTyping) {
            waitingWhenSent = Waiting();
            storedWhenSent = Stored(u"anna@example.ru").size();
        }
    };
    Send(chat, u"Привет");
    Send(chat, u"Ты тут?");
    const std::vector<ChatMessage> sent = SentTexts();
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_EQ(waitingWhenSent.size(), 2u);
    EXPECT_EQ(storedWhenSent, 2u);
    EXPECT_EQ(waitingWhenSent[1].id, sent[1].m_waitingId);
    EXPECT_EQ(waitingWhenSent[1].uid, u"anna@example.ru");
    EXPECT_EQ(waitingWhenSent[1].text, u"Ты тут?");
    EXPECT_EQ(waitingWhenSent[1].time, sent[1].time);
    EXPECT_TRUE(chat->ShowsWaiting(sent[0].time));
    EXPECT_TRUE(chat->ShowsWaiting(sent[1].time));

    // The first is delivered: only its note goes, and no unread count comes.
    const std::u16string badge = Badge();
    m_session->TellDelivery(m_anna, sent[0].time, ChatMessage::Delivery::Delivered);
    Turn(2);
    EXPECT_FALSE(chat->ShowsWaiting(sent[0].time));
    EXPECT_TRUE(chat->ShowsWaiting(sent[1].time));
    const std::u16string shown = Shown(chat);
    EXPECT_EQ(shown.find(kWaitingNote), shown.rfind(kWaitingNote)) << "one note left";
    EXPECT_LT(shown.find(u"Ты тут?"), shown.find(kWaitingNote));
    EXPECT_EQ(Badge(), badge);

    // The second is refused: its note says so, and stays.
    m_session->TellDelivery(m_anna, sent[1].time, ChatMessage::Delivery::Refused);
    Turn(2);
    EXPECT_FALSE(Has(Shown(chat), kWaitingNote));
    EXPECT_TRUE(Has(Shown(chat), kRefusedNote));
    EXPECT_EQ(Stored(u"anna@example.ru").size(), 2u);
}

// A session that sends at once keeps nothing waiting, and the chat notes
// nothing.
TEST_F(ChatWaiting, ASessionThatSendsAtOnceLeavesNoNoteAndNoRecord) {
    StartWithContacts();
    CMessageDlg* chat = Open(m_anna);
    Send(chat, u"Привет");
    ASSERT_EQ(SentTexts().size(), 1u);
    EXPECT_EQ(SentTexts()[0].m_waitingId, 0);
    EXPECT_TRUE(Waiting().empty());
    EXPECT_FALSE(Has(Shown(chat), kWaitingNote));
    EXPECT_EQ(Stored(u"anna@example.ru").size(), 1u);
}

class ChatWaitingPictures : public ChatWaiting, public ::testing::WithParamInterface<ScreenSize> {};

// A chat opened on messages that still wait, as after a restart: the
// stored one that waits shows its note again, the one before it does not.
TEST_P(ChatWaitingPictures, AChatOpenedOnAWaitingMessageNotesItAgain) {
    OnScreen(GetParam(), [&] {
        setenv("TZ", "UTC", 1);
        tzset();
        StartWithContacts();
        m_session->keepsWaiting = true;
        IHistoryStorage* store = CHistoryStorage::GetInstance();
        auto mine = [&](const std::u16string& text, uint64_t time) {
            HistoryMsgRecord record;
            record.message_from = u"me@example.ru";
            record.message_to = u"anna@example.ru";
            record.sender = u"me@example.ru";
            record.message = text;
            record.account = m_accountId;
            record.type = CMessageDlg::kTypeUser;
            record.time = time;
            record.m_peer = u"anna@example.ru";
            return record;
        };
        const uint64_t delivered = LocalTimeOn(12, 14, 9, 5);
        const uint64_t waits = LocalTimeOn(12, 14, 9, 6);
        store->AddMessage(mine(u"Доставлено давно", delivered));
        WaitingRecord record;
        record.account = m_accountId;
        record.kind = kWaitingMessage;
        record.uid = u"anna@example.ru";
        record.text = u"Ещё не ушло";
        record.time = waits;
        store->AddMessageWaiting(mine(u"Ещё не ушло", waits), record);
        CMessageDlg* chat = Open(m_anna);
        EXPECT_FALSE(chat->ShowsWaiting(delivered));
        EXPECT_TRUE(chat->ShowsWaiting(waits));
        const std::u16string shown = Shown(chat);
        EXPECT_LT(shown.find(u"Ещё не ушло"), shown.find(kWaitingNote));
        Paint();
        EXPECT_TRUE(testsupport::MatchesGolden(
            "screens", std::string("chat_waiting_") + GetParam().name, View()));
        m_session->TellDelivery(m_anna, waits, ChatMessage::Delivery::Delivered);
        Turn(2);
        EXPECT_FALSE(chat->ShowsWaiting(waits));
        EXPECT_FALSE(Has(Shown(chat), kWaitingNote));
    });
}

INSTANTIATE_TEST_SUITE_P(Sizes, ChatWaitingPictures, kBothScreenSizes, ScreenSizeName);

}  // namespace
