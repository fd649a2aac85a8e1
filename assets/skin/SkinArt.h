// The drawings of the skin, as SVG, one per archive path.
#pragma once
#include <string>

namespace skin {

// Colours of one scheme, as SVG colour strings.
struct Palette {
    std::string name;    // "blue" or "black"
    std::string key;     // the scheme's key colour
    std::string deep;    // darkest band colour
    std::string mid;     // buttons and bars
    std::string light;   // light fills
    std::string accent;  // highlights of pressed states
    std::string glow;    // lighter accent
};

Palette BluePalette();
Palette BlackPalette();

// SVG document for the image at `path` (archive path without scheme folder,
// e.g. "slider.png", "smiles/wink.png", "splash.jpg"), in a w x h viewBox
// drawn at the given output size. Empty when the path has no drawing.
std::string ArtSvg(const std::string& path, const Palette& p, int w, int h, int outW, int outH);

}  // namespace skin
