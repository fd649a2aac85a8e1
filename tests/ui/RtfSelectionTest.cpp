// Selecting in a rich-text view by dragging over its chunks: the half
// coverage rule, text across lines and wraps, images, and a selection whose
// chunks go away.
#include "tests/ui/RtfEditFixture.h"

namespace {

class RtfSelection : public RtfEditFixture {
protected:
    // The width of 100 decides where lines wrap; the eleven-character second line in
    // HardAndSoftLineChangesGiveCrLf depends on it.
    void SetUp() override {
        Make(100, 120, false, true);
        ui.Paint();
    }
};

struct HalfCase {
    const char* name;
    int fromX;  // within "a" (7 wide)
    int toX;    // within "c"
    std::u16string selected;
};

class RtfSelectionHalves : public RtfSelection, public ::testing::WithParamInterface<HalfCase> {};

// "a" is 7 wide, so a start at 4 covers 3 pixels of it and still counts: half is rounded down. A
// start at 5 covers 2 and drops it. "c" likewise counts when the drag ends at 3 but not at 2,
// while "b" lies wholly inside the drag in every case.
TEST_P(RtfSelectionHalves, EndCharactersCountWhenHalfCovered) {
    const HalfCase& c = GetParam();
    Append(u"abc d");
    ui.Paint();
    DragBetween(ChunkAt(0, 0), c.fromX, ChunkAt(0, 2), c.toX);
    EXPECT_EQ(2, m_edit->GetSelectionState());
    EXPECT_EQ(c.selected, Selected());
}

INSTANTIATE_TEST_SUITE_P(Cases, RtfSelectionHalves,
                         ::testing::Values(HalfCase{"NeitherEnd", 5, 2, u"b"},
                                           HalfCase{"BothEnds", 1, 6, u"abc"},
                                           HalfCase{"Backwards", 6, 1, u"b"},
                                           HalfCase{"ExactlyHalf", 4, 3, u"abc"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the start differs between the two drags. One pixel into the blank leaves it partly
// uncovered, so it is dropped; a start in "b" takes it in whole.
TEST_F(RtfSelection, BlankCountsOnlyWhenWhollyCovered) {
    Append(u"ab cd");
    ui.Paint();
    DragBetween(ChunkAt(0, 2), 1, ChunkAt(0, 3), 6);
    EXPECT_EQ(u"c", Selected());
    DragBetween(ChunkAt(0, 1), 1, ChunkAt(0, 3), 6);
    EXPECT_EQ(u"b c", Selected());
}

TEST_F(RtfSelection, TapSelectsNothing) {
    Append(u"abc");
    ui.Paint();
    const auto [x, y] = PointIn(ChunkAt(0, 1), 3);
    ui.Tap(x, y);
    EXPECT_EQ(u"", Selected());
}

TEST_F(RtfSelection, HardAndSoftLineChangesGiveCrLf) {
    Append(u"abc\ndefaaaaaaaaaaxyz");  // the second line wraps after 11
    ui.Paint();
    ASSERT_EQ((std::vector<std::u16string>{u"abc", u"defaaaaaaaa", u"aaxyz"}), Lines());
    DragBetween(ChunkAt(0, 1), 1, ChunkAt(1, 1), 6);
    EXPECT_EQ(u"bc\r\nde", Selected());
    // No line-end character lies between these two lines, only the wrap, yet the selected text
    // gets "\r\n" there too.
    DragBetween(ChunkAt(1, 9), 1, ChunkAt(2, 0), 6);
    EXPECT_EQ(u"aa\r\na", Selected());
}

// The drag ends 3 pixels into a picture 20 wide, well under the half a letter needs, and still
// yields the whole tag.
TEST_F(RtfSelection, ImageGivesItsTagEvenWhenBarelyCovered) {
    CMemDC smile;
    BitmapFormat format;
    format.width = 20;
    format.height = 13;
    smile.Create(format);
    Append(u"ab");
    m_edit->InsertImage(&smile, ZENTO_CString(u":-)"));
    Append(u"c");
    ui.Paint();
    DragBetween(ChunkAt(0, 1), 1, ChunkAt(0, 2), 3);
    EXPECT_EQ(u"b:-)", Selected());
    // The bitmap is a local and dies before the fixture's view, so its chunk is removed while it
    // still exists.
    m_edit->Clear();
}

// The marks are decided when the selection changes, not when a chunk is
// next painted: the text is right before any repaint.
TEST_F(RtfSelection, SelectedTextNeedsNoRepaint) {
    Append(u"abcdef");
    ui.Paint();
    DragBetween(ChunkAt(0, 1), 1, ChunkAt(0, 4), 6);
    EXPECT_EQ(u"bcde", Selected());
    ui.Paint();
    EXPECT_TRUE(ChunkAt(0, 2)->IsSelected());
}

TEST_F(RtfSelection, SelectedChunksAreInverted) {
    Append(u"abcdef");
    ui.Paint();
    const CRtfEdit::CChunk* d = ChunkAt(0, 3);
    const auto [x, y] = PointIn(d, d->GetWidth() / 2);
    const uint32_t before = ui.Pixel(x, y);
    DragBetween(ChunkAt(0, 1), 1, ChunkAt(0, 4), 6);
    ui.Paint();
    // Inversion is an XOR on green and blue that leaves red alone: white 0xFFFFFF would become
    // 0xFF7F0F. The same pixel is therefore read before and after the drag.
    EXPECT_EQ(before ^ 0x80F0u, ui.Pixel(x, y));
}

// Chunks that an anchor points at may go away; the selection goes with them.
TEST_F(RtfSelection, RemovingAnAnchorChunkDropsTheSelection) {
    Append(u"abc\ndef");
    ui.Paint();
    DragBetween(ChunkAt(0, 0), 1, ChunkAt(1, 2), 6);
    ASSERT_EQ(2, m_edit->GetSelectionState());
    m_edit->RemoveChunk(ChunkAt(1, 2));
    EXPECT_EQ(0, m_edit->GetSelectionState());
    EXPECT_EQ(u"", Selected());
    // "f" is gone by now, so this drag ends on "e"; Clear then removes both anchor chunks at once.
    DragBetween(ChunkAt(0, 0), 1, ChunkAt(1, 1), 6);
    m_edit->Clear();
    EXPECT_EQ(0, m_edit->GetSelectionState());
    EXPECT_EQ(u"", Selected());
    ui.Paint();
}

// The tap lands on "a", outside the marked "b" to "e", and must still reset the mark on "c".
TEST_F(RtfSelection, PressWithoutSelectableClearsTheMarks) {
    Append(u"abcdef");
    ui.Paint();
    DragBetween(ChunkAt(0, 1), 1, ChunkAt(0, 4), 6);
    m_edit->SetSelectable(false);
    const auto [x, y] = PointIn(ChunkAt(0, 0), 1);
    ui.Tap(x, y);
    EXPECT_EQ(0, m_edit->GetSelectionState());
    EXPECT_EQ(0, ChunkAt(0, 2)->GetSelState());
}

}  // namespace
