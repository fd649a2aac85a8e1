// The on-screen keyboard: every key of the three layouts typing into the
// focused input, the grid, auto-repeat by the 100 ms tick, shift, layout
// switching, a held key going away, and how keys are drawn.
#include <functional>
#include <string>
#include <vector>

#include "tests/ui/KeyboardTestUtil.h"
#include "ui/KeyLayoutTables.h"

#include <gtest/gtest.h>

namespace {

// The chat screen's keyboard at scale 1: cells of 23 x 25 from (5, 195).
constexpr int kLeft = 5;
constexpr int kTop = 195;
constexpr int kCellW = 23;
constexpr int kCellH = 25;

// A cell that types nothing (Shift, the layout keys).
constexpr char16_t kNone = u'·';

using LayoutMaker = std::function<CKeyboardLayout*()>;

// Each call of make returns a new layout, which the tests hand to SetLayout and do not delete.
// Every row string has exactly ten characters, one per column, as the typing loop reads ten
// without looking for an end.
struct LayoutCase {
    const char* name;
    LayoutMaker make;
    // One character per grid cell, rows top to bottom; the space key types a
    // blank from both of its cells.
    const char16_t* unshifted[4];
    // In the digits layout Shift changes only the signs of the fourth row, so its first three rows
    // are the same in both tables.
    const char16_t* shifted[4];
};

const LayoutCase kLayouts[] = {
    {"russian",
     [] { return new CKeyLayoutRussian; },
     {u"йцукенгшщз", u"фывапролд\b", u"·ячсмитьбю", u"··  жэёхъ\r"},
     {u"ЙЦУКЕНГШЩЗ", u"ФЫВАПРОЛД\b", u"·ЯЧСМИТЬБЮ", u"··  ЖЭЁХЪ\r"}},
    {"latin",
     [] { return new CKeyLayoutLatin; },
     {u"qwertyuiop", u"asdfghjkl\b", u"·zxcvbnm,.", u"··  `;'!@\r"},
     {u"QWERTYUIOP", u"ASDFGHJKL\b", u"·ZXCVBNM<>", u"··  ~:\"#$\r"}},
    {"digits",
     [] { return new CKeyLayoutNum; },
     {u"1234567890", u"%^&*()_+|\b", u"·-=\\;':\"/?", u"··  `;'!@\r"},
     {u"1234567890", u"%^&*()_+|\b", u"·-=\\;':\"/?", u"··  ~:\"#$\r"}},
};

// The middle of the cell, with column counted from 0: column 0 gives 5 + 0 + 11 = 16 and column 9
// gives 5 + 207 + 11 = 223. Staying off the borders keeps a tap from landing on the neighbouring
// key.
int CellX(int column) {
    return kLeft + column * kCellW + kCellW / 2;
}

int CellY(int row) {
    return kTop + row * kCellH + kCellH / 2;
}

// Puts a keyboard screen on a headless root and reaches its keys by row and column, both from 0.
// Taps go through the root as pointer input, so they test hit finding too. The skin is declared
// before the root, so it is there first and goes last.
class KeyboardTest : public ::testing::Test {
protected:
    explicit KeyboardTest(int pressedHeight = 23) : m_skin(pressedHeight) {}

    void SetUp() override {
        m_screen = AddKeyboardScreen(ui, 1);
        m_keyboard = m_screen->m_keyboard;
    }

    // SetLayout works at once, unlike a tapped layout key, which waits for a turn. The paint makes
    // the new keys readable as pixels straight away.
    void Use(CKeyboardLayout* layout) {
        m_keyboard->SetLayout(layout);
        ui.Paint();
    }
    // The turn runs what the tap has queued. A test that wants to look at the state before that
    // must call ui.Tap itself.
    void TapCell(int row, int column) {
        ui.Tap(CellX(column), CellY(row));
        ui.Turn();
    }
    void PressCell(int row, int column) { ui.Press(CellX(column), CellY(row)); }
    void ReleaseCell(int row, int column) { ui.Release(CellX(column), CellY(row)); }
    CKey* KeyAt(int row, int column) {
        const int x = kCellW * column;
        const int y = kCellH * row;
        for (CKey* key : m_keyboard->GetLayout()->GetKeys()) {
            // The range in x lets both cells of the space key find it: at column 3, x is 69,
            // inside the key that runs from 46 to 92. Rows are compared exactly, as no key spans
            // two.
            if (x >= key->GetX() && x < key->GetX() + key->GetWidth() && y == key->GetY()) {
                return key;
            }
        }
        return nullptr;
    }
    std::u16string Caption(int row, int column) {
        // The key is used unchecked, so the cell must belong to the present layout. An empty
        // caption is answered without reading its text pointer.
        const ZENTO_CString& text = KeyAt(row, column)->GetText();
        return text.GetLength() == 0 ? u"" : std::u16string(text.GetText(), text.GetLength());
    }
    // A reference, so that tests can clear the text between cases as well as read it.
    std::u16string& Typed() { return m_screen->m_sink->m_text; }

    ScopedPlainKeySkin m_skin;
    testsupport::HeadlessRoot ui;
    KeyboardScreen* m_screen = nullptr;
    CKeyboardWidget* m_keyboard = nullptr;
};

// Taps every typing cell of the rows and checks the characters and the
// captions of the letter and sign keys.
void TypeEveryCell(const char16_t* const rows[4], const std::function<void(int, int)>& tap,
                   const std::function<std::u16string(int, int)>& caption, std::u16string& typed) {
    // The caller must clear the typed text first, since it is compared whole at the end: 40 cells
    // less three silent ones give 37 characters.
    std::u16string expected;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 10; ++column) {
            const char16_t ch = rows[row][column];
            // These cells must not be tapped here: Shift would change the case of all later keys,
            // and a layout key would replace the layout under test.
            if (ch == kNone) {
                continue;
            }
            SCOPED_TRACE(::testing::Message() << "row " << row + 1 << ", column " << column + 1);
            tap(row, column);
            expected.push_back(ch);
            const bool captioned = ch != u' ' && ch != u'\b' && ch != u'\r';
            if (captioned) {
                EXPECT_EQ(caption(row, column), std::u16string(1, ch));
            }
        }
    }
    EXPECT_EQ(typed, expected);
}

TEST_F(KeyboardTest, EveryKeyOfEveryLayoutTypesItsCharacterUnshiftedAndShifted) {
    auto tap = [this](int row, int column) { TapCell(row, column); };
    auto caption = [this](int row, int column) { return Caption(row, column); };
    for (const LayoutCase& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        // A new layout starts unshifted, so the Shift of the previous round does not reach this
        // one.
        Use(layout.make());
        Typed().clear();
        TypeEveryCell(layout.unshifted, tap, caption, Typed());

        TapCell(2, 0);  // Shift
        Typed().clear();
        TypeEveryCell(layout.shifted, tap, caption, Typed());
        // The taps never took the focus from the input box.
        EXPECT_TRUE(m_screen->m_sink->IsFocused());
    }
}

TEST_F(KeyboardTest, EachLayoutIsThirtyNineKeysInFourFullRowsWithATwoCellSpaceKey) {
    // Keyboard sizes with their cells: the chat screen's at both scales.
    struct Size {
        int width, height, cellW, cellH;
    };
    for (const Size& size : {Size{230, 100, 23, 25}, Size{460, 200, 46, 50}}) {
        m_keyboard->SetWidth(size.width);
        m_keyboard->SetHeight(size.height);
        for (const LayoutCase& layout : kLayouts) {
            SCOPED_TRACE(::testing::Message() << layout.name << " " << size.width);
            Use(layout.make());
            const std::vector<CKey*>& keys = m_keyboard->GetLayout()->GetKeys();
            ASSERT_EQ(keys.size(), 39u);
            int row = 0;
            int column = 0;
            for (size_t i = 0; i < keys.size(); ++i) {
                // Three rows of ten make 30 keys, two more fill the first cells of the fourth row,
                // and index 32 then covers columns 2 and 3. So 39 keys fill 40 cells.
                const int span = i == 32 ? 2 : 1;  // the space key, 33rd
                EXPECT_EQ(keys[i]->GetX(), column * size.cellW) << i;
                EXPECT_EQ(keys[i]->GetY(), row * size.cellH) << i;
                EXPECT_EQ(keys[i]->GetWidth(), span * size.cellW) << i;
                EXPECT_EQ(keys[i]->GetHeight(), size.cellH) << i;
                column += span;
                // The row ends only at exactly 10 cells. A wrong span would step over that, and
                // the count of four rows below would fail.
                if (column == 10) {
                    column = 0;
                    ++row;
                }
            }
            EXPECT_EQ(row, 4);
            EXPECT_NE(dynamic_cast<CKeyBackSpace*>(keys[19]), nullptr);
            EXPECT_NE(dynamic_cast<CKeyShift*>(keys[20]), nullptr);
            EXPECT_NE(dynamic_cast<CKeySpace*>(keys[32]), nullptr);
            EXPECT_NE(dynamic_cast<CKeyEnter*>(keys[38]), nullptr);
        }
    }
}

struct RepeatCase {
    const char* name;
    int row;
    int column;
    char16_t ch;
    bool releaseOutside;
};

TEST_F(KeyboardTest, AHeldKeyTypesAtOnceAfterSixTicksThenEveryTickUntilReleased) {
    const RepeatCase cases[] = {
        {"letter", 1, 7, u'л', false},
        {"backspace", 1, 9, u'\b', false},
        {"enter", 3, 9, u'\r', false},
        {"space", 3, 3, u' ', false},
        {"letter released outside", 1, 7, u'л', true},
    };
    // Characters typed after each tick of the hold.
    const size_t schedule[] = {1, 1, 1, 1, 1, 2, 3, 4};
    Use(new CKeyLayoutRussian);
    for (const RepeatCase& c : cases) {
        SCOPED_TRACE(c.name);
        Typed().clear();
        PressCell(c.row, c.column);
        // No tick or turn has run yet, so the first character comes from the press itself.
        EXPECT_EQ(Typed().size(), 1u);
        for (size_t tick = 0; tick < std::size(schedule); ++tick) {
            ui.Tick();
            EXPECT_EQ(Typed().size(), schedule[tick]) << "tick " << tick + 1;
        }
        if (c.releaseOutside) {
            // Row 20 is far above the keyboard's top at 195, so the key gets its release while the
            // pointer is elsewhere. The repeat must stop all the same.
            ui.Move(120, 20);
            ui.Release(120, 20);
        } else {
            ReleaseCell(c.row, c.column);
        }
        // Twelve ticks are more than the six a held key needs to type again, so a repeat still
        // alive would add characters to the four.
        ui.Tick(12);
        EXPECT_EQ(Typed(), std::u16string(4, c.ch));
    }
}

// The tick taken ahead of the release in the same turn (a flood's turn
// takes a due beat first, then the waiting input) queues the key's call,
// which would run after the release: no character comes after it.
TEST_F(KeyboardTest, AKeyLetGoInTheTurnItsTickWasQueuedTypesNoMore) {
    struct Case {
        const char* name;
        int ticksHeld;
        size_t typed;
    };
    // The fifth tick ends the delay, each one after it repeats.
    const Case cases[] = {{"delay ending", 4, 1}, {"repeating", 6, 2}};
    Use(new CKeyLayoutRussian);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Typed().clear();
        PressCell(1, 7);
        ui.Tick(c.ticksHeld);
        ASSERT_EQ(Typed().size(), c.typed);
        // OnTimer alone queues the key's call without running it, so the release overtakes it.
        // After 4 ticks this beat is the fifth and ends the delay; after 6 it is the seventh and
        // would type a third character.
        ui.Root().OnTimer();
        ReleaseCell(1, 7);
        ui.Turn();
        ui.Tick(12);
        EXPECT_EQ(Typed(), std::u16string(c.typed, u'л'));
    }
}

TEST_F(KeyboardTest, ShiftAndTheLayoutKeysActOnReleaseOnlyAndNeverRepeat) {
    Use(new CKeyLayoutRussian);
    CKeyboardLayout* russian = m_keyboard->GetLayout();
    PressCell(2, 0);  // Shift
    // Ten ticks would make a letter key repeat, yet the caption stays small until the release. It
    // then changes without a turn, while the layout key below needs one.
    ui.Tick(10);
    EXPECT_EQ(Caption(1, 7), u"л");
    ReleaseCell(2, 0);
    EXPECT_EQ(Caption(1, 7), u"Л");

    PressCell(3, 1);  // "abc"
    ui.Tick(10);
    EXPECT_EQ(m_keyboard->GetLayout(), russian);
    ReleaseCell(3, 1);
    ui.Turn();
    EXPECT_NE(dynamic_cast<CKeyLayoutLatin*>(m_keyboard->GetLayout()), nullptr);
    EXPECT_TRUE(Typed().empty());
}

TEST_F(KeyboardTest, ShiftStaysAcrossTypingUntilReleasedAgain) {
    Use(new CKeyLayoutRussian);
    TapCell(2, 0);
    TapCell(1, 7);
    TapCell(1, 7);
    EXPECT_EQ(Caption(1, 7), u"Л");
    TapCell(2, 0);
    TapCell(1, 7);
    EXPECT_EQ(Typed(), u"ЛЛл");
    EXPECT_EQ(Caption(1, 7), u"л");
    // A key that was never tapped shows that Shift acts on the whole layout and not just on the
    // key typed.
    EXPECT_EQ(Caption(0, 0), u"й");
}

struct SwitchCase {
    const char* name;
    LayoutMaker from;
    int column;  // of the layout key in row 4
    std::function<bool(CKeyboardLayout*)> isTarget;
    // Latin and digits both give the same sign here, so isTarget tells them apart. The character
    // itself shows the shift was dropped: a shifted layout would give Ж or ~ in this cell.
    char16_t typedAtRow4Column5;  // unshifted in the new layout
};

// A null layout gives false, as dynamic_cast of a null pointer is null.
template <class L>
bool Is(CKeyboardLayout* layout) {
    return dynamic_cast<L*>(layout) != nullptr;
}

TEST_F(KeyboardTest, LayoutKeysPutTheirLayoutOnAtTheNextTurnUnshifted) {
    const SwitchCase cases[] = {
        {"russian to digits", [] { return new CKeyLayoutRussian; }, 0, Is<CKeyLayoutNum>, u'`'},
        {"russian to latin", [] { return new CKeyLayoutRussian; }, 1, Is<CKeyLayoutLatin>, u'`'},
        {"latin to digits", [] { return new CKeyLayoutLatin; }, 0, Is<CKeyLayoutNum>, u'`'},
        {"latin to russian", [] { return new CKeyLayoutLatin; }, 1, Is<CKeyLayoutRussian>, u'ж'},
        {"digits to latin", [] { return new CKeyLayoutNum; }, 0, Is<CKeyLayoutLatin>, u'`'},
        {"digits to russian", [] { return new CKeyLayoutNum; }, 1, Is<CKeyLayoutRussian>, u'ж'},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        Use(c.from());
        CKeyboardLayout* old = m_keyboard->GetLayout();
        TapCell(2, 0);  // shifted before the switch
        // Tap without a turn, to see the old layout still in place. The tapped key belongs to the
        // layout it is about to replace.
        ui.Tap(CellX(c.column), CellY(3));
        EXPECT_EQ(m_keyboard->GetLayout(), old);  // deferred
        ui.Turn();
        ASSERT_TRUE(c.isTarget(m_keyboard->GetLayout()));
        // A single child means the old layout has left the keyboard and does not lie under the new
        // one.
        EXPECT_EQ(m_keyboard->GetChildren().size(), 1u);
        Typed().clear();
        TapCell(3, 4);
        EXPECT_EQ(Typed(), std::u16string(1, c.typedAtRow4Column5));
    }
}

TEST_F(KeyboardTest, ALayoutKeyReleasedOutsideItKeepsTheLayout) {
    Use(new CKeyLayoutRussian);
    CKeyboardLayout* russian = m_keyboard->GetLayout();
    PressCell(3, 1);
    ui.Move(120, 20);
    ui.Release(120, 20);
    // Turns are run so that a switch wrongly queued by the release would have taken place before
    // the check.
    ui.Turn(2);
    EXPECT_EQ(m_keyboard->GetLayout(), russian);
}

TEST_F(KeyboardTest, AKeyGoingAwayWhileHeldTakesItsRepeatWithIt) {
    struct Case {
        const char* name;
        bool tickQueued;  // a tick has queued the key's call, which has not run yet
    };
    for (const Case& c : {Case{"repeating", false}, Case{"tick queued", true}}) {
        SCOPED_TRACE(c.name);
        // Each case gets its own screen over the fixture's and closes it at the end, because its
        // keyboard does not survive the case.
        KeyboardScreen* screen = AddKeyboardScreen(ui, 1);
        screen->m_keyboard->SetLayout(new CKeyLayoutLatin);
        ui.Paint();
        ui.Press(CellX(0), CellY(0));
        // One q comes at the press and the second at the sixth tick, so the key is repeating when
        // its keyboard is closed.
        ui.Tick(6);
        ASSERT_EQ(screen->m_sink->m_text, u"qq");
        if (c.tickQueued) {
            ui.Root().OnTimer();
        }
        screen->m_keyboard->Close();
        ui.Turn();
        ui.Tick(10);
        // The pointer is let go after its key has left with the keyboard. This must do no harm,
        // and the capture list must end up empty.
        ui.Release(CellX(0), CellY(0));
        ui.Tick(2);
        EXPECT_EQ(screen->m_sink->m_text, u"qq");
        EXPECT_TRUE(ui.Root().GetCaptureList().empty());
        screen->Close();
    }
}

// Pixels of the key's image rectangle equal to the colour.
int CountInKey(const testsupport::HeadlessRoot& ui, const CKey& key, uint32_t rgb) {
    // The bounds leave out one column at each side and two rows at the top: for a key of 23 x 25
    // that is 21 x 23 pixels. Only exact matches count, so blended edge pixels of a caption are
    // ignored and callers ask for more than zero, not for a number.
    int count = 0;
    for (int y = key.GetAbsY() + 2; y < key.GetAbsY() + key.GetHeight(); ++y) {
        for (int x = key.GetAbsX() + 1; x < key.GetAbsX() + key.GetWidth() - 1; ++x) {
            count += ui.Pixel(x, y) == rgb ? 1 : 0;
        }
    }
    return count;
}

TEST_F(KeyboardTest, AHeldKeyShowsItsPressedImageWithTheCaptionInBlack) {
    Use(new CKeyLayoutRussian);
    // The reference holds only while this layout stays on, so the test must not switch layouts.
    const CKey& key = *KeyAt(1, 7);
    EXPECT_GT(CountInKey(ui, key, 0xFFFFFF), 0);
    EXPECT_EQ(CountInKey(ui, key, 0x000000), 0);
    EXPECT_GT(CountInKey(ui, key, PlainKeySkin::kKey), 0);

    PressCell(1, 7);
    // The press changes the key's state; its new look reaches the screen with the turn.
    ui.Turn();
    EXPECT_EQ(CountInKey(ui, key, 0xFFFFFF), 0);
    EXPECT_GT(CountInKey(ui, key, 0x000000), 0);
    EXPECT_EQ(CountInKey(ui, key, PlainKeySkin::kKey), 0);
    EXPECT_GT(CountInKey(ui, key, PlainKeySkin::kKeyPressed), 0);

    ReleaseCell(1, 7);
    ui.Turn();
    EXPECT_GT(CountInKey(ui, key, 0xFFFFFF), 0);
    EXPECT_EQ(CountInKey(ui, key, PlainKeySkin::kKeyPressed), 0);
}

// A pressed image taller than the cell must paint above its key, which the usual 23-pixel one
// never does.
class TallPressedKeyTest : public KeyboardTest {
protected:
    TallPressedKeyTest() : KeyboardTest(35) {}  // 10 higher than a cell
};

TEST_F(TallPressedKeyTest, ImagesStandBottomCentredAndATallerPressedOneGrowsAboveTheKey) {
    Use(new CKeyLayoutRussian);
    // This point is outside the keyboard and gives the plain screen colour to compare with.
    const uint32_t screen = ui.Pixel(1, 1);
    // The first key, 23 x 25 at (5, 195); its 21 x 23 image from (6, 197).
    EXPECT_EQ(ui.Pixel(5, 219), screen);
    EXPECT_EQ(ui.Pixel(6, 196), screen);
    EXPECT_EQ(ui.Pixel(6, 197), PlainKeySkin::kKey);
    EXPECT_EQ(ui.Pixel(26, 219), PlainKeySkin::kKey);
    EXPECT_EQ(ui.Pixel(27, 219), screen);

    PressCell(0, 0);
    ui.Turn();
    // The bottom edge stays at 220, so 35 rows start at 185, ten above the key's own top of 195.
    EXPECT_EQ(ui.Pixel(6, 185), PlainKeySkin::kKeyPressed);
    EXPECT_EQ(ui.Pixel(6, 184), screen);
    EXPECT_EQ(ui.Pixel(26, 219), PlainKeySkin::kKeyPressed);

    ReleaseCell(0, 0);
    ui.Turn();
    // The rows above the key are outside its rectangle, so the release has to repaint them too, or
    // the top of the pressed image would stay on the screen.
    EXPECT_EQ(ui.Pixel(6, 185), screen);
    EXPECT_EQ(ui.Pixel(6, 197), PlainKeySkin::kKey);
}

}  // namespace
