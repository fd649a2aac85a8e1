#pragma once
// The two colour schemes. Every widget picks its colours by index from the
// record that the root window holds; the ColorScheme setting stores the key
// colour (index 0) of the chosen one.
#include <cstdint>

class CWidget;

struct ColorSchemeRecord {
    uint32_t colors[12];
    int32_t extraCount;
    const uint32_t* extraColors;

    // Extra colour i; 0 (transparent black) past the list.
    uint32_t Extra(int i) const { return i >= 0 && i < extraCount ? extraColors[i] : 0; }
};

constexpr uint32_t kBlueSchemeKey = 0xFF195CAC;
constexpr uint32_t kBlackSchemeKey = 0xFF808080;

const ColorSchemeRecord& BlueColorScheme();
const ColorSchemeRecord& BlackColorScheme();
// The blue record for the blue key colour, the black one for any other value.
const ColorSchemeRecord& ColorSchemeForKey(uint32_t key);
// The record the widget sees; the blue one while it sees none, as before it
// joins a root window.
const ColorSchemeRecord& ColorSchemeOf(const CWidget* widget);
// Colour index of the scheme the widget sees.
uint32_t SchemeColour(const CWidget* widget, int index);
