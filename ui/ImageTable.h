#pragma once
// The constant table of the interface images: ids 1 to 131 in order, each
// with its file in the skin, whether its top-left colour is transparent, and
// whether it lies in the colour scheme's folder.
#include <cstddef>
#include <cstdint>

struct ImageTableEntry {
    int32_t id;
    const char16_t* fileName;  // relative to the skin's base folder, '\' between folders
    bool colourKey;
    bool schemeFolder;
};

constexpr size_t kImageTableRows = 131;

const ImageTableEntry* GetImageTable();
