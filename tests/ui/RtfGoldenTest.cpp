// Pictures of rich-text views at both screen sizes: a history view with
// wrapped coloured text, a smile and a selection, a focused input box with
// its caret, and a masked field.
#include "tests/ui/RtfEditFixture.h"
#include "tests/ui/ScopedSkin.h"
#include "tests/ui/WidgetTestUtil.h"

namespace {

struct GoldenCase {
    int scale;
    const char* name;
};

class RtfGolden : public ::testing::TestWithParam<GoldenCase> {
protected:
    RtfGolden() {
        GetDefaultFont();
        m_fake = std::make_unique<testsupport::FakeFont::Scope>();
    }

    CRtfEdit* AddEdit(testsupport::HeadlessRoot& ui, CWidget* screen, int s, int y, int height,
                      bool editable) {
        auto* edit = new CRtfEdit(s);
        edit->SetX(8 * s);
        edit->SetY(y * s);
        edit->SetWidth(224 * s);
        edit->SetHeight(height * s);
        edit->SetEditable(editable);
        edit->SetSelectable(!editable);
        edit->SetFont(&m_font);
        ui.Add(edit, screen);
        return edit;
    }

    std::unique_ptr<testsupport::FakeFont::Scope> m_fake;
    CTextFont m_font;
};

TEST_P(RtfGolden, HistoryInputAndPassword) {
    const GoldenCase& c = GetParam();
    const int s = c.scale;
    ScopedSkin skin(s);
    ASSERT_TRUE(skin.Loaded());
    m_font.height = 13 * s;
    m_font.Create();
    testsupport::HeadlessRoot ui(240 * s, 320 * s);
    CWidget* screen = MakeBox(0, 0, 240 * s, 320 * s, 0xFFD8E4F4);
    ui.Add(screen);

    CRtfEdit* history = AddEdit(ui, screen, s, 8, 170, false);
    for (int i = 0; i < 4; ++i) {
        history->AppendText(ZENTO_CString(u"Mike: hello there, how are you today?\n"), 0xFF195CAC,
                            &m_font);
        history->AppendText(ZENTO_CString(u"Me: fine "), 0xFF202020, &m_font);
        history->InsertImage(GetSmileImage(400), ZENTO_CString(u":-)"));
        history->AppendText(ZENTO_CString(u" thanks\n"), 0xFF202020, &m_font);
    }
    history->ScrollToEnd();
    // A drag selects instead of scrolling, as the chat screen's quoting has it.
    history->GetScrollView()->SetScrollingEnabled(false);
    ui.Paint();
    // Drag over "fine" and the smile of the last message.
    const auto& last = history->GetLines().paragraphs.back();
    const CRtfEdit::CChunk* from = last.chunks[4];
    const CRtfEdit::CChunk* to = last.chunks[9];
    const WidgetRect fromBox = history->GetChunkScreenRect(from);
    const WidgetRect toBox = history->GetChunkScreenRect(to);
    ui.Press(fromBox.left + 1, fromBox.top + 2);
    ui.Move(toBox.right - 1, toBox.top + 2);
    ui.Release(toBox.right - 1, toBox.top + 2);
    EXPECT_EQ(u"fine :-)", std::u16string(history->GetSelectedText().GetText()));

    CRtfEdit* password = AddEdit(ui, screen, s, 186, 24, true);
    password->SetSingleLine(true);
    password->SetPasswordChar(u'*');
    password->AppendText(ZENTO_CString(u"secret"), 0xFF000000, &m_font);

    CRtfEdit* input = AddEdit(ui, screen, s, 218, 60, true);
    input->SetFocus();
    ui.Type(u"Typed text that wraps onto the next line\rand a second one");
    ui.Paint();
    EXPECT_TRUE(ui.MatchesGolden("ui", c.name));
}

// An input box as wide as the chat's, the user's text typed into it.
class RtfInputGolden : public RtfGolden {
protected:
    CRtfEdit* AddInput(testsupport::HeadlessRoot& ui, int s) {
        m_font.height = 13 * s;
        m_font.Create();
        CWidget* screen = MakeBox(0, 0, 240 * s, 320 * s, 0xFFD8E4F4);
        ui.Add(screen);
        auto* input = new CRtfEdit(s);
        input->SetY(120 * s);
        input->SetWidth(240 * s);
        input->SetHeight(90 * s);
        input->SetFont(&m_font);
        ui.Add(input, screen);
        input->SetFocus();
        return input;
    }
    static std::string Name(const char* what, int s) {
        return std::string(what) + (s == 1 ? "_240x320" : "_480x640");
    }
};

// Enter twice leaves a blank line between the two paragraphs.
TEST_P(RtfInputGolden, BlankLine) {
    const int s = GetParam().scale;
    testsupport::HeadlessRoot ui(240 * s, 320 * s);
    AddInput(ui, s);
    ui.Type(u"Hello there\r\rsee you later");
    ui.Paint();
    EXPECT_TRUE(ui.MatchesGolden("ui", Name("richtext_input_blank_line", s)));
}

// A smile put into the first of four lines: the line grows, the three below
// move down with it.
TEST_P(RtfInputGolden, SmileInTheFirstOfFourLines) {
    const int s = GetParam().scale;
    ScopedSkin skin(s);
    ASSERT_TRUE(skin.Loaded());
    testsupport::HeadlessRoot ui(240 * s, 320 * s);
    CRtfEdit* input = AddInput(ui, s);
    ui.Type(u"one line\rtwo lines\rthree lines\rfour lines");
    ui.Paint();
    const WidgetRect e = input->GetChunkScreenRect(input->GetLines().paragraphs[0].chunks[3]);
    ui.Tap(e.left + 1, e.top + 2);
    input->InsertImage(GetSmileImage(400), ZENTO_CString(u":-)"));
    ui.Paint();
    EXPECT_TRUE(ui.MatchesGolden("ui", Name("richtext_input_smile", s)));
}

INSTANTIATE_TEST_SUITE_P(BothScales, RtfInputGolden,
                         ::testing::Values(GoldenCase{1, "small"}, GoldenCase{2, "large"}),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(BothScales, RtfGolden,
                         ::testing::Values(GoldenCase{1, "richtext_240x320"},
                                           GoldenCase{2, "richtext_480x640"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
