/*
 * Holds both colour records as compile-time constants and hands out references to them. A colour
 * lookup goes from the widget to the record it sees, then to one entry by index. Nothing is
 * allocated or changed here, so the references stay valid for the whole run.
 */
#include "ui/ColorScheme.h"

#include "ui/CWidget.h"

namespace {

constexpr uint32_t kBlueExtra[8] = {0xC0FFFFFF, 0xFFA0A0F0, 0xFF08417B, 0xFF3070A0,
                                    0xD01050A0, 0xFFE0E0E0, 0xFFC0C0F0, 0xFF92BAE7};
constexpr uint32_t kBlackExtra[8] = {0xC0FFFFFF, 0xFFA0A0A0, 0xFF313431, 0xFF5A595A,
                                     0xF0404040, 0xFFE0E0E0, 0xFF303030, 0xFFFF7100};

constexpr ColorSchemeRecord kBlue = {
    {0xFF195CAC, 0xFFEAF0F9, 0xFF5050B0, 0xFF0366CC, 0xFF104080, 0xFFFFFFFF, 0xF0205090, 0xFFFFFFFF,
     0xFF3070C0, 0xFFFFFFFF, 0xFF2A5798, 0xFF80B0F0},
    8,
    kBlueExtra};

// The black record carries its extra colours from the start too: a widget
// that reads them before the scheme is first selected must not read nothing.
constexpr ColorSchemeRecord kBlack = {
    {0xFF808080, 0xFFEFEBEF, 0xFF000000, 0xFF000000, 0xFF848284, 0xFFFFFFFF, 0xF0303030, 0xFFFFFFFF,
     0xFF606060, 0xFFFFFFFF, 0xFF606060, 0xFF808080},
    8,
    kBlackExtra};

}  // namespace

const ColorSchemeRecord& BlueColorScheme() {
    return kBlue;
}

const ColorSchemeRecord& BlackColorScheme() {
    return kBlack;
}

const ColorSchemeRecord& ColorSchemeForKey(uint32_t key) {
    return key == kBlueSchemeKey ? kBlue : kBlack;
}

const ColorSchemeRecord& ColorSchemeOf(const CWidget* widget) {
    // A null widget and a widget that returns no record take the same way out, so callers need no
    // check of their own.
    const ColorSchemeRecord* scheme = widget != nullptr ? widget->GetColorScheme() : nullptr;
    return scheme != nullptr ? *scheme : kBlue;
}

uint32_t SchemeColour(const CWidget* widget, int index) {
    // The index must be 0 to 11, the bounds of colors.
    return ColorSchemeOf(widget).colors[index];
}
