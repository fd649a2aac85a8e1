// Writes on a full disk: each failed change is reported as such, nothing of
// it is left half-written, and storing goes on by itself once there is room.
#include <thread>

#include "StorageFixture.h"
#include "foundation/CEvent.h"
#include "foundation/CObjectWaiter.h"
#include "imcore/CWaitingRows.h"
#include "tests/support/FullDisk.h"
#include "tests/support/HeadlessLoop.h"

namespace {

class DiskFullTest : public StorageFixture {
protected:
    // Installed before the stores open the file, gone after they close it.
    void TearDown() override {
        StorageFixture::TearDown();
        m_disk.reset();
    }
    void SetUp() override {
        StorageFixture::SetUp();
        m_disk = std::make_unique<testsupport::FullDisk>();
    }

    static HistoryMsgRecord Message(const std::u16string& text) {
        HistoryMsgRecord record;
        record.account = 1;
        record.message_from = u"me@example.ru";
        record.message_to = u"friend@example.ru";
        record.message = text;
        return record;
    }
    static std::vector<std::u16string> Texts(CHistoryStorage* history) {
        std::vector<std::u16string> texts;
        const auto messages = history->GetMessages(1, u"friend@example.ru");
        for (const HistoryMsgRecord& record : *messages) {
            texts.push_back(record.message);
        }
        return texts;
    }

    std::unique_ptr<testsupport::FullDisk> m_disk;
};

TEST_F(DiskFullTest, AFailedWriteIsToldAndStoringResumesWhenThereIsRoomAgain) {
    CHistoryStorage* history = CHistoryStorage::GetInstance();
    history->AddMessage(Message(u"before"));
    EXPECT_TRUE(history->LastChangeStored());

    m_disk->SetFull(true);
    history->AddMessage(Message(u"while full"));
    EXPECT_FALSE(history->LastChangeStored());
    EXPECT_EQ(Texts(history), std::vector<std::u16string>{u"before"});
    // A read changes nothing of what the last change told.
    history->GetTemplates();
    EXPECT_FALSE(history->LastChangeStored());

    m_disk->SetFull(false);
    history->AddMessage(Message(u"after"));
    EXPECT_TRUE(history->LastChangeStored());
    const std::vector<std::u16string> stored = {u"before", u"after"};
    EXPECT_EQ(Texts(history), stored);
    Restart();
    EXPECT_EQ(Texts(CHistoryStorage::GetInstance()), stored);
    EXPECT_TRUE(CAppDatabase::Shared()->CheckIntegrity());
}

// Details kept for the next commit fail with that commit; what failed is
// rolled back whole, and a later commit stores what came after it.
TEST_F(DiskFullTest, ChangesLeftForTheNextCommitFailWithIt) {
    CHistoryStorage* history = CHistoryStorage::GetInstance();
    history->Commit();
    ContactInfoRecord first;
    first.account_id = 1;
    first.uid = u"first@example.ru";
    ContactInfoRecord second = first;
    second.uid = u"second@example.ru";

    m_disk->SetFull(true);
    history->SaveContactInfo(first, 0);
    history->Commit();
    EXPECT_FALSE(history->LastChangeStored());
    EXPECT_FALSE(CAppDatabase::Shared()->HasPendingChanges());

    m_disk->SetFull(false);
    history->SaveContactInfo(second, 0);
    history->Commit();
    EXPECT_TRUE(history->LastChangeStored());
    Restart();
    history = CHistoryStorage::GetInstance();
    EXPECT_EQ(history->GetContactInfo(1, u"first@example.ru"), nullptr);
    EXPECT_NE(history->GetContactInfo(1, u"second@example.ru"), nullptr);
}

// Settings that cannot be stored change nothing, the copy handed out and the
// screens' events included, and say so; the same save works once there is room.
TEST_F(DiskFullTest, SettingsThatCannotBeStoredChangeNothingAndAreStoredLater) {
    CObjectWaiter waiter;
    CEvent* events[ISettingStorage::kChangeEventCount] = {};
    for (CEvent*& event : events) {
        event = waiter.CreateEvent();
    }
    ISettingStorage* store = CSettingStorage::GetInstance();
    store->changeEvents = events;
    const SettingsRecord before = store->GetSettings();
    SettingsRecord changed = before;
    changed.fShowOnlineOnly = !before.fShowOnlineOnly;
    changed.ProxyPassword = u"proxy-pw";

    m_disk->SetFull(true);
    EXPECT_FALSE(store->SaveSettings(changed));
    EXPECT_EQ(store->GetSettings(), before);
    for (CEvent* event : events) {
        EXPECT_FALSE(event->IsSet());
    }

    m_disk->SetFull(false);
    EXPECT_TRUE(store->SaveSettings(changed));
    EXPECT_EQ(store->GetSettings(), changed);
    EXPECT_TRUE(events[ISettingStorage::kContactListLookChanged]->IsSet());
    store->changeEvents = nullptr;
    Restart();
    EXPECT_EQ(CSettingStorage::GetInstance()->GetSettings(), changed);
    for (CEvent* event : events) {
        delete event;
    }
}

// A refusal marks the stored message and deletes its waiting row in one
// step: with no room neither is done, so nothing is half settled for a
// killed program to leave; once there is room both are.
TEST_F(DiskFullTest, ARefusalIsKeptWithItsMessageOnceThereIsRoomAgain) {
    CHistoryStorage::InstallProvider();
    CHistoryStorage* store = CHistoryStorage::GetInstance();
    HistoryMsgRecord message = Message(u"Не дошло");
    message.time = 4242;
    WaitingRecord record =
        WaitingRecord::ForMessage(1, u"friend@example.ru", message.message, message.time);
    ASSERT_GT(store->AddMessageWaiting(message, record), 0);
    auto flags = [&] { return store->GetMessages(1, u"friend@example.ru")->front().flags; };
    {
        CObjectWaiter waiter;
        testsupport::HeadlessLoop loop(waiter);
        CWaitingRows rows;
        rows.Open(&waiter);
        m_disk->SetFull(true);
        std::thread([&] { rows.Refuse({record.id, 1, u"friend@example.ru", 4242}); }).join();
        EXPECT_TRUE(loop.Turn(5000));
        loop.Drain();
        EXPECT_EQ(rows.Pending(), 1u);
        EXPECT_EQ(flags(), 0);
        EXPECT_EQ(store->GetWaiting(1).size(), 1u);

        m_disk->SetFull(false);
        loop.Tick(CWaitingRows::kRetryTicks);
        EXPECT_EQ(rows.Pending(), 0u);
    }
    Restart();
    store = CHistoryStorage::GetInstance();
    EXPECT_EQ(flags(), kHistoryRefused);
    EXPECT_TRUE(store->GetWaiting(1).empty());
    SetHistoryStorageProvider({});
}

}  // namespace

// The server has what waited, but the disk has no room to delete its row:
// left stored, it would go out again after the next start. The deletion is
// tried again while the program runs and succeeds once there is room.
TEST_F(DiskFullTest, ARowTheServerHasIsDeletedOnceThereIsRoomAgain) {
    CHistoryStorage::InstallProvider();
    CHistoryStorage* store = CHistoryStorage::GetInstance();
    WaitingRecord record;
    record.account = 1;
    record.kind = kWaitingMessage;
    record.uid = u"100200";
    record.text = u"Привет";
    ASSERT_GT(store->AddWaiting(record), 0);
    {
        CObjectWaiter waiter;
        testsupport::HeadlessLoop loop(waiter);
        CWaitingRows rows;
        rows.Open(&waiter);
        m_disk->SetFull(true);
        // As a session's thread hands it over once the server acknowledged it.
        std::thread([&] { rows.Forget(record.id); }).join();
        EXPECT_TRUE(loop.Turn(5000));
        loop.Drain();
        EXPECT_EQ(rows.Pending(), 1u);
        EXPECT_FALSE(store->LastChangeStored());
        loop.Tick(CWaitingRows::kRetryTicks);
        EXPECT_EQ(rows.Pending(), 1u) << "still no room";

        m_disk->SetFull(false);
        loop.Tick(CWaitingRows::kRetryTicks - 1);
        EXPECT_EQ(rows.Pending(), 1u) << "tried again only after its pause";
        loop.Tick();
        EXPECT_EQ(rows.Pending(), 0u);
        EXPECT_TRUE(store->GetWaiting(1).empty());
    }
    Restart();
    EXPECT_TRUE(CHistoryStorage::GetInstance()->GetWaiting(1).empty());
    SetHistoryStorageProvider({});
}
