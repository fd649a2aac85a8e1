// What one turn of the main window takes of a session's messages is stored
// in one durable step after the turn's picture, not a commit a text; an
// offline batch the server keeps until it hears that the batch is stored is
// released only after that step, and a batch handed over again is neither
// shown nor stored twice.
#include <sqlite3.h>

#include <iostream>
#include <string>
#include <vector>

#include "imcore/storage/CAppDatabase.h"
#include "tests/screens/ChatFixture.h"
#include "tests/support/HeapBytes.h"

namespace {

using testsupport::HeapBytes;

size_t Occurrences(const std::u16string& text, const std::u16string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::u16string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class ChatTurnStore : public ChatTest {
protected:
    void TearDown() override {
        if (m_counted != nullptr) {
            sqlite3_commit_hook(m_counted, nullptr, nullptr);
        }
        ChatTest::TearDown();
    }
    // Counts the database's commits from here on.
    void CountCommits() {
        m_counted = CAppDatabase::Shared()->Handle();
        m_commits = 0;
        sqlite3_commit_hook(
            m_counted,
            [](void* commits) {
                ++*static_cast<int*>(commits);
                return 0;
            },
            &m_commits);
    }
    size_t StoredTexts(const std::u16string& uid, const std::u16string& text) {
        size_t count = 0;
        for (const HistoryMsgRecord& record : Stored(uid)) {
            count += record.message == text ? 1 : 0;
        }
        return count;
    }

    sqlite3* m_counted = nullptr;
    int m_commits = 0;
};

std::u16string Numbered(const std::u16string& stem, int number) {
    const std::string digits = std::to_string(number);
    return stem + std::u16string(digits.begin(), digits.end());
}

TEST_F(ChatTurnStore, ATurnsTextsAreStoredInOneDurableStep) {
    StartWithContacts();
    CKindContact* stranger = AddKindContact(m_session, u"s@example.ru", u"", m_group);
    stranger->temporary = true;
    CountCommits();
    for (int i = 0; i < 30; ++i) {
        m_session->Deliver(m_anna, Numbered(u"Анне ", i));
        if (i < 20) {
            m_session->Deliver(m_boris, Numbered(u"Борису ", i));
        }
        if (i < 10) {
            m_session->Deliver(stranger, Numbered(u"от незнакомца ", i));
        }
    }
    Deliver();
    EXPECT_EQ(m_commits, 1) << "one durable step for the turn, not one a text";
    EXPECT_EQ(Stored(u"anna@example.ru").size(), 30u);
    EXPECT_EQ(Stored(u"boris@example.ru").size(), 20u);
    EXPECT_EQ(Stored(u"s@example.ru").size(), 10u);
    EXPECT_EQ(Badge(), u"60");
}

// Only a batch the server has not released is held back: once released,
// the server has deleted it, and texts alike of the same minute in a later
// batch are new texts. One stored but not released (the program closed
// before its turn) is known when it comes again, and only what it lacks is
// new.
TEST_F(ChatTurnStore, OnlyABatchNotReleasedIsHeldBack) {
    StartWithContacts();
    const uint64_t sent = LocalTimeOn(3, 1, 9, 30);
    m_session->DeliverBatch(m_anna, {u"?", u"?", u"позвони"}, sent, 7);
    Deliver();
    CMessageDlg* chat = Chat();
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(StoredTexts(u"anna@example.ru", u"?"), 2u) << "two alike are two";
    EXPECT_EQ(StoredTexts(u"anna@example.ru", u"позвони"), 1u);
    EXPECT_EQ(m_session->stored, std::vector<uint64_t>{7});
    EXPECT_EQ(Badge(), u"3");

    // A later sign-on's batch, sent in the same minute: new texts.
    m_session->DeliverBatch(m_anna, {u"?", u"позвони"}, sent, 8);
    Deliver();
    EXPECT_EQ(StoredTexts(u"anna@example.ru", u"?"), 3u);
    EXPECT_EQ(StoredTexts(u"anna@example.ru", u"позвони"), 2u);
    EXPECT_EQ(Occurrences(Shown(chat), u"позвони"), 2u);
    EXPECT_EQ(Badge(), u"5");
    EXPECT_EQ(m_session->stored, (std::vector<uint64_t>{7, 8}));

    // Closed before a turn took the next batch: the end stores it and
    // releases nothing.
    m_session->DeliverBatch(m_anna, {u"!", u"!"}, sent, 9);
    RestartWithContacts();
    EXPECT_EQ(StoredTexts(u"anna@example.ru", u"!"), 2u);
    EXPECT_TRUE(m_session->stored.empty());
    // The server hands it over again with one alike more: only that is new.
    m_session->DeliverBatch(m_anna, {u"!", u"!", u"!"}, sent, 10);
    Deliver();
    EXPECT_EQ(StoredTexts(u"anna@example.ru", u"!"), 3u);
    EXPECT_EQ(Badge(), u"1");
    EXPECT_EQ(m_session->stored, std::vector<uint64_t>{10});
}

// A batch whose release the session can no longer carry to the server
// (the connection that fetched it is gone or stopping) keeps its keys: the
// server hands it over again, and it is neither shown nor stored twice, and
// released then.
TEST_F(ChatTurnStore, ABatchTheSessionCannotReleaseKeepsItsKeys) {
    StartWithContacts();
    const uint64_t sent = LocalTimeOn(3, 1, 9, 30);
    m_session->canRelease = false;
    m_session->DeliverBatch(m_anna, {u"до обрыва", u"до обрыва"}, sent, 7);
    Deliver();
    EXPECT_EQ(StoredTexts(u"anna@example.ru", u"до обрыва"), 2u);
    EXPECT_TRUE(m_session->stored.empty());
    EXPECT_EQ(Badge(), u"2");

    m_session->canRelease = true;
    m_session->DeliverBatch(m_anna, {u"до обрыва", u"до обрыва"}, sent, 8);
    Deliver();
    EXPECT_EQ(StoredTexts(u"anna@example.ru", u"до обрыва"), 2u) << "stored a second time";
    EXPECT_EQ(Badge(), u"2");
    EXPECT_EQ(m_session->stored, std::vector<uint64_t>{8});
}

// Nothing to keep: released at once, and the texts are shown, also one
// alike to a text stored before saving was turned off.
TEST_F(ChatTurnStore, WithoutHistoryABatchIsReleasedAtOnce) {
    StartWithContacts();
    const uint64_t sent = LocalTimeOn(3, 1, 9, 30);
    m_session->DeliverBatch(m_anna, {u"без истории"}, sent, 6);
    Deliver();
    ASSERT_EQ(Stored(u"anna@example.ru").size(), 1u);
    SettingsRecord settings = CSettingStorage::GetInstance()->GetSettings();
    settings.fSaveHistory = false;
    CSettingStorage::GetInstance()->SaveSettings(settings);
    RestartWithContacts();
    m_session->DeliverBatch(m_anna, {u"без истории"}, sent, 7);
    Deliver();
    EXPECT_EQ(Stored(u"anna@example.ru").size(), 1u);
    EXPECT_EQ(m_session->stored, std::vector<uint64_t>{7});
    EXPECT_EQ(Badge(), u"1");
    ASSERT_NE(Chat(), nullptr);
    EXPECT_NE(Shown(Chat()).find(u"без истории"), std::u16string::npos);
}

// At the end, what the sessions left for the screens is stored without a
// second copy of its texts: each moves into its row, a step at a time.
// Measured at each commit of the end: the heap may have grown by far less
// than the texts left (20 MB), which a copy of each would add.
TEST_F(ChatTurnStore, TheEndStoresWhatIsLeftWithoutASecondCopyOfItsTexts) {
    constexpr int kLeft = 160;
    constexpr size_t kCharacters = 64 * 1024;
    StartWithContacts();
    for (int i = 0; i < kLeft; ++i) {
        m_session->Deliver(m_anna, Numbered(u"оставлено ", i) + std::u16string(kCharacters, u'я'));
    }
    struct Peak {
        size_t before = 0;
        size_t highest = 0;
    } peak;
    peak.before = HeapBytes();
    sqlite3_commit_hook(
        CAppDatabase::Shared()->Handle(),
        [](void* measured) {
            auto* p = static_cast<Peak*>(measured);
            p->highest = std::max(p->highest, HeapBytes());
            return 0;
        },
        &peak);
    m_win.reset();  // the program's end: the sessions stop, what they left is stored
    const size_t textBytes = kLeft * kCharacters * sizeof(char16_t);
    const size_t grown = peak.highest > peak.before ? peak.highest - peak.before : 0;
    std::cout << "the end's heap grew by " << grown << " bytes at most, for " << textBytes
              << " bytes of texts left\n";
    EXPECT_LT(grown, textBytes / 4) << "the end held " << grown << " bytes more than before, for "
                                    << textBytes << " bytes of texts left";
    EXPECT_EQ(CHistoryStorage::GetInstance()->GetMessages(m_accountId, u"anna@example.ru")->size(),
              static_cast<size_t>(kLeft));
}

}  // namespace
