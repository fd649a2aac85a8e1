#pragma once
// The smile pictures the skin loads: smile ids 400 to 432 and their files in
// the skin's "smiles" folder, in id order.
#include <cstddef>
#include <cstdint>

struct SkinSmileFile {
    int32_t smileId;
    const char16_t* fileName;
};

constexpr int32_t kFirstSmileId = 400;
constexpr int32_t kFirstSmileImageId = 132;

const SkinSmileFile* GetSkinSmileFiles(size_t& count);
