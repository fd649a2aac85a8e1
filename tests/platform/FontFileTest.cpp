// The fonts of one face, at every size and style the screens use, read one
// mapping of its file: each further mapping would count whole again in the
// program's resident memory.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Font.h"

namespace {

// How many times each font file is mapped into this process.
std::map<std::string, int> MappedFontFiles() {
    std::map<std::string, int> files;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const size_t slash = line.find('/');
        if (slash != std::string::npos && line.size() > 4 &&
            line.compare(line.size() - 4, 4, ".ttf") == 0) {
            ++files[line.substr(slash)];
        }
    }
    return files;
}

TEST(FontFile, FontsOfOneFileShareOneMappingOfIt) {
    std::vector<std::unique_ptr<platform::Font>> fonts;
    for (const char16_t* face : {u"Tahoma", u"Courier New"}) {
        for (const int height : {11, 13, 16, 22, 26}) {
            for (const int weight : {platform::FW_NORMAL, platform::FW_BOLD}) {
                platform::LogFont desc;
                desc.height = -height;
                desc.weight = weight;
                desc.face = face;
                fonts.push_back(platform::CreateFontIndirect(desc));
                ASSERT_NE(nullptr, fonts.back());
                int width = 0;
                int lineHeight = 0;
                fonts.back()->MeasureText(u"Привет", width, lineHeight);
                EXPECT_GT(width, 0);
            }
        }
    }
    const std::map<std::string, int> files = MappedFontFiles();
    ASSERT_FALSE(files.empty());
    for (const auto& [path, mappings] : files) {
        EXPECT_EQ(1, mappings) << path;
    }
    // Gone fonts leave the files mapped for the next ones.
    fonts.clear();
    EXPECT_EQ(files, MappedFontFiles());
}

}  // namespace
