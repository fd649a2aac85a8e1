#pragma once
// What the splash draws: its picture for the colour scheme and the screen's
// scale, and the version line under it, made ready before they are drawn
// (possibly on another thread, see CStoreOpener).
#include <cstdint>
#include <string>

#include "ui/CBmp.h"
#include "ui/CTextFont.h"

class CSplashPictures {
public:
    static constexpr const char16_t* kVersionLine = u"Velotak 3.1.7";

    // Reads the picture and renders the line for the scheme (its key).
    explicit CSplashPictures(uint32_t colorScheme);
    CSplashPictures(const CSplashPictures&) = delete;
    CSplashPictures& operator=(const CSplashPictures&) = delete;

    // Made for this scheme at the scale in use now.
    bool Fits(uint32_t colorScheme) const;
    // Centred on the buffer of the given size, the line at its foot; a part
    // that could not be made is left out.
    void Draw(CMemDC& buffer, int width, int height) const;

private:
    static std::u16string PicturePath(uint32_t colorScheme);

    std::u16string m_path;
    CBmp m_picture;
    bool m_hasPicture = false;
    CTextBmp m_version;
    bool m_hasVersion = false;
};
