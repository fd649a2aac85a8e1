// Pixel buffers and the PNG/JPEG files the skin tools read and write.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace skin {

// 8-bit RGBA, rows top to bottom, no padding.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    uint8_t* At(int x, int y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
    const uint8_t* At(int x, int y) const {
        return &rgba[(static_cast<size_t>(y) * width + x) * 4];
    }
};

bool ReadPng(const std::string& path, Image& out);
// Writes RGB when every pixel is opaque, else RGBA; always 8 bits a channel.
bool WritePng(const std::string& path, const Image& img);
// Alpha is dropped; callers flatten first.
bool WriteJpeg(const std::string& path, const Image& img, int quality);
bool ReadJpeg(const std::string& path, Image& out);

}  // namespace skin
