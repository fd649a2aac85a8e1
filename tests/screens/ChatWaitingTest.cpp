// The user's message to a session that keeps it until the server
// acknowledges it: stored as waiting with its history row before it leaves,
// noted in the chat until the session's word comes, and noted again when a
// chat opens on it later. A session that sends at once leaves neither.
#include <stdlib.h>
#include <time.h>

#include "imcore/ChatMessage.h"
#include "platform/Time.h"
#include "screens/CHistoryDlg.h"
#include "tests/app/ScreenSizes.h"
#include "tests/screens/ChatFixture.h"
#include "tests/support/FullDisk.h"
#include "tests/support/PngWriter.h"

namespace {

constexpr char16_t kWaitingNote[] = u"ожидает отправки";
constexpr char16_t kRefusedNote[] = u"не доставлено";

std::string Utf8(const std::u16string& text) {
    return ZENTO_CString(text).ToMultiByte(65001);
}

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
    // The session's word on a message it kept waiting, its waiting record
    // settled as the session settles it: deleted, and with a refusal the
    // stored message marked in the same step.
    void Settle(CContact* peer, const ChatMessage& sent, ChatMessage::Delivery delivery) {
        CHistoryStorage* store = CHistoryStorage::GetInstance();
        if (delivery == ChatMessage::Delivery::Refused) {
            ZENTO_CAutoCriticalSection guard(&peer->lock);
            EXPECT_TRUE(store->SettleRefusal(sent.m_waitingId, m_accountId, peer->uid, sent.time));
        } else {
            store->DeleteWaiting(sent.m_waitingId);
        }
        m_session->TellDelivery(peer, sent.time, delivery);
        Turn(2);
    }
    // The pixels of the chat's history view as painted now.
    std::vector<uint8_t> HistoryPixels(CMessageDlg* chat) {
        Paint();
        const CWidget* view = chat->GetHistory();
        return testsupport::PackedRows(View(), view->GetAbsX(), view->GetAbsY(), view->GetWidth(),
                                       view->GetHeight());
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
    Settle(m_anna, sent[0], ChatMessage::Delivery::Delivered);
    EXPECT_FALSE(chat->ShowsWaiting(sent[0].time));
    EXPECT_TRUE(chat->ShowsWaiting(sent[1].time));
    const std::u16string shown = Shown(chat);
    EXPECT_EQ(shown.find(kWaitingNote), shown.rfind(kWaitingNote)) << "one note left";
    EXPECT_LT(shown.find(u"Ты тут?"), shown.find(kWaitingNote));
    EXPECT_EQ(Badge(), badge);

    // The second is refused: its note says so, and stays.
    Settle(m_anna, sent[1], ChatMessage::Delivery::Refused);
    EXPECT_FALSE(Has(Shown(chat), kWaitingNote));
    EXPECT_TRUE(Has(Shown(chat), kRefusedNote));
    EXPECT_EQ(Stored(u"anna@example.ru").size(), 2u);

    // The first was told sent once the server had read it; an error that
    // still comes for it is told, and kept.
    ChatMessage settled = sent[0];
    settled.m_waitingId = 0;  // its row went when it was told sent
    Settle(m_anna, settled, ChatMessage::Delivery::Refused);
    EXPECT_TRUE(Has(Shown(chat), u"Привет|не доставлено|")) << Utf8(Shown(chat));
    EXPECT_EQ(Stored(u"anna@example.ru")[0].flags, kHistoryRefused);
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

// The server's word on the user's messages, kept with their stored rows: a
// refusal shows after the program starts again, in the chat and in the
// archive, also when it came while the chat was closed; a delivered message
// stays plain.
TEST_F(ChatWaiting, ARefusalStaysWithTheStoredMessageAcrossARestart) {
    StartWithContacts();
    m_session->keepsWaiting = true;
    CMessageDlg* chat = Open(m_anna);
    Send(chat, u"Дошло");
    Send(chat, u"Не дошло");
    Send(Open(m_boris), u"Борису");
    const std::vector<ChatMessage> sent = SentTexts();
    ASSERT_EQ(sent.size(), 3u);
    Settle(m_anna, sent[0], ChatMessage::Delivery::Delivered);
    Settle(m_anna, sent[1], ChatMessage::Delivery::Refused);
    // Boris's chat closes before the server's word on its message comes.
    Page().CloseDialog(Chat(1));
    Turn(2);
    ASSERT_EQ(Page().GetChats().size(), 1u);
    Settle(m_boris, sent[2], ChatMessage::Delivery::Refused);

    RestartWithContacts();
    const std::vector<HistoryMsgRecord> stored = Stored(u"anna@example.ru");
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].flags, 0);
    EXPECT_EQ(stored[1].flags, kHistoryRefused);
    chat = Open(m_anna);
    const std::u16string shown = Shown(chat);
    EXPECT_NE(shown.find(u"Не дошло|не доставлено|"), std::u16string::npos) << Utf8(shown);
    EXPECT_EQ(shown.find(kRefusedNote), shown.rfind(kRefusedNote)) << "one refusal";
    EXPECT_FALSE(Has(shown, kWaitingNote));
    auto* archive = new CHistoryDlg(m_anna);
    chat->AddChild(archive);
    EXPECT_EQ(ChunksOf(*archive->GetHistoryView()), shown);
    EXPECT_NE(Shown(Open(m_boris)).find(u"Борису|не доставлено|"), std::u16string::npos);
}

// A message the session does not keep after all leaves no waiting row: one
// the disk has no room to delete goes once there is room again, as the
// sessions' rows go, and is not sent once more after the next start.
class ChatWaitingDiskFull : public ChatWaiting {
protected:
    // Before the stores open the file, gone after they close it.
    testsupport::FullDisk m_disk;
};

TEST_F(ChatWaitingDiskFull, ARowOfAMessageTheSessionDidNotKeepGoesOnceThereIsRoom) {
    StartWithContacts();
    m_session->keepsWaiting = true;
    m_session->refuseMessages = true;
    CMessageDlg* chat = Open(m_anna);
    size_t waitingWhenSent = 0;
    m_session->onSend = [&](const ChatMessage& message) {
        if (!message.fTyping) {
            waitingWhenSent = Waiting().size();
            m_disk.SetFull(true);
        }
    };
    Send(chat, u"Не ушло");
    ASSERT_EQ(waitingWhenSent, 1u);
    Turn(2);
    m_disk.SetFull(false);
    EXPECT_EQ(Waiting().size(), 1u) << "no room to delete it yet";
    Tick(CWaitingRows::kRetryTicks);
    EXPECT_TRUE(Waiting().empty());
    EXPECT_FALSE(chat->ShowsWaiting(SentTexts().back().time));
}

class ChatWaitingPictures : public ChatWaiting, public ::testing::WithParamInterface<ScreenSize> {};

// The marks under the user's messages change in the open chat as the
// server's word on each comes, first and middle ones included: every time
// the messages look as in a chat opened afresh on the same stored rows, the
// mark under its message and the lines after it wrapped as before.
TEST_P(ChatWaitingPictures, AChangedMarkLooksAsInAChatOpenedAfresh) {
    OnScreen(GetParam(), [&] {
        setenv("TZ", "UTC", 1);
        tzset();
        StartWithContacts();
        m_session->keepsWaiting = true;
        CMessageDlg* chat = Open(m_anna);
        Send(chat, u"Мы на Садовом кольце, всё ещё стоим");
        Send(chat, u"Пробка до самого моста, всё ещё стоим");
        Send(chat, u"Объезда нет");
        const std::vector<ChatMessage> sent = SentTexts();
        ASSERT_EQ(sent.size(), 3u);
        const std::pair<size_t, ChatMessage::Delivery> steps[] = {
            {0, ChatMessage::Delivery::Delivered},
            {1, ChatMessage::Delivery::Refused},
            {2, ChatMessage::Delivery::Delivered},
        };
        for (const auto& [message, delivery] : steps) {
            Settle(m_anna, sent[message], delivery);
            const std::vector<uint8_t> changed = HistoryPixels(chat);
            Page().CloseDialog(chat);
            Turn(2);
            chat = Open(m_anna);
            EXPECT_TRUE(changed == HistoryPixels(chat))
                << "the mark of message " << message << " changed";
        }
    });
}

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
