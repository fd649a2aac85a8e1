#pragma once
// Builds the skin's path table for a screen scale and colour scheme and has
// the storage load it; a skin that fails to load ends the program.
#include <cstdint>
#include <vector>

#include "ui/CBmp.h"
#include "ui/CResourceStrorage.h"

constexpr int kImagePathTableRows = 165;
// Smile 400 + k is image 132 + k.
constexpr int32_t kFirstSmileImageId = 132;
constexpr uint32_t kBlackSchemeKeyColour = 0xFF808080;

// Rows 0..130 the interface images, 131..163 the smiles, 164 empty; also
// fills the smile map. Paths lie in "data\graphics\" under the program folder.
std::vector<ImagePathEntry> BuildImagePathTable(uint32_t schemeKeyColour, int scale);

// 0 when the skin loaded; otherwise the failure handler has run (by default
// it tells the user and ends the program with exit code 1).
int LoadImageResources(uint32_t schemeKeyColour);

// True when the skin is there and looks sound short of loading it, so that
// its loading can wait until after the first frame; false when only loading
// it can tell (it runs no failure handler).
bool SkinLooksLoadable(uint32_t schemeKeyColour);

// The image of a smile id (400 to 432), or null.
CBmp* GetSmileImage(int smileId);

// What happens when the skin cannot be loaded. Tests install their own; the
// default shows the message and exits with code 1.
using ImageLoadFailureHandler = void (*)(const char16_t* text, const char16_t* title);
ImageLoadFailureHandler SetImageLoadFailureHandler(ImageLoadFailureHandler handler);
