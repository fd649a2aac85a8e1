// The question box and the password prompt on the headless root with the
// real skin: their layout, their answers and what reaches the session.
#include <memory>

#include "app/CAskDlg.h"
#include "app/CAskPassConnectDlg.h"
#include "tests/app/FakeAppSession.h"
#include "tests/support/ui/HeadlessRoot.h"
#include "tests/ui/SkinImages.h"
#include "ui/CCheckBoxWidget.h"
#include "ui/CImageWidget.h"
#include "ui/CKeyboardWidget.h"
#include "ui/CLableWidget.h"
#include "ui/CRtfEdit.h"
#include "ui/CWidgetActions.h"
#include "ui/CWidgetRef.h"
#include "ui/ColorScheme.h"
#include "ui/ScreenInfo.h"

#include <gtest/gtest.h>

namespace {

// Counts its runs.
class CountingAction : public IAction {
public:
    // The counter is a local of the test while the button holding the action lives on in the
    // fixture's root, so nothing may tap that button once the test body has returned.
    explicit CountingAction(int* count) : m_count(count) {}
    int Execute(CWidget*) override {
        ++*m_count;
        return 0;
    }
    int IsDeferred() override { return 0; }

private:
    int* m_count;
};

class AskDlgTest : public ::testing::Test {
protected:
    AskDlgTest() : m_skin(kBlueSchemeKey, GetScale()) {
        ui.Root().UseColorScheme(&BlueColorScheme());
    }

    // The texts are set before Add, because adding is what creates the box, its three lines and
    // its button bar. Buttons therefore go in only after this returns.
    CAskDlg* AddBox(const char16_t* note) {
        auto* box = new CAskDlg;
        box->m_title = u"ЗАГОЛОВОК";
        box->m_question = u"Вопрос?";
        box->m_note = note;
        return ui.Add(box);
    }

    // Turns a length of the layout into pixels: at scale 2, S(20) is 40.
    int S(int v) const { return v * GetScale(); }

    // Declared before the root, so it is built first and destroyed last: the skin outlasts the
    // widgets still in the root.
    SkinImages m_skin;
    testsupport::HeadlessRoot ui;
};

TEST_F(AskDlgTest, ThePanelAndItsThreeLinesSitAtTheBottomEvenWithAnEmptyNote) {
    CAskDlg* box = AddBox(u"");
    EXPECT_EQ(box->GetWidth(), ui.Width());
    EXPECT_EQ(box->GetHeight(), ui.Height());
    // The mask keeps the low 24 bits of the colour and cuts the top byte: an entry of 0xFF in that
    // byte comes out as 0xA0.
    EXPECT_EQ(box->GetBackgroundColor(), BlueColorScheme().colors[5] & 0xA0FFFFFF);
    auto* panel = ui.Find<CImageWidget>({}, box);
    ASSERT_NE(panel, nullptr);
    // A panel without a picture could have no height. Then panelY would equal the screen's height,
    // and the checks against it would say nothing about a real panel.
    ASSERT_GT(panel->GetHeight(), 0);
    const int panelY = ui.Height() - panel->GetHeight();
    EXPECT_EQ(panel->GetY(), panelY);
    struct Line {
        const char16_t* text;
        int y;
        int height;
    };
    const Line lines[] = {{u"ЗАГОЛОВОК", panelY + S(3), S(20)},
                          {u"Вопрос?", panelY + S(35), S(80)},
                          {u"", panelY + S(100), S(20)}};
    for (const Line& line : lines) {
        // The cast gives null both when no widget has the text and when the one found is not a
        // label, so one assert covers both. With the empty note it shows that the line is made
        // even with nothing to say.
        auto* label = dynamic_cast<CLableWidget*>(ui.FindByText(line.text, box));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->GetY(), line.y);
        EXPECT_EQ(label->GetHeight(), line.height);
        EXPECT_EQ(label->GetWidth(), panel->GetWidth());
    }
    EXPECT_EQ(box->GetButtonBar()->GetY(), ui.Height() - S(65));
}

TEST_F(AskDlgTest, OneTwoOrThreeButtonsShareTheBarInEqualCells) {
    for (int count = 1; count <= 3; ++count) {
        CAskDlg* box = AddBox(u"");
        for (int i = 0; i < count; ++i) {
            box->AddButton(MakeAskButton(u"Да", CAskDlg::kYesImageId));
        }
        const std::vector<CButton*>& buttons = box->GetButtonBar()->m_buttons;
        // Stops the test here on a wrong count, since the loop below indexes the vector up to
        // count.
        ASSERT_EQ(buttons.size(), static_cast<size_t>(count));
        // Whole division, as in the bar itself: a bar 320 wide with three buttons has cells of
        // 106, starting at 0, 106 and 212, with 2 pixels left over.
        const int cell = box->GetButtonBar()->GetWidth() / count;
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(buttons[i]->GetX(), cell * i) << count;
            EXPECT_EQ(buttons[i]->GetBackgroundMode(), 0);
        }
        box->Close();
        // The turn lets the close finish, so the next count starts with a box of its own.
        ui.Turn();
    }
}

TEST_F(AskDlgTest, AButtonAddedBeforeTheBoxIsCreatedIsIgnored) {
    CAskDlg box;
    // The box refuses the button, so it stays with the test, which has to free it. The null parent
    // checked below confirms that nobody else took it.
    std::unique_ptr<CButton> button(MakeAskButton(u"Да", CAskDlg::kYesImageId));
    box.AddButton(button.get());
    EXPECT_EQ(box.GetButtonBar(), nullptr);
    EXPECT_EQ(button->GetParent(), nullptr);
}

TEST_F(AskDlgTest, TheVeilTakesTapsAndTheAnswersRunTheirActionsThenClose) {
    int below = 0;
    auto* under = new CButton;
    under->SetWidth(ui.Width());
    // The strip reaches from the top down to S(40), so the tap at S(20), S(20) lies inside it and
    // would be counted if the box let it through.
    under->SetHeight(S(40));
    under->m_actions.push_back(new CountingAction(&below));
    ui.Add(under);
    CAskDlg* box = AddBox(u"Заметка");
    int answered = 0;
    CButton* yes = MakeAskButton(u"Да", CAskDlg::kYesImageId);
    box->AddButton(yes);
    yes->m_actions.push_back(new CountingAction(&answered));
    yes->m_actions.push_back(new CActionClose(box));
    // Closing destroys the box and leaves the raw pointer dangling, so from here on the reference
    // tells whether the box is still up.
    CWidgetRef<CWidget> ref(box);

    ui.Tap(S(20), S(20));
    ui.Turn();
    EXPECT_EQ(below, 0);
    ASSERT_NE(ref.Get(), nullptr);

    ui.Tap(yes->GetAbsX() + yes->GetWidth() / 2, yes->GetAbsY() + yes->GetHeight() / 2);
    ui.Turn();
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(ref.Get(), nullptr);
    EXPECT_EQ(below, 0);
}

// "Нет" closes the box by itself; "Да" does only what its caller gives it.
TEST_F(AskDlgTest, AYesNoQuestionClosesOnNoAndLeavesYesToItsCaller) {
    // Replaces the blue scheme set by the fixture, and does so before any widget of this test is
    // made.
    ui.Root().UseColorScheme(&BlackColorScheme());
    auto* screen = ui.Add(new CWidget);
    screen->SetWidth(ui.Width());
    screen->SetHeight(ui.Height());
    const YesNoBox ask = AskYesNo(screen, u"ЗАГОЛОВОК", u"Вопрос?", u"Заметка");
    ASSERT_EQ(ask.box->GetParent(), screen);
    EXPECT_EQ(ask.box->m_note, ZENTO_CString(u"Заметка"));
    ASSERT_EQ(ask.yes->GetParent(), ask.box->GetButtonBar());
    ASSERT_EQ(ask.no->GetParent(), ask.box->GetButtonBar());
    EXPECT_LT(ask.yes->GetX(), ask.no->GetX());
    EXPECT_TRUE(ask.yes->m_actions.empty());
    CWidgetRef<CWidget> ref(ask.box);
    ui.Tap(ask.yes->GetAbsX() + ask.yes->GetWidth() / 2,
           ask.yes->GetAbsY() + ask.yes->GetHeight() / 2);
    ui.Turn();
    // Must stop the test if the box has gone: the next tap reads the place of ask.no, which would
    // have gone with it.
    ASSERT_NE(ref.Get(), nullptr);
    ui.Tap(ask.no->GetAbsX() + ask.no->GetWidth() / 2, ask.no->GetAbsY() + ask.no->GetHeight() / 2);
    ui.Turn();
    EXPECT_EQ(ref.Get(), nullptr);
}

// Puts the prompt up over a session that knows its login but has no password. The reference
// follows the prompt, because a test may close it and leave m_prompt dangling.
class PasswordPromptTest : public AskDlgTest {
protected:
    PasswordPromptTest() {
        m_session.SetCredentials(u"someone.long.name@example.ru", u"");
        m_prompt = ui.Add(new CAskPassConnectDlg(&m_session));
        m_ref.Reset(m_prompt);
    }
    // The session is a member of this class and dies before the root in the base. A prompt still
    // up is closed here, while the session it points to is alive; one already closed must not be
    // touched.
    ~PasswordPromptTest() override {
        if (m_ref.Get() != nullptr) {
            m_prompt->Close();
        }
    }

    // Taps the middle of the square button in a bottom corner: the left one connects, the right
    // one cancels. A button of 40 on a 240x320 screen would be hit at 20,300 or 220,300.
    void TapCorner(bool right) {
        const int b = S(CAskPassConnectDlg::kButtonSize);
        ui.Tap(right ? ui.Width() - b / 2 : b / 2, ui.Height() - b / 2);
        ui.Turn();
    }
    ZENTO_CString Typed() { return m_prompt->GetPasswordField()->GetText(); }

    FakeAppSession m_session;
    CAskPassConnectDlg* m_prompt = nullptr;
    CWidgetRef<CWidget> m_ref;
};

TEST_F(PasswordPromptTest, ItNamesTheWholeLoginOnTheLineAfterItsQuestion) {
    EXPECT_NE(ui.FindByText(u"Подключение", m_prompt), nullptr);
    EXPECT_NE(ui.FindByText(u"Введите пароль для\nsomeone.long.name@example.ru", m_prompt),
              nullptr);
    CRtfEdit* edit = m_prompt->GetPasswordField();
    EXPECT_EQ(edit->GetPasswordChar(), u'*');
    EXPECT_TRUE(edit->IsSingleLine());
    // The field has the focus without a tap, which is why the other tests can type straight away.
    EXPECT_TRUE(edit->IsFocused());
    auto* keyboard = ui.Find<CKeyboardWidget>({}, m_prompt);
    ASSERT_NE(keyboard, nullptr);
    // On a screen 320 high at scale 1 the keyboard starts at 320 - 100 - 70 = 150.
    EXPECT_EQ(keyboard->GetY(), ui.Height() - S(100) - S(70));
}

TEST_F(PasswordPromptTest, ThePromptWithAMaskedPassword) {
    if (GetScale() != 1) {
        GTEST_SKIP() << "the picture is kept for the small screen";
    }
    ui.Type(u"abc");
    ui.Paint();
    EXPECT_TRUE(ui.MatchesGolden("app", "password_prompt_240x320"));
}

TEST_F(PasswordPromptTest, ConnectGivesTheSessionItsOwnLoginAndTheTypedPassword) {
    ui.Type(u"pa55");
    // Read before the tap, since the field goes away with the prompt.
    EXPECT_EQ(Typed().ToStdString(), u"pa55");
    TapCorner(false);
    EXPECT_EQ(m_session.connects, 1);
    EXPECT_EQ(m_session.GetLogin(), u"someone.long.name@example.ru");
    // Comparing with a list of one checks the password and that no second connect came with it.
    EXPECT_EQ(m_session.connectedWith, std::vector<std::u16string>{u"pa55"});
    EXPECT_EQ(m_ref.Get(), nullptr);
}

TEST_F(PasswordPromptTest, AnEmptyPasswordOrCancelLeavesTheSessionAndCloses) {
    TapCorner(false);
    EXPECT_EQ(m_session.connects, 0);
    EXPECT_EQ(m_session.GetPassword(), u"");
    EXPECT_EQ(m_ref.Get(), nullptr);

    m_prompt = ui.Add(new CAskPassConnectDlg(&m_session));
    // The first prompt is gone, so both the pointer and the reference move to the new one; Typed
    // and the destructor rely on them agreeing.
    m_ref.Reset(m_prompt);
    ui.Type(u"secret");
    TapCorner(true);
    EXPECT_EQ(m_session.connects, 0);
    EXPECT_EQ(m_session.GetPassword(), u"");
    EXPECT_EQ(m_ref.Get(), nullptr);
}

TEST_F(PasswordPromptTest, ShowPasswordUnmasksAndMasksAgain) {
    ui.Type(u"abc");
    auto* show = ui.Find<CCheckBoxWidget>({}, m_prompt);
    ASSERT_NE(show, nullptr);
    // Both taps use this one point near the left edge of the check box, so the second undoes the
    // first.
    const int x = show->GetAbsX() + S(5);
    const int y = show->GetAbsY() + show->GetHeight() / 2;
    ui.Tap(x, y);
    ui.Turn();
    EXPECT_TRUE(show->IsChecked());
    // Zero means no mask: the typed text shows as it is.
    EXPECT_EQ(m_prompt->GetPasswordField()->GetPasswordChar(), 0);
    ui.Tap(x, y);
    ui.Turn();
    EXPECT_FALSE(show->IsChecked());
    EXPECT_EQ(m_prompt->GetPasswordField()->GetPasswordChar(), u'*');
    // The box never took the focus from the field.
    EXPECT_TRUE(m_prompt->GetPasswordField()->IsFocused());
}

}  // namespace

// The answers' captions are black in both schemes, never the scheme's key
// colour (blue or grey), which would read as a second title.
TEST_F(AskDlgTest, TheAnswerCaptionsAreBlackInBothSchemes) {
    for (const ColorSchemeRecord* scheme : {&BlueColorScheme(), &BlackColorScheme()}) {
        // Set before the screen and its box are made, so that the captions are drawn under the
        // scheme being tested.
        ui.Root().UseColorScheme(scheme);
        auto* screen = ui.Add(new CWidget);
        screen->SetWidth(ui.Width());
        screen->SetHeight(ui.Height());
        const YesNoBox ask = AskYesNo(screen, u"ЗАГОЛОВОК", u"Вопрос?");
        for (CButton* answer : {ask.yes, ask.no}) {
            const CTextBmp* caption = answer->GetTextBitmap();
            ASSERT_NE(caption, nullptr);
            // The corner pixel is taken for the background, so no letter may reach it. The mask
            // drops the top byte, leaving only the colour to compare.
            const uint32_t key = caption->GetPixel(0, 0, false) & 0xFFFFFF;
            int ink = 0;
            for (int y = 0; y < caption->GetHeight(); ++y) {
                for (int x = 0; x < caption->GetWidth(); ++x) {
                    const uint32_t pixel = caption->GetPixel(x, y, false) & 0xFFFFFF;
                    if (pixel == key) {
                        continue;
                    }
                    ++ink;
                    // Exact black is asked of every pixel that is not background, so even a grey
                    // smoothed edge would fail. The scheme's first colour is printed to tell which
                    // pass failed.
                    EXPECT_EQ(pixel, 0u) << std::hex << scheme->colors[0];
                }
            }
            // A blank caption would pass the loop without a single check; this catches it.
            EXPECT_GT(ink, 0);
        }
        screen->Close();
        ui.Turn();
    }
}

// On a landscape screen the panel is narrower than the screen: the panel,
// its lines and its buttons span the screen all the same, so that a line as
// wide as the screen is not cut at the sides.
TEST_F(AskDlgTest, OnAWideScreenThePanelItsLinesAndItsButtonsSpanTheScreen) {
    // A root of its own, wider than it is high: a fixture screen 320 high at scale 1 gives
    // 400x320. It shares no scheme with the fixture's root, so it is given one.
    testsupport::HeadlessRoot wide(ui.Height() + S(80), ui.Height());
    wide.Root().UseColorScheme(&BlueColorScheme());
    auto* box = new CAskDlg;
    box->m_title = u"ЗАГОЛОВОК";
    box->m_question = u"Вопрос?";
    wide.Add(box);
    box->AddButton(MakeAskButton(u"Да", CAskDlg::kYesImageId));
    box->AddButton(MakeAskButton(u"Нет", CAskDlg::kNoImageId));
    auto* panel = wide.Find<CImageWidget>({}, box);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetWidth(), wide.Width());
    // The predicate never accepts a label, so the search goes on through all of them and the width
    // of each is checked; the result is not used.
    wide.Find<CLableWidget>([&](CLableWidget& label) {
        EXPECT_EQ(label.GetWidth(), wide.Width());
        return false;
    });
    EXPECT_EQ(box->GetButtonBar()->GetWidth(), wide.Width());
    const std::vector<CButton*>& buttons = box->GetButtonBar()->m_buttons;
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[1]->GetX(), wide.Width() / 2);
    // The stretched panel covers the bottom right corner too.
    wide.Paint();
    // Compares points near the right and left sides, S(5) above where the button bar starts. At
    // 400x320 they are 398,250 and 2,250, and a panel that stopped short would leave the right one
    // a different colour.
    EXPECT_EQ(wide.Pixel(wide.Width() - S(2), wide.Height() - S(70)),
              wide.Pixel(S(2), wide.Height() - S(70)));
}
