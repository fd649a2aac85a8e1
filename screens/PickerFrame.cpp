/*
 * Builds a picker's window in two steps around a list that the caller fills. The first call sizes
 * the picker from its parent and adds the strip, the title and a scroll view with an empty list;
 * the second measures the filled list and adds the close button. The items must go in between the
 * two, because the content height is taken once, in the second call.
 */
#include "screens/PickerFrame.h"

#include "ui/CButton.h"
#include "ui/CLableWidget.h"
#include "ui/CListWidget.h"
#include "ui/CScrollableWidget.h"
#include "ui/CWidgetActions.h"
#include "ui/ColorScheme.h"
#include "ui/ScreenInfo.h"

namespace {

enum PickerColour : int {
    kStripColour = 1,
    kTitleColour = 2,
    kBackgroundColour = 5,
};

constexpr uint32_t kCloseTextColour = 0x00FFFFFF;

}  // namespace

PickerFrame BuildPickerFrame(CWidget* picker, const char16_t* title) {
    const int s = GetScale();
    picker->SetBackgroundColor(SchemeColour(picker, kBackgroundColour));
    // Without a parent the picker keeps the size it already has, and the parts below are measured
    // from that.
    if (CWidget* parent = picker->GetParent()) {
        picker->SetWidth(parent->GetWidth());
        picker->SetHeight(parent->GetHeight());
    }
    picker->SetCornerRadius(4);
    const int width = picker->GetWidth();

    auto* strip = new CWidget;
    strip->SetWidth(width);
    strip->SetHeight(27 * s);
    strip->SetCornerRadius(2);
    strip->SetBorderStyle(0);
    strip->SetBackgroundMode(2);
    strip->SetBackgroundColor(SchemeColour(picker, kStripColour));
    picker->AddChild(strip);

    auto* label = new CLableWidget;
    label->SetText(title, SchemeColour(picker, kTitleColour), nullptr);
    label->SetX(0);
    label->SetY(10 * s);
    label->SetWidth(width);
    label->m_alignment = 1;
    picker->AddChild(label);

    PickerFrame frame;
    // With a picker 320 high at scale 1 the view covers 30 to 290, which leaves the bottom 30 to
    // the close button.
    frame.view = new CScrollableWidget(width, picker->GetHeight() - 60 * s);
    frame.view->SetY(30 * s);
    picker->AddChild(frame.view);
    frame.view->SetContentWidth(frame.view->GetWidth());

    frame.list = new CListWidget;
    frame.list->SetWidth(frame.view->GetWidth());
    frame.view->AddChild(frame.list);
    return frame;
}

void FinishPickerFrame(CWidget* picker, const PickerFrame& frame) {
    const int s = GetScale();
    // The list's height is read next, so the layout has to run first.
    frame.list->Layout();
    frame.view->SetContentHeight(frame.list->GetHeight());

    auto* close = new CButton;
    close->SetX(picker->GetWidth() / 2 - 50 * s);
    close->SetY(picker->GetHeight() - 30 * s);
    close->SetWidth(100 * s);
    close->SetHeight(25 * s);
    close->SetText(u"Закрыть", kCloseTextColour, nullptr);
    close->m_actions.push_back(new CActionClose(picker));
    picker->AddChild(close);
}
