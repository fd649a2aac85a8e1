// The rich-text view: lines and breaks, wrapping, the caret, typing and
// deleting through key events, masks, images and appending.
#include "platform/Window.h"
#include "tests/ui/RtfEditFixture.h"
#include "tests/ui/WidgetTestUtil.h"

namespace {

constexpr char16_t kBackspace = 8;

struct LinesCase {
    const char* name;
    std::u16string text;
    std::vector<std::u16string> lines;
    std::u16string read;
};

class RtfEditLines : public RtfEditFixture, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(RtfEditLines, LineEndsMakeBreaks) {
    const LinesCase& c = GetParam();
    Make(200, 100);
    Append(c.text);
    EXPECT_EQ(c.lines, Lines());
    EXPECT_EQ(c.read, Text());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RtfEditLines,
    ::testing::Values(
        LinesCase{"TwoLineEndsAreOneBreak", u"a\n\nb", {u"a", u"b"}, u"a\r\nb"},
        LinesCase{"CrLfTwiceIsTwoBreaks", u"a\r\n\r\nb", {u"a", u"", u"b"}, u"a\r\n\r\nb"},
        LinesCase{"LoneCr", u"a\rb", {u"a", u"b"}, u"a\r\nb"},
        LinesCase{"TextEndsAtNul", std::u16string(u"ab\0cd", 5), {u"ab"}, u"ab"},
        LinesCase{"PairIsOneChunk", u"x\U0001F600y", {u"x\U0001F600y"}, u"x\U0001F600y"}),
    [](const auto& info) { return std::string(info.param.name); });

struct WrapCase {
    const char* name;
    int width;
    std::u16string text;
    std::vector<std::u16string> lines;
};

class RtfEditWrap : public RtfEditFixture, public ::testing::WithParamInterface<WrapCase> {};

// A view 100 wide keeps 18 free: a chunk starting past x = 82, or reaching
// beyond it, goes to the next line, one character at a time, no words.
TEST_P(RtfEditWrap, WholeCharactersMoveDown) {
    const WrapCase& c = GetParam();
    Make(c.width, 200, false);
    Append(c.text);
    EXPECT_EQ(c.lines, Lines());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RtfEditWrap,
    ::testing::Values(WrapCase{"ElevenNarrow",
                               100,
                               std::u16string(25, u'a'),
                               {std::u16string(11, u'a'), std::u16string(11, u'a'), u"aaa"}},
                      WrapCase{"SevenWide", 100, u"WWWWWWWWW", {u"WWWWWWW", u"WW"}},
                      WrapCase{"NoWordWrap", 100, u"aaaaaaaa aaaaaa", {u"aaaaaaaa aaa", u"aaa"}},
                      WrapCase{"WrapThenBreak",
                               100,
                               u"aaaaaaaaaaaaa\nb",
                               {std::u16string(11, u'a'), u"aa", u"b"}},
                      WrapCase{"SingleWideChunkStays", 20, u"a", {u"a"}},
                      WrapCase{"TwoWideChunksSplit", 20, u"ab", {u"a", u"b"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RtfEditFixture, EmptyTextChangesNothingAndRunsNoActions) {
    Make(200, 100);
    std::vector<std::string> log;
    RecordingAction action("changed", false, log);
    m_edit->ChangeActions().push_back(&action);
    EXPECT_EQ(nullptr, m_edit->AppendText(ZENTO_CString(u""), 0, nullptr));
    EXPECT_TRUE(log.empty());
    Append(u"ab\ncd");
    EXPECT_EQ(std::vector<std::string>{"changed+"}, log);
    m_edit->ChangeActions().clear();
}

TEST_F(RtfEditFixture, TypingEnterAndBackspaceThroughKeys) {
    Make(200, 100);
    ui.Type(u"ab");
    ui.Type(u"\r");
    ui.Type(u"c");
    EXPECT_EQ(u"ab\r\nc", Text());
    EXPECT_EQ((std::vector<std::u16string>{u"ab", u"c"}), Lines());
    ui.Type(std::u16string{kBackspace});
    ui.Type(std::u16string{kBackspace});
    EXPECT_EQ(u"ab", Text());
    EXPECT_EQ(1u, m_edit->GetLines().paragraphs.size());
    ui.Type(u"x");
    EXPECT_EQ(u"abx", Text());
}

// After Enter the caret stands at x = 1 at the top of the new line, with the
// default font's height while that line is empty.
TEST_F(RtfEditFixture, CaretAfterEnterStartsTheNextLine) {
    Make(200, 100);
    ui.Type(u"ab\r");
    int x = 0;
    int y = 0;
    int h = 0;
    ASSERT_TRUE(m_edit->GetCaretRect(x, y, h));
    const int lineHeight = m_edit->GetLines().paragraphs[0].height;
    EXPECT_EQ(3 + 1, x);
    EXPECT_EQ(2 + lineHeight, y);
    EXPECT_EQ(GetDefaultFont().textHeight, h);
    ui.Paint();
    EXPECT_EQ(0x000000u, ui.Pixel(10 + x, 10 + y + 1));
    EXPECT_EQ(0xFFFFFFu, ui.Pixel(10 + x + 1, 10 + y + 1));
}

// A character beyond the first plane typed as two key events is one chunk,
// and one backspace takes it away whole.
TEST_F(RtfEditFixture, SurrogatePairTypedAsTwoKeysIsOneChunk) {
    Make(200, 100);
    ui.Type(u"a\U0001F600");
    EXPECT_EQ(3u, m_edit->GetLines().paragraphs[0].chunks.size());  // a, pair, filler
    EXPECT_EQ(u"a\U0001F600", Text());
    ui.Type(std::u16string{kBackspace});
    EXPECT_EQ(u"a", Text());
    // A half without its partner is dropped.
    ui.Type(std::u16string{char16_t(0xDC00)});
    ui.Type(std::u16string{char16_t(0xD83D), u'b'});
    EXPECT_EQ(u"ab", Text());
}

TEST_F(RtfEditFixture, SingleLineRefusesBreaksAndNeverWraps) {
    m_edit = new CRtfEdit(1);
    m_edit->SetWidth(60);
    m_edit->SetHeight(24);
    m_edit->SetSingleLine(true);
    m_edit->SetFont(&m_font);
    ui.Add(m_edit);
    m_edit->SetFocus();
    ui.Type(u"aaaaaaaaaaaa\raa");
    EXPECT_EQ(std::vector<std::u16string>{std::u16string(14, u'a')}, Lines());
    EXPECT_EQ(nullptr, m_edit->InsertLineBreak());
}

TEST_F(RtfEditFixture, BackspaceWithoutCaretDoesNothing) {
    Make(200, 100);
    Append(u"ab");
    m_edit->SetCaret(nullptr);
    ui.Type(std::u16string{kBackspace});
    EXPECT_EQ(u"ab", Text());
}

TEST_F(RtfEditFixture, TapsPlaceTheCaret) {
    Make(200, 100);
    Append(u"abc\nde");
    ui.Paint();
    const auto [bx, by] = PointIn(ChunkAt(0, 1), 5);  // right half of "b"
    ui.Tap(bx, by);
    EXPECT_EQ(ChunkAt(0, 0), m_edit->GetCaret());
    // Beside the first line, which ends with a break: after its "c".
    const auto [fx, fy] = PointIn(ChunkAt(0, 4), 20);
    ui.Tap(fx, fy);
    EXPECT_EQ(ChunkAt(0, 2), m_edit->GetCaret());
    ui.Type(u"X");
    EXPECT_EQ(u"abcX\r\nde", Text());
}

// Masked characters all take the mask's width, so the spacing tells nothing
// of the text; the real text stays readable through GetText.
TEST_F(RtfEditFixture, MaskedCharactersHaveOneWidth) {
    Make(200, 100);
    ui.Type(u"iWa");
    m_edit->SetPasswordChar(u'*');
    ui.Type(u"l");
    const auto& chunks = m_edit->GetLines().paragraphs[0].chunks;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(7, chunks[i]->GetWidth()) << i;
        EXPECT_EQ(7 * i, m_edit->GetChunkX(chunks[i])) << i;
    }
    EXPECT_EQ(u"iWal", Text());
    m_edit->SetPasswordChar(0);
    EXPECT_EQ(3, chunks[0]->GetWidth());
    EXPECT_EQ(11, chunks[1]->GetWidth());
}

TEST_F(RtfEditFixture, SmileImageSitsInlineAndReadsAsItsTag) {
    Make(200, 100, false);
    CMemDC smile;
    BitmapFormat format;
    format.width = 20;
    format.height = 18;
    smile.Create(format);
    Append(u"ab");
    m_edit->InsertImage(&smile, ZENTO_CString(u":-)"));
    Append(u"c");
    const auto& line = m_edit->GetLines().paragraphs[0];
    EXPECT_EQ(18, line.height);
    EXPECT_EQ(14, m_edit->GetChunkX(line.chunks[2]));
    EXPECT_EQ(34, m_edit->GetChunkX(line.chunks[3]));
    EXPECT_EQ(u"ab:-)c", Text());
    m_edit->Clear();  // the image is the caller's: nothing frees it here
    EXPECT_EQ(u"", Text());
}

TEST_F(RtfEditFixture, AppendedTextScrollsIntoView) {
    Make(100, 60, false);
    for (int i = 0; i < 20; ++i) {
        Append(u"line\n");
    }
    Append(u"end");
    const CRtfEdit::CChunk* last = m_edit->GetCaret();
    ASSERT_NE(nullptr, last);
    const int shownAt = m_edit->GetChunkY(last) + m_edit->GetScrollView()->GetContentY();
    EXPECT_GE(shownAt, 0);
    EXPECT_LE(shownAt + m_edit->GetChunkHeight(last), 60);
}

// Counts its paints; every repaint of the view draws it.
class CountingEdit : public CRtfEdit {
public:
    CountingEdit() : CRtfEdit(1) {}
    void Draw(CMemDC& dc) override {
        ++draws;
        CRtfEdit::Draw(dc);
    }
    int draws = 0;
};

// A long text appended to a read-only view is laid out in one pass, painted
// once and tells its change actions once.
TEST_F(RtfEditFixture, LongAppendLaysOutAndRepaintsOnce) {
    auto* counting = new CountingEdit;
    counting->SetWidth(200);
    counting->SetHeight(100);
    counting->SetEditable(false);
    counting->SetFont(&m_font);
    m_edit = ui.Add(counting);
    ui.Paint();
    counting->draws = 0;
    std::vector<std::string> log;
    RecordingAction action("changed", false, log);
    m_edit->ChangeActions().push_back(&action);
    std::u16string text;
    for (int i = 0; i < 300; ++i) {
        text += i % 40 == 39 ? u'\n' : u'a';
    }
    const int before = m_edit->GetLayoutPassCount();
    Append(text);
    EXPECT_EQ(before + 1, m_edit->GetLayoutPassCount());
    EXPECT_EQ(1, counting->draws);
    EXPECT_EQ(1u, log.size());
    EXPECT_EQ(text.size() + 7 /* CR of each break */, Text().size());
    m_edit->ChangeActions().clear();
}

}  // namespace

namespace {

// Appending a whole text at once and typing it key by key lay it out alike.
TEST_F(RtfEditFixture, AppendingAtOnceMatchesTyping) {
    const std::u16string text = u"abc\ndefaaaaaaaaaaxyz\nWWWWWWWWWW i\nlast";
    Make(100, 200);
    ui.Type(text);
    const std::vector<std::u16string> typed = Lines();
    m_edit->Clear();
    Append(text);
    EXPECT_EQ(typed, Lines());
    EXPECT_EQ((std::vector<std::u16string>{u"abc", u"defaaaaaaaa", u"aaxyz", u"WWWWWWW", u"WWW i",
                                           u"last"}),
              Lines());
    // Appended in the middle of the text too.
    m_edit->SetCaret(ChunkAt(0, 1));
    Append(u"12\n34");
    EXPECT_EQ(u"ab12\r\n34c\r\n", Text().substr(0, 11));
}

}  // namespace

namespace {

// A view filled before it is added places its chunks when it is created and
// takes taps on them, and one that never is frees them itself.
TEST_F(RtfEditFixture, TextAppendedBeforeCreateIsKeptOrFreed) {
    auto* early = new CRtfEdit(1);
    early->SetWidth(100);
    early->SetHeight(80);
    early->SetFont(&m_font);
    early->AppendText(ZENTO_CString(std::u16string(15, u'a')), 0, &m_font);
    m_edit = ui.Add(early);
    m_edit->SetFocus();
    EXPECT_EQ((std::vector<std::u16string>{std::u16string(11, u'a'), u"aaaa"}), Lines());
    ui.Paint();
    const auto [x, y] = PointIn(ChunkAt(1, 1), 5);
    ui.Tap(x, y);
    ui.Type(u"b");
    EXPECT_EQ(std::u16string(12, u'a') + u"baaa", Text());

    auto* never = new CRtfEdit(1);
    never->AppendText(ZENTO_CString(u"abc\ndef"), 0, &m_font);
    delete never;  // the leak checker tells
}

}  // namespace

namespace {

// Backspace as a keyboard gives it to the window: the key, the control
// character it types, the key's release.
void PressBackspace(testsupport::HeadlessRoot& ui) {
    ui.Root().DispatchKey(kKeyDown, static_cast<int>(platform::VK_BACK));
    ui.Root().DispatchKey(kKeyChar, kBackspace);
    ui.Root().DispatchKey(kKeyUp, static_cast<int>(platform::VK_BACK));
    ui.Turn();
}

// What the box shows after "abcWWW" and two Backspaces is what it shows
// after "abcW": the deletion is painted at once, with no full repaint.
TEST_F(RtfEditFixture, BackspaceFromAKeyboardRepaintsTheBox) {
    for (const bool singleLine : {false, true}) {
        SCOPED_TRACE(singleLine ? "single line" : "lines");
        auto* edit = new CRtfEdit(1);
        edit->SetX(10);
        edit->SetY(10);
        edit->SetWidth(150);
        edit->SetHeight(singleLine ? 24 : 60);
        edit->SetSingleLine(singleLine);
        edit->SetFont(&m_font);
        m_edit = ui.Add(edit);
        m_edit->SetFocus();
        ui.Paint();
        ui.Type(u"abcW");
        const std::vector<uint8_t> typed =
            testsupport::PackedRows(ui.View(), 10, 10, 150, edit->GetHeight());
        ui.Type(u"WW");
        ASSERT_NE(testsupport::PackedRows(ui.View(), 10, 10, 150, edit->GetHeight()), typed);
        PressBackspace(ui);
        PressBackspace(ui);
        EXPECT_EQ(u"abcW", Text());
        EXPECT_EQ(testsupport::PackedRows(ui.View(), 10, 10, 150, edit->GetHeight()), typed);
        m_edit->Close();
        ui.Turn();
    }
}

// Backspace at the start of the top line in sight, with lines below it,
// joins it to the line above, out of sight: the view scrolls to show the
// caret there, and draws it.
TEST_F(RtfEditFixture, BackspaceKeepsTheCaretInSight) {
    Make(100, 40);
    ui.Type(u"aa\rbb\rcc\rdd\ree\rff\rgg\rhh\rii\rjj");
    m_edit->ScrollToChunk(ChunkAt(4, 0));
    ui.Paint();
    ASSERT_EQ(m_edit->GetScrollView()->GetContentY(), -m_edit->GetChunkY(ChunkAt(4, 0)));
    const auto [x, y] = PointIn(ChunkAt(4, 0), 1);
    ui.Tap(x, y);
    ASSERT_EQ(m_edit->GetCaret(), ChunkAt(3, 3));  // the filler above
    PressBackspace(ui);
    const CRtfEdit::CChunk* caret = m_edit->GetCaret();
    ASSERT_NE(caret, nullptr);
    EXPECT_EQ(caret->GetLine(), 3);
    EXPECT_EQ(m_edit->GetChunkText(caret).ToStdString(), u"d");
    const int shownAt = m_edit->GetChunkY(caret) + m_edit->GetScrollView()->GetContentY();
    EXPECT_GE(shownAt, 0);
    EXPECT_LE(shownAt + m_edit->GetChunkHeight(caret), 40);
    int cx = 0;
    int cy = 0;
    int ch = 0;
    ASSERT_TRUE(m_edit->GetCaretRect(cx, cy, ch));
    EXPECT_EQ(0x000000u, ui.Pixel(10 + cx, 10 + cy + ch / 2));
}

struct CaretAtRemovedBreakCase {
    const char* name;
    int line;
    int index;
    std::u16string typed;  // the text after "\r\nz" is typed at the caret
};

class RtfEditCaretAtRemovedBreak : public RtfEditFixture,
                                   public ::testing::WithParamInterface<CaretAtRemovedBreakCase> {};

// "ab", break, "cd", break, an empty last line: the first break is removed
// with the caret at each place around it. The caret keeps its place in the
// text and never stands on a break, so that what is typed next lands there
// and every line still ends with at most one break.
TEST_P(RtfEditCaretAtRemovedBreak, KeepsItsPlaceInTheText) {
    const CaretAtRemovedBreakCase& c = GetParam();
    Make(200, 100);
    Append(u"ab\ncd\n");
    m_edit->SetCaret(ChunkAt(c.line, c.index));
    m_edit->RemoveChunk(ChunkAt(0, 2));
    ASSERT_NE(m_edit->GetCaret(), nullptr);
    EXPECT_NE(m_edit->GetCaret()->GetKind(), CRtfEdit::ChunkLineBreak);
    Append(u"\r\nz");
    EXPECT_EQ(c.typed, Text());
    for (const auto& line : m_edit->GetLines().paragraphs) {
        for (size_t i = 0; i + 2 < line.chunks.size(); ++i) {
            EXPECT_NE(line.chunks[i]->GetKind(), CRtfEdit::ChunkLineBreak)
                << "a break inside line " << line.index;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RtfEditCaretAtRemovedBreak,
    ::testing::Values(CaretAtRemovedBreakCase{"AfterTheBreak", 0, 3, u"ab\r\nzcd\r\n"},
                      CaretAtRemovedBreakCase{"InTheJoinedLine", 1, 1, u"abcd\r\nz\r\n"},
                      CaretAtRemovedBreakCase{"AfterTheJoinedLinesBreak", 1, 3, u"abcd\r\n\r\nz"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
