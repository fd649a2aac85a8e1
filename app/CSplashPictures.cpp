/*
 * The constructor does the slow work of loading and rendering and notes in two flags what
 * succeeded, so that Draw only places what is ready.
 */
#include "app/CSplashPictures.h"

#include "foundation/FileUtils.h"
#include "ui/ColorScheme.h"
#include "ui/ScreenInfo.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

}  // namespace

CSplashPictures::CSplashPictures(uint32_t colorScheme) : m_path(PicturePath(colorScheme)) {
    m_hasPicture = m_picture.LoadFile(m_path, false) == 0;
    m_hasVersion = m_version.RenderText(kVersionLine, kWhite, nullptr, 0xFFFFFFFF) == 0;
}

std::u16string CSplashPictures::PicturePath(uint32_t colorScheme) {
    const std::u16string folder = GetScale() == 1 ? u"QVGA\\" : u"VGA\\";
    const std::u16string colour = colorScheme == kBlackSchemeKey ? u"black\\" : u"blue\\";
    // The black scheme at a scale of 2 gives data\graphics\VGA\black\splash.jpg under the module's
    // directory.
    return GetModuleDirectory() + u"data\\graphics\\" + folder + colour + u"splash.jpg";
}

bool CSplashPictures::Fits(uint32_t colorScheme) const {
    // Comparing paths covers scheme and scale together; two schemes that are both not black share
    // the blue picture, so either fits.
    return m_path == PicturePath(colorScheme);
}

void CSplashPictures::Draw(CMemDC& buffer, int width, int height) const {
    if (m_hasPicture) {
        buffer.DrawBitmap(m_picture, (width - m_picture.GetWidth()) / 2,
                          (height - m_picture.GetHeight()) / 2);
    }
    if (m_hasVersion) {
        buffer.DrawBitmap(m_version, (width - m_version.GetWidth()) / 2,
                          height - m_version.GetHeight());
    }
}
