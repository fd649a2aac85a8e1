// The review sheet: every image of both scales and schemes on one PNG.
// Transparent (key) pixels show as a checker board so the key is visible.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/skin/ImageIo.h"

namespace skin {
namespace {

constexpr int kSheetWidth = 2200;
constexpr int kGap = 6;

// Chooses the reader by the last four characters, case included; any other name is read as PNG.
bool Load(const std::string& path, Image& img) {
    if (path.size() > 4 && path.substr(path.size() - 4) == ".jpg")
        return ReadJpeg(path, img);
    return ReadPng(path, img);
}

// Clips at the right and bottom edges only, so ox and oy must not be negative.
void Blit(Image& sheet, const Image& img, int ox, int oy) {
    for (int y = 0; y < img.height && oy + y < sheet.height; ++y)
        for (int x = 0; x < img.width && ox + x < sheet.width; ++x) {
            const uint8_t* s = img.At(x, y);
            uint8_t* d = sheet.At(ox + x, oy + y);
            bool key = s[0] == 255 && s[1] == 0 && s[2] == 255;
            if (key) {
                // Squares of 4 by 4 pixels, counted from the image's own corner: x = 0, y = 0
                // gives 116 and x = 4, y = 0 gives 96.
                uint8_t c = ((x / 4 + y / 4) % 2) ? 96 : 116;
                d[0] = d[1] = d[2] = c;
                continue;
            }
            // Blends by alpha: 200 at alpha 128 over the grey 150 gives (25600 + 19050) / 255 =
            // 175. The sheet's own alpha stays 255.
            for (int k = 0; k < 3; ++k)
                d[k] = static_cast<uint8_t>((s[k] * s[3] + d[k] * (255 - s[3])) / 255);
        }
}

}  // namespace

// Works in two passes, because the sheet's height is known only once every image has been loaded
// and given its place. An image that fails to load ends the call before anything is written.
bool WriteContactSheet(const std::vector<std::string>& stageDirs,
                       const std::vector<std::string>& files, const std::string& out) {
    struct Placed {
        Image img;
        int x, y;
    };
    std::vector<Placed> placed;
    int y = kGap;
    const char* screens[2] = {"QVGA", "VGA"};
    for (size_t s = 0; s < stageDirs.size(); ++s) {
        int x = kGap, rowH = 0;
        for (const std::string& f : files) {
            std::string rel = f;
            auto star = rel.find('@');
            // Stage folders must alternate QVGA, VGA: for s = 0, "splash/@/blue/splash.jpg"
            // becomes "splash/QVGA/blue/splash.jpg".
            if (star != std::string::npos)
                rel.replace(star, 1, screens[s % 2]);
            bool schemeStart = f.empty();
            // An empty name is no image but a break that closes the current row and starts a block
            // lower down.
            if (schemeStart) {
                x = kGap;
                y += rowH + kGap * 4;
                rowH = 0;
                continue;
            }
            Image img;
            if (!Load(stageDirs[s] + "/" + rel, img))
                return false;
            // An image too wide even for an empty row is still placed at the left edge, and Blit
            // cuts off the rest.
            if (x + img.width + kGap > kSheetWidth) {
                x = kGap;
                y += rowH + kGap;
                rowH = 0;
            }
            placed.push_back({img, x, y});
            x += img.width + kGap;
            rowH = std::max(rowH, img.height);
        }
        y += rowH + kGap * 8;
    }
    Image sheet;
    sheet.width = kSheetWidth;
    sheet.height = y;
    sheet.rgba.assign(static_cast<size_t>(sheet.width) * sheet.height * 4, 255);
    for (size_t i = 0; i < sheet.rgba.size(); i += 4)
        sheet.rgba[i] = sheet.rgba[i + 1] = sheet.rgba[i + 2] = 150;
    for (const Placed& p : placed) Blit(sheet, p.img, p.x, p.y);
    return WritePng(out, sheet);
}

}  // namespace skin
