// A received message changes the chat, its row, the badge and the tab at
// once: the user sees one picture of the outcome, the one a full repaint of
// the final state gives, whether the message opens its chat or reaches the
// chat on screen.
#include "tests/flows/FlowFixture.h"

namespace flows {
namespace {

// Counts the pictures it shows.
class PresentCountingMainWin : public CMainWin {
public:
    void PresentBackBuffer() override {
        ++m_presents;
        CMainWin::PresentBackBuffer();
    }
    int m_presents = 0;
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

    PresentCountingMainWin* m_counting = nullptr;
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

}  // namespace
}  // namespace flows
