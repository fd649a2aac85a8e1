// The generated skin archives through the skin image storage: every image id
// and every smile at both screen scales and in both colour schemes, at the
// sizes and with the colour keys the skin's manifest gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "imcore/SmileCodes.h"
#include "platform/Config.h"
#include "ui/LoadImageResources.h"

namespace {

struct ManifestRow {
    bool keyed = false;
    int width[3] = {};
    int height[3] = {};
};

std::map<int, ManifestRow> ReadManifest() {
    std::map<int, ManifestRow> rows;
    std::ifstream in(VELOTAK_SKIN_MANIFEST);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        int id = 0;
        int key = 0;
        std::string folder;
        ManifestRow row;
        fields >> id >> folder >> key >> row.width[1] >> row.height[1] >> row.width[2] >>
            row.height[2];
        row.keyed = key != 0;
        rows[id] = row;
    }
    return rows;
}

class ResourceStorageSkinTest : public ::testing::TestWithParam<std::tuple<int, uint32_t>> {
protected:
    void SetUp() override {
        // The program folder holds data/graphics with the generated archives.
        platform::SetConfigOverride("HOME",
                                    std::filesystem::path(VELOTAK_DATA_DIR).parent_path().string());
        CResourceStrorage::DeleteInstance();
    }
    void TearDown() override {
        CResourceStrorage::DeleteInstance();
        platform::ClearConfigOverride("HOME");
    }
};

TEST_P(ResourceStorageSkinTest, EveryImageAndSmileLoadsAtItsSize) {
    const auto [scale, scheme] = GetParam();
    const std::map<int, ManifestRow> manifest = ReadManifest();
    ASSERT_EQ(164u, manifest.size());
    CResourceStrorageFactory factory;
    CResourceStrorage* storage = CResourceStrorage::GetInstance(&factory);
    const std::vector<ImagePathEntry> table = BuildImagePathTable(scheme, scale);
    ASSERT_EQ(0, storage->LoadImages(table.data(), static_cast<int>(table.size())));
    for (const auto& [id, row] : manifest) {
        const CBmp* image = storage->GetImage(id);
        ASSERT_NE(nullptr, image) << id;
        ASSERT_NE(nullptr, image->GetBuffer()) << id;
        EXPECT_EQ(row.width[scale], image->GetWidth()) << id;
        EXPECT_EQ(row.height[scale], image->GetHeight()) << id;
        EXPECT_EQ(row.keyed, image->HasColourKey()) << id;
    }
    for (const SmileImageEntry& smile : GetSmileImageTable()) {
        const CBmp* image = GetSmileImage(smile.id);
        ASSERT_NE(nullptr, image) << smile.id;
        EXPECT_EQ(storage->GetImage(kFirstSmileImageId + smile.id - kFirstSmileId), image)
            << smile.id;
        EXPECT_GT(image->GetWidth(), 0) << smile.id;
    }
}

INSTANTIATE_TEST_SUITE_P(BothScalesBothSchemes, ResourceStorageSkinTest,
                         ::testing::Combine(::testing::Values(1, 2),
                                            ::testing::Values(0xFF195CACu, kBlackSchemeKeyColour)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == 1 ? "qvga" : "vga") +
                                    (std::get<1>(info.param) == kBlackSchemeKeyColour ? "_black"
                                                                                      : "_blue");
                         });

}  // namespace
