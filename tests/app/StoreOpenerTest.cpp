// The settings store made on its own thread while the window is made: once
// waited for, it is the store the main thread would have made, from the
// stored file or, when the file cannot be used, in memory with the file
// left as it was.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/CStoreOpener.h"
#include "imcore/storage/CAppDatabase.h"
#include "tests/app/MainWinFixture.h"
#include "ui/ColorScheme.h"

namespace {

namespace fs = std::filesystem;

std::string BytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(MainWinTest, TheStoreMadeBesideTheWindowHoldsTheStoredSettings) {
    SettingsRecord stored = CSettingStorage::GetInstance()->GetSettings();
    stored.ColorScheme = kBlackSchemeKey;
    stored.AnimationK = 7;
    CSettingStorage::GetInstance()->SaveSettings(stored);
    CSettingStorage::ReleaseInstance();

    CStoreOpener opener;
    opener.Wait();
    ASSERT_NE(CAppDatabase::Shared(), nullptr);
    EXPECT_TRUE(CAppDatabase::Shared()->IsPersistent());
    const SettingsRecord read = CSettingStorage::GetInstance()->GetSettings();
    EXPECT_EQ(read.ColorScheme, kBlackSchemeKey);
    EXPECT_EQ(read.AnimationK, 7);
}

TEST_F(MainWinTest, AFileTheStoreCannotUseIsLeftAsItWasByTheStoreMadeBesideTheWindow) {
    const fs::path file = m_home->Path() / "data" / "vqz.dbs";
    std::ofstream(file, std::ios::binary) << std::string(8192, '\x13');
    const std::string before = BytesOf(file);

    {
        CStoreOpener opener;
        // Waited for by its end as well.
    }
    ASSERT_NE(CAppDatabase::Shared(), nullptr);
    EXPECT_FALSE(CAppDatabase::Shared()->IsPersistent());
    EXPECT_EQ(CSettingStorage::GetInstance()->GetSettings().ColorScheme,
              SettingsRecord().ColorScheme);
    CSettingStorage::ReleaseInstance();
    EXPECT_EQ(BytesOf(file), before);
}

}  // namespace
