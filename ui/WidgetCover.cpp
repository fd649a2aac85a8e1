/*
 * Climbs from the widget to the root, testing at each level the siblings listed after it; the
 * first invisible level or full cover ends the climb.
 */
#include "ui/WidgetCover.h"

#include "ui/CWidget.h"

namespace {

// Shared edges count as covered: x 0 with width 100 covers x 20 with width 80, since 100 >= 100.
bool Covers(const CWidget& over, const CWidget& under) {
    const int x = over.GetAbsX();
    const int y = over.GetAbsY();
    return x <= under.GetAbsX() && y <= under.GetAbsY() &&
           x + over.GetWidth() >= under.GetAbsX() + under.GetWidth() &&
           y + over.GetHeight() >= under.GetAbsY() + under.GetHeight();
}

}  // namespace

bool IsHiddenFromUser(const CWidget& widget) {
    for (const CWidget* level = &widget; level != nullptr; level = level->GetParent()) {
        if (!level->IsVisible()) {
            return true;
        }
        const CWidget* parent = level->GetParent();
        if (parent == nullptr) {
            return false;
        }
        // Starts again at each level, because child order only ranks siblings of one parent.
        bool after = false;
        for (const CWidget* sibling : parent->GetChildren()) {
            if (sibling == level) {
                after = true;
                continue;
            }
            // Tests against the original widget, not level, so covering just its part of a larger
            // parent is enough. Two siblings covering half each do not add up.
            if (after && sibling->IsVisible() && sibling->IsOpaque() && Covers(*sibling, widget)) {
                return true;
            }
        }
    }
    return false;
}
