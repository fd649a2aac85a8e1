// A chat while the disk is full: its messages are shown and sent, the user
// is told once that they are not kept, and they are kept again as soon as
// the disk takes them.
#include "app/CAskDlg.h"
#include "tests/screens/ChatFixture.h"
#include "tests/support/FullDisk.h"

namespace {

class ChatOnAFullDisk : public ChatTest {
protected:
    // Installed before the window opens the file, gone after it closed it.
    void SetUp() override {
        m_disk = std::make_unique<testsupport::FullDisk>();
        ChatTest::SetUp();
    }
    void TearDown() override {
        ChatTest::TearDown();
        m_disk.reset();
    }

    int Boxes(CMessageDlg* chat) {
        int count = 0;
        for (CWidget* child : chat->GetChildren()) {
            count += dynamic_cast<CAskDlg*>(child) != nullptr ? 1 : 0;
        }
        return count;
    }
    std::vector<std::u16string> StoredTexts() {
        std::vector<std::u16string> texts;
        for (const HistoryMsgRecord& record : Stored(u"anna@example.ru")) {
            texts.push_back(record.message);
        }
        return texts;
    }

    std::unique_ptr<testsupport::FullDisk> m_disk;
};

TEST_F(ChatOnAFullDisk, MessagesNotKeptAreToldOnceAndKeptAgainWhenTheDiskTakesThem) {
    StartWithContacts();
    CMessageDlg* chat = Open(m_anna);
    m_disk->SetFull(true);
    m_session->Deliver(m_anna, u"первое");
    Deliver();
    EXPECT_NE(Shown(chat).find(u"первое"), std::u16string::npos);
    ASSERT_EQ(Boxes(chat), 1);
    CAskDlg* box = Find<CAskDlg>({}, chat);
    EXPECT_EQ(box->m_title.ToStdString(), u"Архив сообщений");
    EXPECT_EQ(box->m_question.ToStdString(), u"Сообщения не сохраняются:\nне удалось записать их");
    EXPECT_EQ(box->m_note.ToStdString(), u"Проверьте место на диске.");

    // Once: neither a second message nor one sent puts up another box.
    m_session->Deliver(m_anna, u"второе");
    Deliver();
    EXPECT_EQ(Boxes(chat), 1);
    TapOn(Find<CButton>({}, box));
    EXPECT_EQ(Boxes(chat), 0);
    TypeInto(chat, u"ответ");
    Choose(chat->GetMenuStrip(), u"Отправить");
    EXPECT_EQ(SentTexts().size(), 1u);
    EXPECT_NE(Shown(chat).find(u"ответ"), std::u16string::npos);
    EXPECT_EQ(Boxes(chat), 0);
    EXPECT_TRUE(StoredTexts().empty());

    m_disk->SetFull(false);
    m_session->Deliver(m_anna, u"третье");
    Deliver();
    EXPECT_EQ(StoredTexts(), std::vector<std::u16string>{u"третье"});
    EXPECT_EQ(Boxes(chat), 0);

    // Full again later: told again.
    m_disk->SetFull(true);
    m_session->Deliver(m_anna, u"четвертое");
    Deliver();
    EXPECT_EQ(Boxes(chat), 1);
}

// An offline batch the disk does not take is not released: the server
// keeps it and hands it over again, and then it is stored and released.
TEST_F(ChatOnAFullDisk, AnOfflineBatchTheDiskDidNotTakeIsNotReleased) {
    StartWithContacts();
    const uint64_t sent = LocalTimeOn(3, 1, 9, 30);
    m_disk->SetFull(true);
    m_session->DeliverBatch(m_anna, {u"первое", u"второе"}, sent, 7);
    Deliver();
    EXPECT_TRUE(StoredTexts().empty());
    EXPECT_TRUE(m_session->stored.empty());

    m_disk->SetFull(false);
    m_session->DeliverBatch(m_anna, {u"первое", u"второе"}, sent, 8);
    Deliver();
    EXPECT_EQ(StoredTexts(), (std::vector<std::u16string>{u"первое", u"второе"}));
    EXPECT_EQ(m_session->stored, std::vector<uint64_t>{8});
}

}  // namespace
