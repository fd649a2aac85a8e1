/*
 * Builds the common parts of the option screens: frame and header band, scroll view, rows of
 * controls, and the Save and Cancel buttons. A screen first calls BuildOptionFrame, whose
 * OptionLayout carries the scale and sizes that most of the later helpers need, then adds its
 * controls and closes the scroll view with EndOptionScrollView. On Save two actions share a flag:
 * the first stores the settings and notes the result, the second closes the screen only if that
 * succeeded. The screen must already be in its parent, which supplies both the size and the place
 * to return to.
 */
#include "screens/OptionFrame.h"

#include <memory>
#include <utility>

#include "app/CAskDlg.h"
#include "imcore/storage/CSettingStorage.h"
#include "ui/CButton.h"
#include "ui/CCheckBoxWidget.h"
#include "ui/CLableWidget.h"
#include "ui/CResourceStrorage.h"
#include "ui/CScrollableWidget.h"
#include "ui/CTabSelectBox.h"
#include "ui/CWidgetActions.h"
#include "ui/ColorScheme.h"
#include "ui/ScreenInfo.h"
#include "ui/SkinImages.h"

namespace {

// Skin images of the shared controls.
enum OptionImage : int {
    kBackArrow = 22,
    kBackArrowPressed = 23,
    kForwardArrow = 24,
    kForwardArrowPressed = 25,
    kCancelButton = 42,
    kCancelButtonPressed = 43,
    kSaveButton = 44,
    kSaveButtonPressed = 45,
    kCheckBoxOff = 48,
    kCheckBoxOn = 49,
};

constexpr uint32_t kLinkTextColour = 0xFFFFFFFF;

// x is in unscaled units, but y is already in pixels. At scale 2 an x of 10 puts the button at 20,
// with a width of 200.
CButton* NewBottomButton(const OptionLayout& layout, int x, int y, int normal, int pressed) {
    auto* button = new CButton;
    button->SetX(x * layout.s);
    button->SetY(y);
    button->SetWidth(100 * layout.s);
    button->SetHeight(25 * layout.s);
    button->SetBackgroundMode(0);
    button->SetBorderStyle(0);
    SetSkinImages(button, normal, pressed);
    return button;
}

// Back to the screen's parent with the slide, deleting the screen; a screen
// without a parent just closes.
IAction* NewCloseAction(CWidget* screen) {
    // The parent is looked up when the button is made, not when it is tapped, so a screen attached
    // later would get the plain close.
    CWidget* parent = screen->GetParent();
    if (parent == nullptr) {
        return new CActionClose(screen);
    }
    return new CActionClose(screen, parent, nullptr, true);
}

// Runs the screen's save action and notes whether it stored the settings.
class CActionRunSave : public IAction {
public:
    // Takes ownership of the save action.
    CActionRunSave(IAction* save, std::shared_ptr<bool> stored)
        : m_save(save), m_stored(std::move(stored)) {}
    int Execute(CWidget* sender) override {
        *m_stored = m_save->Execute(sender) == 0;
        // The save's own result goes into the flag only; the button gets 0 either way.
        return 0;
    }
    // Runs inside the tap, so the flag is written before the close action behind it reads it.
    int IsDeferred() override { return 0; }

private:
    std::unique_ptr<IAction> m_save;
    // Shared ownership, so the flag lasts as long as either of the two actions, whichever is
    // deleted first.
    std::shared_ptr<bool> m_stored;
};

// The close after a save: a screen whose settings could not be stored stays,
// so that Save can be tapped again once there is room.
class CActionCloseIfStored : public IAction {
public:
    CActionCloseIfStored(IAction* close, std::shared_ptr<bool> stored)
        : m_close(close), m_stored(std::move(stored)) {}
    int Execute(CWidget* sender) override { return *m_stored ? m_close->Execute(sender) : 0; }
    // Keeps the timing of the wrapped close, whether or not the close will go ahead.
    int IsDeferred() override { return m_close->IsDeferred(); }

private:
    std::unique_ptr<IAction> m_close;
    std::shared_ptr<bool> m_stored;
};

}  // namespace

// Zero or a negative scale means the application's own scale.
int OptionScale(int scale) {
    return scale > 0 ? scale : GetScale();
}

SettingsRecord LoadOptionSettings() {
    return CSettingStorage::GetInstance()->GetSettings();
}

bool StoreOptionSettings(const SettingsRecord& record) {
    return CSettingStorage::GetInstance()->SaveSettings(record);
}

// Returns 0 for stored and 1 for not stored, after telling the user. CActionRunSave reads a save
// action's 0 as success, so a screen that returns this value from SaveChange stays open on 1.
int FinishOptionSave(CWidget* screen, const char16_t* title, bool stored) {
    if (stored) {
        return 0;
    }
    TellSettingsNotSaved(screen, title);
    return 1;
}

// The index is not checked and must lie within the scheme's colours.
uint32_t OptionColourOf(const CWidget* widget, int index) {
    return ColorSchemeOf(widget).colors[index];
}

// P is the parent's width and W the screen's own. With a parent 320 wide, W is 320 if sameWidth is
// set and 319 if not. The header pointer must not be null; the band it receives belongs to the
// screen and is what ApplyOptionFrameColours later recolours.
OptionLayout BuildOptionFrame(CWidget* screen, const char16_t* title, int scale, bool sameWidth,
                              CWidget** header) {
    OptionLayout layout;
    layout.s = scale;
    CWidget* parent = screen->GetParent();
    layout.P = parent != nullptr ? parent->GetWidth() : 0;
    screen->SetBackgroundColor(OptionColourOf(screen, kOptionBackgroundColour));
    screen->SetHeight(parent != nullptr ? parent->GetHeight() : 0);
    screen->SetWidth(sameWidth ? layout.P : layout.P - 1);
    screen->SetCornerRadius(4);
    layout.W = screen->GetWidth();
    layout.H = screen->GetHeight();

    auto* band = new CWidget;
    band->SetWidth(layout.W);
    band->SetHeight(27 * scale);
    band->SetCornerRadius(2);
    band->SetBorderStyle(0);
    band->SetBackgroundMode(2);
    band->SetBackgroundColor(OptionColourOf(screen, kOptionHeaderColour));
    screen->AddChild(band);
    *header = band;

    auto* label = new CLableWidget;
    label->SetText(title, OptionColourOf(screen, kOptionTitleColour), nullptr);
    label->SetX(0);
    label->SetY(10 * scale);
    label->SetWidth(layout.W);
    label->m_alignment = 1;
    screen->AddChild(label);
    return layout;
}

// A null scheme changes nothing. Only the background and the band are repainted; the texts are
// left as they are.
void ApplyOptionFrameColours(CWidget* screen, CWidget* header, const ColorSchemeRecord* scheme) {
    if (scheme == nullptr) {
        return;
    }
    screen->SetBackgroundColor(scheme->colors[kOptionBackgroundColour]);
    if (header != nullptr) {
        header->SetBackgroundColor(scheme->colors[kOptionHeaderColour]);
    }
}

CScrollableWidget* AddOptionScrollView(CWidget* screen, const OptionLayout& layout) {
    // Leaves 30 units above for the header and 35 below for the buttons: with H 480 and scale 2
    // the view is 480 - 60 - 70 = 350 high and ends at 410.
    const int height = layout.H - 30 * layout.s - 35 * layout.s;
    auto* view = new CScrollableWidget(layout.W, height, layout.s);
    view->SetY(30 * layout.s);
    view->SetWidth(layout.W);
    view->SetHeight(height);
    screen->AddChild(view);
    // Content as wide as the view leaves nothing to scroll sideways.
    view->SetContentWidth(view->GetWidth());
    return view;
}

// Call after the last control is placed, with the lowest one: at y 200 and height 25 it makes the
// content 225 high.
void EndOptionScrollView(CScrollableWidget* view, const CWidget* last) {
    view->SetContentHeight(last->GetY() + last->GetHeight());
}

// y and height are in pixels, while the side margins are scaled here: the row is 20 units narrower
// than P.
CTabSelectBox* AddChoiceRow(CWidget* container, const OptionLayout& layout, const char16_t* caption,
                            std::initializer_list<const char16_t*> pages, int y, int height,
                            int index) {
    auto* row = new CTabSelectBox;
    row->SetX(10 * layout.s);
    row->SetY(y);
    row->SetWidth(layout.P - 20 * layout.s);
    row->SetHeight(height);
    container->AddChild(row);
    row->m_caption->SetText(caption, OptionColourOf(row, kOptionCaptionColour), nullptr);
    SetSkinImages(row->m_backButton, kBackArrow, kBackArrowPressed);
    SetSkinImages(row->m_forwardButton, kForwardArrow, kForwardArrowPressed);
    for (const char16_t* text : pages) {
        auto* page = new CLableWidget;
        page->SetText(text, OptionColourOf(row, kOptionChoiceColour), nullptr);
        page->m_alignment = 5;
        row->AddPage(page);
    }
    // Comes after the loop because the index refers to the pages just added, counted in the order
    // of the list.
    row->Select(index);
    return row;
}

// Position and size are used as given, so the caller scales them.
CCheckBoxWidget* AddCheckBox(CWidget* container, const char16_t* text, int x, int y, int width,
                             int height, bool checked) {
    auto* box = new CCheckBoxWidget;
    box->SetX(x);
    box->SetY(y);
    box->SetWidth(width);
    box->SetHeight(height);
    SetSkinImages(box, kCheckBoxOff, kCheckBoxOn);
    container->AddChild(box);
    box->SetText(text, OptionColourOf(box, kOptionChoiceColour), nullptr);
    box->SetChecked(checked);
    return box;
}

// The button takes over the action. Only the height is scaled here; x, y and width are pixels.
CButton* AddLinkButton(CWidget* container, const OptionLayout& layout, const char16_t* text, int x,
                       int y, int width, IAction* action) {
    auto* button = new CButton;
    button->SetX(x);
    button->SetY(y);
    button->SetWidth(width);
    button->SetHeight(25 * layout.s);
    button->m_textAlignment = kAlignCenter;
    button->m_actions.push_back(action);
    container->AddChild(button);
    button->SetText(text, kLinkTextColour, nullptr);
    return button;
}

CLableWidget* AddFieldLabel(CWidget* container, const char16_t* text, int x, int y, int width) {
    auto* label = new CLableWidget;
    // The colour is looked up through the container, as the label has not been added to it yet.
    label->SetText(text, OptionColourOf(container, kOptionCaptionColour), nullptr);
    label->SetX(x);
    label->SetY(y);
    label->SetWidth(width);
    label->m_alignment = 1;
    container->AddChild(label);
    return label;
}

// Takes over the save action; y is in pixels. At scale 1 Save covers 10 to 110 and Cancel 130 to
// 230.
void AddSaveCancel(CWidget* screen, const OptionLayout& layout, IAction* save, int y) {
    CButton* saveButton = NewBottomButton(layout, 10, y, kSaveButton, kSaveButtonPressed);
    auto stored = std::make_shared<bool>(true);
    saveButton->m_actions.push_back(new CActionRunSave(save, stored));
    // Must stay behind the save action, or it would read the flag's starting value, true, and
    // close before anything is stored.
    saveButton->m_actions.push_back(new CActionCloseIfStored(NewCloseAction(screen), stored));
    screen->AddChild(saveButton);

    CButton* cancelButton = NewBottomButton(layout, 130, y, kCancelButton, kCancelButtonPressed);
    // Cancel has a close action of its own that ignores the flag, so it leaves the screen even
    // after a failed save.
    cancelButton->m_actions.push_back(NewCloseAction(screen));
    screen->AddChild(cancelButton);
}
