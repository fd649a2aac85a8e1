#pragma once
// The frame and the controls that every option screen is built from: the
// settings copy, the header with the title, the scroll view, choice rows,
// check boxes, link buttons, field labels and the Save and Cancel buttons.
// Places and sizes handed in are already multiplied by the layout scale.
#include <cstdint>
#include <initializer_list>

#include "imcore/ImRecords.h"

class CButton;
class CCheckBoxWidget;
class CLableWidget;
class CScrollableWidget;
class CTabSelectBox;
class CWidget;
class IAction;
struct ColorSchemeRecord;

// Colour indexes of the scheme that the option screens use.
enum OptionColour : int {
    kOptionHeaderColour = 1,
    kOptionTitleColour = 2,
    kOptionCaptionColour = 3,
    kOptionChoiceColour = 4,
    kOptionBackgroundColour = 5,
};

// The size a screen got when it was built: s the layout scale, W and H the
// screen's own width and height, P its parent's width.
struct OptionLayout {
    int s = 1;
    int W = 0;
    int H = 0;
    int P = 0;
};

// The scale that a screen made with `scale` uses: the screen's own when 0.
int OptionScale(int scale);

SettingsRecord LoadOptionSettings();
// False when the record could not be stored (nothing changed then).
bool StoreOptionSettings(const SettingsRecord& record);
// What a screen's SaveChange returns: 0 when its settings were stored;
// else 1, the screen staying open with its values under a box that says so.
int FinishOptionSave(CWidget* screen, const char16_t* title, bool stored);

// Colour `index` of the scheme the widget sees (blue while it has no root).
uint32_t OptionColourOf(const CWidget* widget, int index);

// Sizes the screen from its parent (one pixel narrower unless sameWidth),
// rounds it, adds the header band and the title. Returns the layout; the
// header band is handed back for later recolouring.
OptionLayout BuildOptionFrame(CWidget* screen, const char16_t* title, int scale, bool sameWidth,
                              CWidget** header);
// Recolours the background and the header band of a built screen.
void ApplyOptionFrameColours(CWidget* screen, CWidget* header, const ColorSchemeRecord* scheme);

// The scroll view below the header, added to the screen.
CScrollableWidget* AddOptionScrollView(CWidget* screen, const OptionLayout& layout);
// Ends the scroll view's content at the bottom of its last control.
void EndOptionScrollView(CScrollableWidget* view, const CWidget* last);

// A choice row at (10s, y) of width P - 20s, showing page `index` by the
// row's wrapping rule; y and height are already scaled.
CTabSelectBox* AddChoiceRow(CWidget* container, const OptionLayout& layout, const char16_t* caption,
                            std::initializer_list<const char16_t*> pages, int y, int height,
                            int index);
// A check box at the given place (already scaled) in the given state.
CCheckBoxWidget* AddCheckBox(CWidget* container, const char16_t* text, int x, int y, int width,
                             int height, bool checked);
// A button of white centred text, 25s high, that runs `action` (owned).
CButton* AddLinkButton(CWidget* container, const OptionLayout& layout, const char16_t* text, int x,
                       int y, int width, IAction* action);
// A field label in the caption colour, centred across its width.
CLableWidget* AddFieldLabel(CWidget* container, const char16_t* text, int x, int y, int width);
// Save (running `save`, owned, then the close when the save returned 0) and
// Cancel at height y.
void AddSaveCancel(CWidget* screen, const OptionLayout& layout, IAction* save, int y);
