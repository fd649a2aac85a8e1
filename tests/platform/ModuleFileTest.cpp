#include "platform/ModuleFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/Config.h"
#include "platform/Files.h"

using namespace platform;

namespace {

namespace fs = std::filesystem;

std::u16string ModuleFile() {
    char16_t buffer[4096];
    const int n = GetModuleFileName(buffer, 4096);
    return std::u16string(buffer, n > 0 && n < 4096 ? n : 0);
}

// The program folder may be put anywhere (VELOTAK_HOME); the program file
// stays the one that runs, so that what names it can start it again.
TEST(ModuleFile, IsTheRunningExecutableWhereverTheProgramFolderIs) {
    const fs::path running = fs::read_symlink("/proc/self/exe");
    ASSERT_EQ(ToNativePath(ModuleFile()), running.string());
    const fs::path elsewhere = fs::temp_directory_path();
    SetConfigOverride("HOME", elsewhere.string());
    ASSERT_EQ(GetProgramFolderNative().rfind(elsewhere.string(), 0), 0u);
    const std::string named = ToNativePath(ModuleFile());
    ClearConfigOverride("HOME");
    EXPECT_EQ(named, running.string());
    EXPECT_TRUE(fs::is_regular_file(named));
}

// A buffer too short gets what fits and says so by filling it, as callers
// that ask again with more room expect.
TEST(ModuleFile, AShortBufferIsFilledAndTerminated) {
    const std::u16string whole = ModuleFile();
    ASSERT_GT(whole.size(), 4u);
    char16_t buffer[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(GetModuleFileName(buffer, 4), 4);
    EXPECT_EQ(std::u16string(buffer, 3), whole.substr(0, 3));
    EXPECT_EQ(buffer[3], u'\0');
}

}  // namespace
