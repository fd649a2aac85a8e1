// The splash picture decoded on a thread of its own: handed over, it is the
// picture the window would have decoded itself; asked for another picture,
// or for one that cannot be read, it answers as decoding on the spot does.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/CMainWin.h"
#include "app/CSplashPicture.h"
#include "foundation/FileUtils.h"
#include "tests/app/MainWinFixture.h"
#include "ui/ColorScheme.h"

namespace {

namespace fs = std::filesystem;

bool SamePixels(const CBmp& a, const CBmp& b) {
    // Equal strides are required because the comparison below runs over whole rows, padding
    // included. A picture without a buffer equals nothing, so two failed decodings cannot pass as
    // the same.
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() ||
        a.GetStride() != b.GetStride() || a.GetBuffer() == nullptr || b.GetBuffer() == nullptr) {
        return false;
    }
    // Widened before multiplying, so the byte count is not computed in int.
    return std::memcmp(a.GetBuffer(), b.GetBuffer(),
                       static_cast<size_t>(a.GetStride()) * a.GetHeight()) == 0;
}

const uint32_t kDefaultScheme = SettingsRecord().ColorScheme;

// Take gets the path given to the constructor, so the prepared picture fits; Load decodes the same
// file separately for comparison. Both results are checked for null before they are dereferenced.
TEST_F(MainWinTest, TheSplashPictureHandedOverIsThePictureDecodedOnTheSpot) {
    for (const uint32_t scheme : {kDefaultScheme, kBlackSchemeKey}) {
        const std::u16string path = CMainWin::SplashPath(GetScale(), scheme);
        CSplashPicture picture(path);
        const std::unique_ptr<CBmp> handed = picture.Take(path);
        const std::unique_ptr<CBmp> plain = CSplashPicture::Load(path);
        ASSERT_NE(handed, nullptr);
        ASSERT_NE(plain, nullptr);
        EXPECT_TRUE(SamePixels(*handed, *plain));
    }
}

TEST_F(MainWinTest, AnotherSplashPictureIsDecodedWhenAskedFor) {
    const std::u16string blue = CMainWin::SplashPath(GetScale(), kDefaultScheme);
    const std::u16string black = CMainWin::SplashPath(GetScale(), kBlackSchemeKey);
    CSplashPicture picture(blue);
    // The object was made for the blue picture; handing that over here regardless of the path
    // would be the error this test catches.
    const std::unique_ptr<CBmp> taken = picture.Take(black);
    const std::unique_ptr<CBmp> plainBlack = CSplashPicture::Load(black);
    const std::unique_ptr<CBmp> plainBlue = CSplashPicture::Load(blue);
    ASSERT_NE(taken, nullptr);
    ASSERT_NE(plainBlack, nullptr);
    ASSERT_NE(plainBlue, nullptr);
    EXPECT_TRUE(SamePixels(*taken, *plainBlack));
    // Also proves that the two files differ, without which the match with black would say little.
    EXPECT_FALSE(SamePixels(*taken, *plainBlue));
    // Handed over once at most: asked again, it is decoded again.
    const std::unique_ptr<CBmp> again = picture.Take(blue);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(SamePixels(*again, *plainBlue));
}

TEST_F(MainWinTest, AMissingOrDamagedSplashPictureGivesNone) {
    const fs::path damaged = m_home->Path() / "damaged.jpg";
    // The file starts with a JPEG's opening markers, followed by filler that is no picture. The
    // temporary stream closes at the end of the statement, so the bytes are on disk before
    // decoding starts.
    std::ofstream(damaged, std::ios::binary) << std::string("\xFF\xD8\xFF\xE0", 4)
                                             << std::string(600, '\x13');
    // The second path reaches the damaged file only while the module directory is the fixture's
    // home folder; otherwise it would just be another missing file.
    const std::u16string paths[] = {
        CMainWin::SplashPath(GetScale(), kDefaultScheme) + u".missing.jpg",
        GetModuleDirectory() + u"damaged.jpg"};
    for (const std::u16string& path : paths) {
        CSplashPicture picture(path);
        // A failed decoding shows up as null from Take, not as an error from the constructor.
        EXPECT_EQ(picture.Take(path), nullptr);
        EXPECT_EQ(CSplashPicture::Load(path), nullptr);
    }
}

}  // namespace
