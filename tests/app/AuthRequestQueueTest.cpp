// A flood of authorisation requests: a few boxes up at once, each holding
// its reason cut to the lines it shows, the rest waiting in the window's
// queue and coming up in the order they came as boxes go; a repeated
// request of a requester shown or waiting goes; a requester counts as in
// sight (his temporary contact kept) only while his box is up.
#include <string>
#include <vector>

#include "app/CAuthRequestBox.h"
#include "app/CAuthRequestQueue.h"
#include "tests/app/MainWinFixture.h"
#include "tests/app/ScreenSizes.h"
#include "ui/CTextFont.h"

namespace {

// A reason far longer than any box shows: words of one requester.
std::u16string LongReason(int number) {
    std::u16string reason;
    const std::u16string words =
        u"Добавь меня, номер " + std::u16string(1, char16_t(u'0' + number)) + u", пожалуйста. ";
    while (reason.size() < 8000) {
        reason += words;
    }
    return reason;
}

class AuthRequestQueue : public MainWinTest {
protected:
    void SetUp() override {
        MainWinTest::SetUp();
        StoreAccount(u"me@example.ru", true, true);
        Start();
        m_session = Session();
        ASSERT_NE(m_session, nullptr);
        for (int i = 0; i < 7; ++i) {
            m_askers.push_back(m_session->AddContactToList(
                u"asker" + std::u16string(1, char16_t(u'0' + i)) + u"@example.ru", u"Гость",
                nullptr));
        }
        Deliver();
    }

    void Ask(int asker, const std::u16string& reason) {
        m_session->Deliver(m_askers[asker], reason, true);
    }
    // The box on top of the window, or null.
    CAuthRequestBox* Top() { return dynamic_cast<CAuthRequestBox*>(Win().GetChildren().back()); }
    int AskerOf(const CAuthRequestBox* box) const {
        for (size_t i = 0; i < m_askers.size(); ++i) {
            if (m_askers[i]->uid == box->GetRequest().from) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    int InSight(int asker) {
        ZENTO_CAutoCriticalSection guard(&m_askers[asker]->lock);
        return m_askers[asker]->openChats;
    }

    FakeAppSession* m_session = nullptr;
    std::vector<CContact*> m_askers;
};

TEST_F(AuthRequestQueue, AFewBoxesAreUpTheRestComeInOrderAsEachGoes) {
    for (int i = 0; i < 7; ++i) {
        Ask(i, LongReason(i));
    }
    Deliver();
    const int shown = static_cast<int>(CAuthRequestQueue::kShownBoxes);
    ASSERT_EQ(Count<CAuthRequestBox>(), shown);
    EXPECT_EQ(Win().GetWaitingRequestCount(), 7u - shown);
    // The newest of those shown is on top, as every new box is.
    ASSERT_NE(Top(), nullptr);
    EXPECT_EQ(AskerOf(Top()), shown - 1);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(InSight(i), i < shown ? 1 : 0) << "asker " << i;
    }

    // Repeats of a requester shown and of one waiting go; nothing moves.
    Ask(1, u"ещё раз");
    Ask(5, u"и я ещё раз");
    Deliver();
    EXPECT_EQ(Count<CAuthRequestBox>(), shown);
    EXPECT_EQ(Win().GetWaitingRequestCount(), 7u - shown);

    // Each box closed brings the oldest waiting one up on top; the first
    // ones stay under them until the queue is empty.
    std::vector<int> order;
    while (CAuthRequestBox* top = Top()) {
        order.push_back(AskerOf(top));
        EXPECT_LE(Count<CAuthRequestBox>(), shown);
        TapOn(Button(u"Нет", top));
    }
    EXPECT_EQ(order, (std::vector<int>{2, 3, 4, 5, 6, 1, 0}));
    EXPECT_EQ(Count<CAuthRequestBox>(), 0);
    EXPECT_EQ(Win().GetWaitingRequestCount(), 0u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(InSight(i), 0) << "asker " << i;
    }

    // Answered, a requester may ask again.
    Ask(5, u"снова");
    Deliver();
    ASSERT_NE(Top(), nullptr);
    EXPECT_EQ(AskerOf(Top()), 5);
}

TEST_F(AuthRequestQueue, AWaitingRequestKeepsItsReasonCutAndItsBoxFitsItToItsLines) {
    for (int i = 0; i < 4; ++i) {
        Ask(i, i == 3 ? LongReason(3) : u"коротко");
    }
    Deliver();
    TapOn(Button(u"Нет", Top()));
    CAuthRequestBox* box = Top();
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(AskerOf(box), 3);
    const std::u16string& kept = box->GetRequest().reason;
    EXPECT_EQ(kept, LongReason(3).substr(0, CAuthRequestQueue::kKeptReasonChars) + u"…");

    // Two lines name the requester; the reason takes the lines left above
    // the note (the question's centred block reaches no lower than the
    // note's top) and ends in the cut mark.
    const std::u16string question = Text(box->m_question);
    const std::u16string head = u"Пользователь asker3@example.ru\nзапрашивает авторизацию:\n";
    ASSERT_EQ(question.substr(0, head.size()), head);
    EXPECT_EQ(question.back(), u'…');
    TextBox measured;
    ASSERT_TRUE(MeasureRenderedText(box->m_question, nullptr, measured));
    const int s = GetScale();
    const auto bottom = [&](int height) {
        return CAskDlg::kQuestionTop * s + (CAskDlg::kQuestionHeight * s + height) / 2;
    };
    EXPECT_LE(bottom(measured.height), CAskDlg::kNoteTop * s);
    // A line more would not be.
    EXPECT_GT(bottom(measured.height + GetDefaultFont().textHeight), CAskDlg::kNoteTop * s);
    EXPECT_LT(measured.width, box->GetWidth());
}

// How a reason fits the lines of a box: whole when it fits, else its last
// line kept ends in the cut mark, the line with the mark within the width.
TEST_F(AuthRequestQueue, AReasonIsCutToTheLinesThereAreRoomFor) {
    CTextFont& font = GetDefaultFont();
    const int width = 100;
    struct Case {
        const char* name;
        std::u16string reason;
        int lines;
        int expectLines;
        bool cut;
    };
    const std::u16string longLine(200, u'ш');
    const Case cases[] = {
        {"a short reason", u"привет", 3, 1, false},
        {"three lines given", u"раз\r\nдва\r\nтри", 3, 3, false},
        {"four lines, three kept", u"раз\r\nдва\r\nтри\r\nчетыре", 3, 3, true},
        {"lines broken at the width", longLine, 3, 3, true},
        {"one line of room", longLine, 1, 1, true},
        {"an empty reason", u"", 3, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string fitted = Text(CAuthRequestBox::FitReason(c.reason, width, c.lines));
        std::vector<std::u16string> lines{std::u16string()};
        for (char16_t ch : fitted) {
            if (ch == u'\n') {
                lines.emplace_back();
            } else if (ch != u'\r') {
                lines.back() += ch;
            }
        }
        EXPECT_EQ(static_cast<int>(lines.size()), c.expectLines);
        EXPECT_EQ(!fitted.empty() && fitted.back() == u'…', c.cut);
        if (c.cut) {
            EXPECT_LE(MeasureText(font, ZENTO_CString(lines.back())), width);
        }
        if (!c.cut) {
            EXPECT_EQ(fitted, Text(WrapTextToWidth(ZENTO_CString(c.reason), width, nullptr)));
        }
    }
}

// The box of a long reason: the requester's two lines, then the reason as
// far as the question's lines hold it, its end marked.
class AuthRequestPictures : public MainWinTest, public ::testing::WithParamInterface<ScreenSize> {};

TEST_P(AuthRequestPictures, ALongReasonShowsItsStartAndWhereItIsCut) {
    OnScreen(GetParam(), [&] {
        StoreAccount(u"me@example.ru", true, true);
        Start();
        FakeAppSession* session = Session();
        ASSERT_NE(session, nullptr);
        CContact* asker = session->AddContactToList(u"asker@example.ru", u"Гость", nullptr);
        Deliver();
        session->Deliver(asker, LongReason(7), true);
        Deliver();
        ASSERT_NE(Find<CAuthRequestBox>(), nullptr);
        Paint();
        EXPECT_TRUE(MatchesGoldenPicture(std::string("auth_request_cut_") + GetParam().name));
    });
}

const ScreenSize kBoxScreens[] = {{"240x320", 1}, {"480x640", 2}, {"320x240", 1}};
INSTANTIATE_TEST_SUITE_P(Sizes, AuthRequestPictures, ::testing::ValuesIn(kBoxScreens),
                         ScreenSizeName);

}  // namespace
