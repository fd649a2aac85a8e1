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
    const auto& lines = history->GetLines().paragraphs;
    const CRtfEdit::CChunk* from = lines[lines.size() - 2].chunks[4];
    const CRtfEdit::CChunk* to = lines[lines.size() - 2].chunks[9];
    ui.Press(from->GetAbsX() + 1, from->GetAbsY() + 2);
    ui.Move(to->GetAbsX() + to->GetWidth() - 1, to->GetAbsY() + 2);
    ui.Release(to->GetAbsX() + to->GetWidth() - 1, to->GetAbsY() + 2);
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

INSTANTIATE_TEST_SUITE_P(BothScales, RtfGolden,
                         ::testing::Values(GoldenCase{1, "richtext_240x320"},
                                           GoldenCase{2, "richtext_480x640"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
