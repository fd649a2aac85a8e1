// A received message changes the chat, its row, the badge and the tab at
// once: the user sees one picture of the outcome, the one a full repaint of
// the final state gives, whether the message opens its chat or reaches the
// chat on screen. That picture is shown before the message's durable commit,
// which still ends the same turn; a message the user sends is stored before
// it is shown.
#include <algorithm>
#include <functional>
#include <memory>

#include "tests/flows/FlowFixture.h"
#include "tests/support/FullDisk.h"

namespace flows {
namespace {

// Counts the pictures it shows, and lets the test look at each as it is
// shown.
class PresentCountingMainWin : public CMainWin {
public:
    void PresentBackBuffer() override {
        ++m_presents;
        if (m_onPresent) {
            m_onPresent();
        }
        CMainWin::PresentBackBuffer();
    }
    int m_presents = 0;
    std::function<void()> m_onPresent;
};

class MessagePictureFlow : public FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        StartServer(FlowScenario());
        StoreAccount(u"me@velotak.ru", true, true);
        m_counting = Start<PresentCountingMainWin>();
        ASSERT_TRUE(TurnUntil([&] { return Row(u"gleb@example.ru") != nullptr; }));
        Paint();
    }

    // Turns the loop until the stored messages number stored; the pictures
    // shown in the turn that took the last one in (-1 when none came), with
    // what that turn left in the back buffer.
    int PicturesOfTheTurnThatTakes(size_t stored, std::vector<uint8_t>& left) {
        for (int turn = 0; turn < 1500; ++turn) {
            const int before = m_counting->m_presents;
            Win().RunTurn();
            if (StoredMessages().size() == stored) {
                left = Picture();
                return m_counting->m_presents - before;
            }
            std::vector<platform::HANDLE> handles = Win().GetWaiter().GetHandles();
            const platform::DWORD got = platform::WaitForMultipleObjects(
                static_cast<platform::DWORD>(handles.size()), handles.data(), platform::FALSE, 20);
            if (got < handles.size()) {
                Win().GetWaiter().Dispatch(handles[got]);
            }
        }
        return -1;
    }
    // The whole tree painted afresh, nothing else run.
    std::vector<uint8_t> FullRepaint() {
        Win().Invalidate(nullptr);
        Win().PaintDirty();
        return Picture();
    }
    std::vector<uint8_t> Picture() const {
        const CMemDC& buffer = m_counting->GetBackBuffer();
        return std::vector<uint8_t>(buffer.GetBuffer(),
                                    buffer.GetBuffer() + buffer.GetBufferSize());
    }

    // What the file (when read) and the chat held when a picture first
    // showed the text in the contact's chat.
    struct FirstShown {
        bool seen = false;
        bool stored = false;
        bool noticed = false;
    };
    void WatchFor(const std::u16string& uid, const std::u16string& text, bool readFile = true) {
        m_first = {};
        m_counting->m_onPresent = [this, uid, text, readFile] {
            CMessageDlg* chat = ChatWith(uid);
            if (m_first.seen || !Shows(chat, text)) {
                return;
            }
            m_first.seen = true;
            const std::vector<std::u16string> stored =
                readFile ? StoredWith(uid) : std::vector<std::u16string>();
            m_first.stored = std::find(stored.begin(), stored.end(), text) != stored.end();
            m_first.noticed = Notices(chat) > 0;
        };
    }
    static int Notices(CMessageDlg* chat) {
        int count = 0;
        for (CWidget* child : chat->GetChildren()) {
            count += dynamic_cast<CAskDlg*>(child) != nullptr ? 1 : 0;
        }
        return count;
    }
    static size_t Count(const std::u16string& shown, const std::u16string& text) {
        size_t count = 0;
        for (size_t at = shown.find(text); at != std::u16string::npos;
             at = shown.find(text, at + 1)) {
            ++count;
        }
        return count;
    }

    PresentCountingMainWin* m_counting = nullptr;
    FirstShown m_first;
};

TEST_F(MessagePictureFlow, AMessageIsShownInOnePictureOfItsOutcome) {
    std::vector<uint8_t> shown;
    ASSERT_TRUE(SendFrom(u"anna@example.ru", u"первое"));
    EXPECT_EQ(PicturesOfTheTurnThatTakes(1, shown), 1);
    ASSERT_NE(ChatWith(u"anna@example.ru"), nullptr);
    EXPECT_EQ(FullRepaint(), shown);

    // The chat on screen takes the next one into its history.
    TapAndSettle(Row(u"anna@example.ru"));
    ASSERT_EQ(ShownChat(), ChatWith(u"anna@example.ru"));
    ASSERT_TRUE(SendFrom(u"anna@example.ru", u"второе"));
    EXPECT_EQ(PicturesOfTheTurnThatTakes(2, shown), 1);
    EXPECT_EQ(FullRepaint(), shown);
}

TEST_F(MessagePictureFlow, AReceivedMessageIsShownFirstAndStoredBeforeTheTurnEnds) {
    std::vector<uint8_t> shown;
    // The first message opens its chat, which reads the stored history
    // before the message joins it.
    WatchFor(u"anna@example.ru", u"первое");
    ASSERT_TRUE(SendFrom(u"anna@example.ru", u"первое"));
    ASSERT_EQ(PicturesOfTheTurnThatTakes(1, shown), 1);
    EXPECT_TRUE(m_first.seen);
    EXPECT_FALSE(m_first.stored);
    EXPECT_EQ(StoredWith(u"anna@example.ru"), std::vector<std::u16string>{u"первое"});
    EXPECT_EQ(Count(Shown(ChatWith(u"anna@example.ru")), u"первое"), 1u);

    TapAndSettle(Row(u"anna@example.ru"));
    ASSERT_EQ(ShownChat(), ChatWith(u"anna@example.ru"));
    WatchFor(u"anna@example.ru", u"второе");
    ASSERT_TRUE(SendFrom(u"anna@example.ru", u"второе"));
    ASSERT_EQ(PicturesOfTheTurnThatTakes(2, shown), 1);
    EXPECT_TRUE(m_first.seen);
    EXPECT_FALSE(m_first.stored);
    EXPECT_EQ(StoredWith(u"anna@example.ru"), (std::vector<std::u16string>{u"первое", u"второе"}));
    m_counting->m_onPresent = nullptr;
}

TEST_F(MessagePictureFlow, AMessageTheUserSendsIsStoredBeforeItIsShown) {
    ASSERT_TRUE(SendFrom(u"anna@example.ru", u"привет"));
    ASSERT_TRUE(TurnUntil([&] { return StoredWith(u"anna@example.ru").size() == 1; }));
    TapAndSettle(Row(u"anna@example.ru"));
    CMessageDlg* chat = ShownChat();
    ASSERT_EQ(chat, ChatWith(u"anna@example.ru"));
    TypeInto(chat->GetInput(), u"ответ");
    WatchFor(u"anna@example.ru", u"ответ");
    Choose(chat->GetMenuStrip(), u"Отправить");
    m_counting->m_onPresent = nullptr;
    EXPECT_TRUE(m_first.seen);
    EXPECT_TRUE(m_first.stored);
    EXPECT_TRUE(TurnUntil([&] { return SentTo(u"anna@example.ru").size() == 1; }));
}

// The disk fills while the program runs: the message is shown as ever, and
// the notice that messages are not kept follows its picture once.
class MessagePictureOnAFullDisk : public MessagePictureFlow {
protected:
    void SetUp() override {
        m_disk = std::make_unique<testsupport::FullDisk>();
        MessagePictureFlow::SetUp();
    }
    void TearDown() override {
        MessagePictureFlow::TearDown();
        m_disk.reset();
    }

    // Turns the loop until the chat with the contact shows the text.
    bool TurnUntilShown(const std::u16string& uid, const std::u16string& text) {
        return TurnUntil([&] { return Shows(ChatWith(uid), text); });
    }

    std::unique_ptr<testsupport::FullDisk> m_disk;
};

TEST_F(MessagePictureOnAFullDisk, AMessageNotKeptIsShownAndToldOnce) {
    m_disk->SetFull(true);
    // The file is not read while the disk is full.
    WatchFor(u"anna@example.ru", u"первое", false);
    ASSERT_TRUE(SendFrom(u"anna@example.ru", u"первое"));
    ASSERT_TRUE(TurnUntilShown(u"anna@example.ru", u"первое"));
    EXPECT_TRUE(m_first.seen);
    EXPECT_FALSE(m_first.noticed);
    CMessageDlg* chat = ChatWith(u"anna@example.ru");
    ASSERT_EQ(Notices(chat), 1);
    const CAskDlg* box = Find<CAskDlg>({}, chat);
    EXPECT_EQ(box->m_question.ToStdString(), u"Сообщения не сохраняются:\nне удалось записать их");

    WatchFor(u"anna@example.ru", u"второе", false);
    ASSERT_TRUE(SendFrom(u"anna@example.ru", u"второе"));
    ASSERT_TRUE(TurnUntilShown(u"anna@example.ru", u"второе"));
    m_counting->m_onPresent = nullptr;
    EXPECT_TRUE(m_first.seen);
    EXPECT_EQ(Notices(chat), 1);
    m_disk->SetFull(false);
    EXPECT_TRUE(StoredWith(u"anna@example.ru").empty());
}

}  // namespace
}  // namespace flows
