// The layout of the rich-text view under editing: later lines follow a line
// whose height changed, blank lines the user makes have a height, a text
// appended at once wraps as the same text added piece by piece, a long text
// costs no widget per character, and the lines keep their invariants
// through random editing and selecting.
#include <random>

#include "tests/ui/RtfEditFixture.h"

namespace {

constexpr char16_t kBackspace = 8;

// The pieces the view cuts a text into: a line end with a second line-end
// character right after it is one piece, every other character another.
std::vector<std::u16string> PiecesOf(const std::u16string& text) {
    std::vector<std::u16string> pieces;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool lineEnd = text[i] == u'\r' || text[i] == u'\n';
        if (lineEnd && i + 1 < text.size() && (text[i + 1] == u'\r' || text[i + 1] == u'\n')) {
            pieces.push_back(text.substr(i, 2));
            ++i;
        } else {
            pieces.push_back(text.substr(i, 1));
        }
    }
    return pieces;
}

class RtfLayout : public RtfEditFixture {
protected:
    // An image of the given height, as a smile picture is.
    CMemDC* Picture(int width, int height) {
        m_pictures.push_back(std::make_unique<CMemDC>());
        BitmapFormat format;
        format.width = width;
        format.height = height;
        m_pictures.back()->Create(format);
        m_pictures.back()->Clear();
        return m_pictures.back().get();
    }

    // Every line directly under the one above it, every chunk drawn at its
    // line's place, and the text unchanged by the line structure.
    void ExpectLinesStacked() const {
        const auto& lines = m_edit->GetLines();
        int y = 0;
        for (size_t i = 0; i < lines.paragraphs.size(); ++i) {
            const CRtfEdit::RtfParagraph& line = lines.paragraphs[i];
            EXPECT_EQ(y, line.y) << "line " << i;
            for (const CRtfEdit::CChunk* chunk : line.chunks) {
                EXPECT_EQ(m_edit->GetChunkScreenRect(chunk).top,
                          m_edit->GetChunkScreenRect(line.chunks.back()).top)
                    << "line " << i;
            }
            y += line.height;
        }
        EXPECT_EQ(y, lines.totalHeight);
    }

    // Taps the chunk at (line, index) where the line heights say it is and
    // types there.
    void TypeBefore(int line, int index, const std::u16string& text) {
        const auto& lines = m_edit->GetLines().paragraphs;
        const CRtfEdit::CChunk* chunk = ChunkAt(line, index);
        const WidgetRect area = m_edit->GetChunkScreenRect(lines[0].chunks[0]);
        ui.Tap(area.left + m_edit->GetChunkX(chunk) + 1, area.top + lines[line].y + 2);
        ui.Type(text);
    }

    // A chunk at least two pixels wide whose left part is in sight, or null.
    const CRtfEdit::CChunk* RandomChunkInSight(std::mt19937& random) const {
        const int left = m_edit->GetAbsX() + 3;
        const int top = m_edit->GetAbsY() + 2;
        const int right = m_edit->GetAbsX() + m_edit->GetWidth() - 20;
        const int bottom = m_edit->GetAbsY() + m_edit->GetHeight() - 4;
        std::vector<const CRtfEdit::CChunk*> shown;
        for (const CRtfEdit::RtfParagraph& line : m_edit->GetLines().paragraphs) {
            for (const CRtfEdit::CChunk* chunk : line.chunks) {
                const WidgetRect box = m_edit->GetChunkScreenRect(chunk);
                if (chunk->GetWidth() >= 2 && line.height >= 4 && box.left >= left &&
                    box.left + 1 <= right && box.top >= top && box.top + 2 <= bottom) {
                    shown.push_back(chunk);
                }
            }
        }
        return shown.empty() ? nullptr : shown[random() % shown.size()];
    }

    void ExpectInvariants(int step) const {
        const auto& lines = m_edit->GetLines();
        ASSERT_FALSE(lines.paragraphs.empty()) << step;
        const int limit = m_edit->GetWidth() - m_edit->GetRightReserve();
        int y = 0;
        for (size_t i = 0; i < lines.paragraphs.size(); ++i) {
            const CRtfEdit::RtfParagraph& line = lines.paragraphs[i];
            const auto& chunks = line.chunks;
            ASSERT_FALSE(chunks.empty()) << step << " line " << i;
            EXPECT_EQ(CRtfEdit::ChunkFiller, chunks.back()->GetKind()) << step << " line " << i;
            EXPECT_EQ(static_cast<int>(i), line.index) << step;
            EXPECT_EQ(y, line.y) << step << " line " << i;
            int width = 0;
            for (size_t k = 0; k < chunks.size(); ++k) {
                const CRtfEdit::CChunk* chunk = chunks[k];
                EXPECT_EQ(static_cast<int>(i), chunk->GetLine()) << step << " line " << i;
                EXPECT_EQ(static_cast<int>(k), chunk->GetIndex()) << step << " line " << i;
                EXPECT_EQ(width, m_edit->GetChunkX(chunk)) << step << " line " << i;
                EXPECT_EQ(line.y, m_edit->GetChunkY(chunk)) << step << " line " << i;
                EXPECT_EQ(line.height, m_edit->GetChunkHeight(chunk)) << step << " line " << i;
                if (k + 1 < chunks.size()) {
                    EXPECT_NE(CRtfEdit::ChunkFiller, chunk->GetKind()) << step << " line " << i;
                    width += chunk->GetWidth();
                }
                if (k + 2 < chunks.size()) {
                    EXPECT_NE(CRtfEdit::ChunkLineBreak, chunk->GetKind())
                        << step << " line " << i << " holds a break before its end";
                }
            }
            if (chunks.size() > 2) {
                EXPECT_LE(width, limit) << step << " line " << i << " does not fit";
            }
            y += line.height;
        }
        EXPECT_EQ(y, lines.totalHeight) << step;
        const CRtfEdit::CChunk* caret = m_edit->GetCaret();
        if (caret != nullptr) {
            EXPECT_EQ(caret, ChunkAt(caret->GetLine(), caret->GetIndex())) << step;
        }
    }

    // Each line's chunks, breaks as "|", pictures as "[w]" with their width.
    static std::vector<std::u16string> LinesOf(const CRtfEdit& edit) {
        std::vector<std::u16string> lines;
        for (const CRtfEdit::RtfParagraph& line : edit.GetLines().paragraphs) {
            std::u16string text;
            for (const CRtfEdit::CChunk* chunk : line.chunks) {
                if (chunk->GetKind() == CRtfEdit::ChunkText) {
                    text += edit.GetChunkText(chunk).ToStdString();
                } else if (chunk->GetKind() == CRtfEdit::ChunkLineBreak) {
                    text += u"|";
                } else if (chunk->GetKind() == CRtfEdit::ChunkImage) {
                    const std::string width = std::to_string(chunk->GetWidth());
                    text += u"[" + std::u16string(width.begin(), width.end()) + u"]";
                }
            }
            lines.push_back(text);
        }
        return lines;
    }

    // The lines of a fresh view of the same size given the same chunks in
    // order, as appending places them.
    std::vector<std::u16string> FreshLines() {
        // Off the window: laid out alike, and nothing repainted per chunk.
        auto fresh = std::make_unique<CRtfEdit>(1);
        fresh->SetWidth(m_edit->GetWidth());
        fresh->SetHeight(m_edit->GetHeight());
        fresh->SetEditable(false);
        fresh->SetFont(&m_font);
        for (const CRtfEdit::RtfParagraph& line : m_edit->GetLines().paragraphs) {
            for (const CRtfEdit::CChunk* chunk : line.chunks) {
                const ZENTO_CString text = m_edit->GetChunkText(chunk);
                switch (chunk->GetKind()) {
                    case CRtfEdit::ChunkText:
                        fresh->AppendText(text, m_edit->GetChunkColour(chunk), &m_font);
                        break;
                    case CRtfEdit::ChunkImage:
                        fresh->InsertImage(m_edit->GetChunkBitmap(chunk), text);
                        break;
                    case CRtfEdit::ChunkLineBreak:
                        if (text.IsEmpty()) {
                            fresh->InsertLineBreak();
                        } else {
                            fresh->AppendText(text, 0xFF000000, &m_font);
                        }
                        break;
                    default:
                        break;
                }
            }
        }
        return LinesOf(*fresh);
    }

    std::vector<std::unique_ptr<CMemDC>> m_pictures;
};

// A smile put into the first of four lines makes it taller: every line
// below moves down with it, so the text drawn and the taps stay where the
// lines are.
TEST_F(RtfLayout, LinesBelowATallerLineMoveDown) {
    Make(200, 120);
    ui.Type(u"abc\rdef\rghi\rjkl");
    ui.Paint();
    TypeBefore(0, 1, u"");
    m_edit->InsertImage(Picture(20, 24), ZENTO_CString(u":-)"));
    ui.Paint();
    ASSERT_EQ((std::vector<std::u16string>{u"a:-)bc", u"def", u"ghi", u"jkl"}), Lines());
    EXPECT_EQ(24, m_edit->GetLines().paragraphs[0].height);
    ExpectLinesStacked();
    // A tap on the last line lands on its own characters.
    TypeBefore(3, 1, u"X");
    EXPECT_EQ(u"a:-)bc\r\ndef\r\nghi\r\njXkl", Text());
    // And the picture shows it there: the "k" is inked on the last line.
    const WidgetRect box = m_edit->GetChunkScreenRect(ChunkAt(3, 2));
    EXPECT_EQ(0x000000u, ui.Pixel(box.left + 3, box.bottom - 3));
}

// A character typed on a blank line between two paragraphs keeps every
// later line in its place.
TEST_F(RtfLayout, TypingOnABlankLineKeepsTheLinesBelowInPlace) {
    Make(200, 120);
    ui.Type(u"abc\r\rdef\rghi\rjkl");
    ui.Paint();
    TypeBefore(1, 0, u"xy");
    ui.Paint();
    EXPECT_EQ((std::vector<std::u16string>{u"abc", u"xy", u"def", u"ghi", u"jkl"}), Lines());
    ExpectLinesStacked();
    TypeBefore(4, 2, u"Z");
    EXPECT_EQ(u"abc\r\nxy\r\ndef\r\nghi\r\njkZl", Text());
}

struct BlankCase {
    const char* name;
    std::u16string typed;
    std::vector<std::u16string> lines;
    // Rows of text height from the top at which the last line is drawn.
    int lastLineRow;
};

class RtfBlankLines : public RtfEditFixture, public ::testing::WithParamInterface<BlankCase> {};

// Enter twice leaves a blank line one text line high, drawn as such: the
// next text starts a row lower.
TEST_P(RtfBlankLines, EnterTwiceShowsABlankLine) {
    const BlankCase& c = GetParam();
    Make(200, 120);
    ui.Type(c.typed);
    ui.Paint();
    EXPECT_EQ(c.lines, Lines());
    const int textHeight = m_font.textHeight;
    const auto& lines = m_edit->GetLines().paragraphs;
    EXPECT_EQ(c.lastLineRow * textHeight, lines.back().y);
    // The first character of the last line is inked on its row, and the row
    // above it is empty at that place.
    const WidgetRect box = m_edit->GetChunkScreenRect(lines.back().chunks.front());
    EXPECT_EQ(0x000000u, ui.Pixel(box.left + 3, box.bottom - 3));
    EXPECT_EQ(0xFFFFFFu, ui.Pixel(box.left + 3, box.bottom - 3 - textHeight));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RtfBlankLines,
    ::testing::Values(BlankCase{"EnterTwice", u"ab\r\rcd", {u"ab", u"", u"cd"}, 2},
                      BlankCase{"EnterThrice", u"ab\r\r\rcd", {u"ab", u"", u"", u"cd"}, 3},
                      BlankCase{"EnterFirst", u"\rcd", {u"", u"cd"}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// "\r\n\r\n" in an appended text keeps its paragraph break on screen; a
// break that only wraps off a full line adds no blank line.
TEST_F(RtfLayout, AppendedParagraphBreakHasAHeightAndAWrappedBreakNone) {
    Make(100, 120, false);
    Append(u"ab\r\n\r\ncd");
    const auto& lines = m_edit->GetLines().paragraphs;
    ASSERT_EQ((std::vector<std::u16string>{u"ab", u"", u"cd"}), Lines());
    EXPECT_EQ(m_font.textHeight, lines[1].height);
    EXPECT_EQ(2 * m_font.textHeight, lines[2].y);
    // A picture as wide as the view, then a break: the break goes to a line
    // of its own, which shows nothing.
    m_edit->Clear();
    m_edit->InsertImage(Picture(100, 1), ZENTO_CString());
    m_edit->InsertLineBreak();
    Append(u"x");
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(0, lines[1].height);
    EXPECT_EQ(1, lines[2].y);
}

struct BatchCase {
    unsigned seed;
    int width;
};

class RtfBatchWrap : public RtfEditFixture, public ::testing::WithParamInterface<BatchCase> {};

// A text appended in one call gives the same lines as the same text added
// piece by piece: random texts of narrow, wide and blank characters and
// line ends, at random view widths, from an empty view and behind text.
TEST_P(RtfBatchWrap, AppendingAtOnceMatchesPieceByPiece) {
    const BatchCase& c = GetParam();
    std::mt19937 random(c.seed);
    const std::u16string alphabet = u"aaaaiiiWW  \n\r";
    const auto randomText = [&](size_t length) {
        std::u16string text;
        for (size_t i = 0; i < length; ++i) {
            text += alphabet[random() % alphabet.size()];
        }
        return text;
    };
    const std::u16string before = randomText(random() % 20);
    const std::u16string text = randomText(20 + random() % 200);
    Make(c.width, 100, false);
    if (!before.empty()) {
        Append(before);
    }
    for (const std::u16string& piece : PiecesOf(text)) {
        Append(piece);
    }
    const std::vector<std::u16string> piecewise = Lines();
    const std::u16string piecewiseText = Text();
    m_edit->Clear();
    if (!before.empty()) {
        Append(before);
    }
    Append(text);
    EXPECT_EQ(piecewise, Lines()) << "seed " << c.seed << " width " << c.width;
    EXPECT_EQ(piecewiseText, Text());
}

std::vector<BatchCase> BatchCases() {
    std::vector<BatchCase> cases;
    std::mt19937 random(46);
    for (unsigned seed = 1; seed <= 40; ++seed) {
        cases.push_back(BatchCase{seed, 20 + static_cast<int>(random() % 130)});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(RandomTexts, RtfBatchWrap, ::testing::ValuesIn(BatchCases()),
                         [](const auto& info) {
                             return "Seed" + std::to_string(info.param.seed) + "Width" +
                                    std::to_string(info.param.width);
                         });

// A message of tens of thousands of characters is held as chunks in lines,
// not as widgets: the tree the window paints and searches for taps stays a
// few widgets, and the end of the text is what shows.
TEST_F(RtfLayout, ALongTextAddsNoWidgetPerCharacter) {
    Make(200, 100, false);
    std::u16string text;
    for (int i = 0; i < 50000; ++i) {
        text += i % 400 == 399 ? u'\n' : u"ab Wi"[i % 5];
    }
    text += u"W";
    Append(text);
    ui.Paint();
    int widgets = 0;
    ui.Find<CWidget>(
        [&](CWidget&) {
            ++widgets;
            return false;
        },
        m_edit);
    EXPECT_LT(widgets, 10);
    EXPECT_EQ(text.size() + 125 /* CR of each break */, Text().size());
    // The last character is in sight at the bottom and inked.
    const CRtfEdit::CChunk* last = m_edit->GetCaret();
    ASSERT_NE(nullptr, last);
    const WidgetRect box = m_edit->GetChunkScreenRect(last);
    EXPECT_GT(box.top, 10);
    EXPECT_LT(box.bottom, 10 + 100);
    EXPECT_EQ(0x000000u, ui.Pixel(box.left + 3, box.bottom - 3));
}

// Random typing, breaks, deletions, taps, pictures and drags: after each
// step every line ends with its one filler, holds its chunks at their
// places, fits unless it holds a single chunk, has breaks only at its end,
// stands under the line above, and a tap on a chunk in sight reaches it.
TEST_F(RtfLayout, RandomEditingKeepsTheLineInvariants) {
    Make(120, 90, true, false);
    std::mt19937 random(4601);
    const std::u16string typed = u"aiW \r";
    for (int step = 0; step < 400; ++step) {
        switch (random() % 8) {
            case 0:
            case 1:
            case 2:
                ui.Type(std::u16string(1, typed[random() % typed.size()]));
                break;
            case 3:
                ui.Type(std::u16string{kBackspace});
                break;
            case 4:
                m_edit->InsertImage(Picture(10 + random() % 30, 5 + random() % 25),
                                    ZENTO_CString(u":)"));
                break;
            case 5:
                Append(std::u16string(random() % 30, u'a') + u"\r\n\r\nW");
                break;
            default: {
                // A drag from a random chunk in sight to another; the press
                // puts the caret before the chunk it lands on.
                const bool selecting = random() % 2 == 0;
                m_edit->SetSelectable(selecting);
                m_edit->GetScrollView()->SetScrollingEnabled(!selecting);
                ui.Paint();
                const CRtfEdit::CChunk* from = RandomChunkInSight(random);
                const CRtfEdit::CChunk* to = RandomChunkInSight(random);
                if (from == nullptr || to == nullptr) {
                    break;
                }
                const auto& line = m_edit->GetLines().paragraphs[from->GetLine()].chunks;
                const CRtfEdit::CChunk* before =
                    m_edit->GetPreviousChunk(ChunkAt(from->GetLine(), from->GetIndex()));
                if (from->GetKind() == CRtfEdit::ChunkFiller && line.size() >= 2 &&
                    line[line.size() - 2]->GetKind() == CRtfEdit::ChunkLineBreak) {
                    before = m_edit->GetPreviousChunk(line[line.size() - 2]);
                }
                if (selecting) {
                    DragBetween(from, 1, to, 1);
                    EXPECT_EQ(2, m_edit->GetSelectionState()) << step;
                    m_edit->GetSelectedText();
                } else {
                    const auto [x, y] = PointIn(from, 1);
                    ui.Tap(x, y);
                }
                EXPECT_EQ(before, m_edit->GetCaret()) << step;
                break;
            }
        }
        ExpectInvariants(step);
        if (HasFailure()) {
            return;
        }
    }
}

// Deleting in the middle of wrapped text, breaks included, then typing
// there, in a view that rejoins lines: after each step the lines hold what
// a fresh view given the same chunks would place on them, characters coming
// back up into a line that has room again and no emptied line left behind.
TEST_F(RtfLayout, EditingInTheMiddleLeavesTheLinesAsAFreshLayoutWould) {
    Make(100, 300, true, false);
    m_edit->SetRejoinsLines(true);
    std::mt19937 random(7602);
    const std::u16string typed = u"aaiW \r";
    for (int round = 0; round < 12; ++round) {
        m_edit->Clear();
        Append(u"aaaa aaaa aaaa aaaa aaaa\r\niiii WWWW aaaa iiii WWWW aaaa\r\n\r\nW");
        m_edit->InsertImage(Picture(30, 5), ZENTO_CString(u":)"));
        m_edit->InsertLineBreak();
        Append(u"aaaa iiii aaaa iiii aaaa");
        for (int step = 0; step < 40; ++step) {
            const auto& lines = m_edit->GetLines().paragraphs;
            const int line = static_cast<int>(random() % lines.size());
            const int index = static_cast<int>(random() % lines[line].chunks.size());
            m_edit->SetCaret(ChunkAt(line, index));
            if (random() % 3 == 0) {
                ui.Type(std::u16string(1, typed[random() % typed.size()]));
            } else {
                ui.Type(std::u16string{kBackspace});
            }
            ExpectInvariants(step);
            ASSERT_EQ(FreshLines(), LinesOf(*m_edit)) << "round " << round << " step " << step;
        }
    }
}

}  // namespace
