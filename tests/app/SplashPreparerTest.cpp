// The settings store and the splash's pictures made on their own thread
// while the window is made: once waited for, the store is the one the main
// thread would have made, from the stored file or, when the file cannot be
// used, in memory with the file left as it was; and the pictures draw the
// very splash the main thread would have drawn.
#include <algorithm>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/CSplashPreparer.h"
#include "imcore/storage/CAppDatabase.h"
#include "tests/app/MainWinFixture.h"
#include "ui/ColorScheme.h"

namespace {

namespace fs = std::filesystem;

std::string BytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void StoreScheme(uint32_t scheme) {
    SettingsRecord stored = CSettingStorage::GetInstance()->GetSettings();
    stored.ColorScheme = scheme;
    stored.AnimationK = 7;
    CSettingStorage::GetInstance()->SaveSettings(stored);
    CSettingStorage::ReleaseInstance();
}

// The splash as the pictures draw it on a screen of 240x320.
std::vector<uint8_t> DrawnSplash(const CSplashPictures& pictures) {
    BitmapFormat format;
    format.width = 240;
    format.height = 320;
    format.bitsPerPixel = 24;
    CMemDC buffer;
    EXPECT_EQ(buffer.Create(format), 0);
    buffer.Clear();
    pictures.Draw(buffer, format.width, format.height);
    const uint8_t* first = buffer.GetBuffer();
    std::vector<uint8_t> rows;
    for (int y = 0; y < format.height; ++y) {
        const uint8_t* row = first + static_cast<ptrdiff_t>(y) * buffer.GetStride();
        rows.insert(rows.end(), row, row + format.width * 3);
    }
    return rows;
}

TEST_F(MainWinTest, TheStoreMadeBesideTheWindowHoldsTheStoredSettings) {
    StoreScheme(kBlackSchemeKey);

    CSplashPreparer preparer;
    const std::unique_ptr<CSplashPictures> pictures = preparer.Wait();
    ASSERT_NE(CAppDatabase::Shared(), nullptr);
    EXPECT_TRUE(CAppDatabase::Shared()->IsPersistent());
    const SettingsRecord read = CSettingStorage::GetInstance()->GetSettings();
    EXPECT_EQ(read.ColorScheme, kBlackSchemeKey);
    EXPECT_EQ(read.AnimationK, 7);
    ASSERT_NE(pictures, nullptr);
    EXPECT_TRUE(pictures->Fits(kBlackSchemeKey));
    EXPECT_FALSE(pictures->Fits(kBlueSchemeKey));
}

TEST_F(MainWinTest, AFileTheStoreCannotUseIsLeftAsItWasByTheStoreMadeBesideTheWindow) {
    const fs::path file = m_home->Path() / "data" / "vqz.dbs";
    std::ofstream(file, std::ios::binary) << std::string(8192, '\x13');
    const std::string before = BytesOf(file);

    {
        CSplashPreparer preparer;
        // Waited for by its end as well.
    }
    ASSERT_NE(CAppDatabase::Shared(), nullptr);
    EXPECT_FALSE(CAppDatabase::Shared()->IsPersistent());
    EXPECT_EQ(CSettingStorage::GetInstance()->GetSettings().ColorScheme,
              SettingsRecord().ColorScheme);
    CSettingStorage::ReleaseInstance();
    EXPECT_EQ(BytesOf(file), before);
}

TEST_F(MainWinTest, TheSplashMadeBesideTheWindowIsTheOneMadeAfterIt) {
    for (const uint32_t scheme : {kBlueSchemeKey, kBlackSchemeKey}) {
        SCOPED_TRACE(scheme);
        StoreScheme(scheme);
        CSplashPreparer preparer;
        const std::unique_ptr<CSplashPictures> beside = preparer.Wait();
        ASSERT_NE(beside, nullptr);
        const CSplashPictures after(scheme);
        const std::vector<uint8_t> drawn = DrawnSplash(*beside);
        EXPECT_EQ(drawn, DrawnSplash(after));
        // Something was drawn: not one value over the whole buffer.
        EXPECT_NE(std::adjacent_find(drawn.begin(), drawn.end(), std::not_equal_to<>()),
                  drawn.end());
        CSettingStorage::ReleaseInstance();
    }
}

}  // namespace
