// The generated skin archives through the skin image storage: every image id
// and every smile at both screen scales and in both colour schemes, at the
// sizes and with the colour keys the skin's manifest gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "imcore/SmileCodes.h"
#include "platform/Config.h"
#include "ui/C7zArchive.h"
#include "ui/LoadImageResources.h"

namespace {

// Sizes are indexed by the screen scale itself, 1 or 2; element 0 stays unused.
struct ManifestRow {
    bool keyed = false;
    int width[3] = {};
    int height[3] = {};
};

// Reads one image per line: id, folder, key flag, then width and height for scale 1 and for scale
// 2. The folder is read only to get past it. A repeated id replaces the earlier row, and a
// manifest that cannot be opened gives an empty map, which the count check in the test catches.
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
    // HOME has to point at the folder above the data before any path table is built. An instance
    // left by an earlier test is dropped so that GetInstance makes a new one from the factory of
    // this test.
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
    // Checked first, because the loop below would pass without testing anything on an empty
    // manifest.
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
        // Smile ids and image ids run in step, so the distance from the first smile is also the
        // distance from the first smile image; both ways must give the same bitmap object.
        EXPECT_EQ(storage->GetImage(kFirstSmileImageId + smile.id - kFirstSmileId), image)
            << smile.id;
        EXPECT_GT(image->GetWidth(), 0) << smile.id;
    }
}

// What the storage decodes at first use, in any order and whether first
// drawn or first read, equals the image decoded at once from the same
// archive entry; nothing is decoded before.
TEST_P(ResourceStorageSkinTest, ImagesDecodedAtFirstUseEqualThoseDecodedAtOnce) {
    const auto [scale, scheme] = GetParam();
    CResourceStrorageFactory factory;
    CResourceStrorage* storage = CResourceStrorage::GetInstance(&factory);
    const std::vector<ImagePathEntry> table = BuildImagePathTable(scheme, scale);
    ASSERT_EQ(0, storage->LoadImages(table.data(), static_cast<int>(table.size())));
    // Loading the table has decoded nothing yet, so the arena is still empty.
    EXPECT_EQ(0u, storage->GetArena()->GetUsed());

    const std::u16string& first = table[0].path;
    // Keeps everything up to and including the backslash after ".7z", four characters from the
    // match. A path ending in vga.7z\blue\slider.png is cut after vga.7z\, and the rest is the
    // name of the entry inside the archive.
    const std::u16string prefix = first.substr(0, first.find(u".7z") + 4);
    // The deleter closes the archive on every way out, including the return of a failed ASSERT.
    // The path given to Open7zArchive goes without its closing backslash.
    std::unique_ptr<C7zArchive, void (*)(C7zArchive*)> archive(
        Open7zArchive(prefix.substr(0, prefix.size() - 1)), Close7zArchive);
    std::vector<int> ids;
    // The last row of the table only ends it, so the ids run to size - 1, and the row of an id is
    // at id - 1.
    for (int id = 1; id < static_cast<int>(table.size()); ++id) {
        ids.push_back(id);
    }
    // Each seed is fixed, so an order that fails can be repeated; for the blue scheme it is 7 +
    // 0xAC = 179 at scale 1 and 186 at scale 2.
    std::mt19937 random(static_cast<unsigned>(scale * 7 + (scheme & 0xFF)));
    std::shuffle(ids.begin(), ids.end(), random);
    for (const int id : ids) {
        const std::u16string name = table[static_cast<size_t>(id) - 1].path.substr(prefix.size());
        const uint8_t* bytes = nullptr;
        size_t size = 0;
        Read7zArchiveEntry(archive.get(), name, bytes, size);
        ASSERT_NE(nullptr, bytes) << id;
        // The reference image, decoded here and now from the bytes of the same entry.
        CBmp plain;
        ASSERT_EQ(0,
                  plain.LoadFile(name, table[static_cast<size_t>(id) - 1].colourKey, bytes, size));
        CBmp* deferred = storage->GetImage(id);
        ASSERT_EQ(plain.GetWidth(), deferred->GetWidth()) << id;
        ASSERT_EQ(plain.GetHeight(), deferred->GetHeight()) << id;
        ASSERT_EQ(plain.HasAlpha(), deferred->HasAlpha()) << id;
        ASSERT_EQ(plain.HasColourKey(), deferred->HasColourKey()) << id;
        // About half of the images are drawn before their buffer is asked for; the others go
        // straight to GetBuffer below. A deferred image must come out the same by either route.
        if (random() % 2 == 0) {
            BitmapFormat format;
            // Four more than the image and drawn at 2,2, this leaves a border of two pixels on
            // each side, so drawing beyond the image would show in the comparison.
            format.width = plain.GetWidth() + 4;
            format.height = plain.GetHeight() + 4;
            CMemDC drawnPlain;
            CMemDC drawnDeferred;
            ASSERT_EQ(0, drawnPlain.Create(format));
            ASSERT_EQ(0, drawnDeferred.Create(format));
            // Both surfaces need the same background, as pixels the image leaves undrawn are
            // compared too.
            drawnPlain.Clear();
            drawnDeferred.Clear();
            drawnPlain.DrawBitmap(plain, 2, 2);
            drawnDeferred.DrawBitmap(*deferred, 2, 2);
            // The rows only: clearing may leave the last spare byte after
            // them as it was.
            ASSERT_EQ(0, std::memcmp(
                             drawnPlain.GetBuffer(), drawnDeferred.GetBuffer(),
                             static_cast<size_t>(drawnPlain.GetStride()) * drawnPlain.GetHeight()))
                << id;
        }
        // The strides must agree before the comparison, whose length is taken from the plain image
        // alone.
        ASSERT_EQ(plain.GetStride(), deferred->GetStride()) << id;
        const size_t rows = static_cast<size_t>(plain.GetStride()) * plain.GetHeight();
        ASSERT_NE(nullptr, deferred->GetBuffer()) << id;
        ASSERT_EQ(0, std::memcmp(plain.GetBuffer(), deferred->GetBuffer(), rows)) << id;
    }
    EXPECT_GT(storage->GetArena()->GetUsed(), 0u);
}

INSTANTIATE_TEST_SUITE_P(BothScalesBothSchemes, ResourceStorageSkinTest,
                         ::testing::Combine(::testing::Values(1, 2),
                                            ::testing::Values(0xFF195CACu, kBlackSchemeKeyColour)),
                         [](const auto& info) {
                             // Gives the four runs distinct names, as gtest requires: qvga_blue,
                             // qvga_black, vga_blue and vga_black.
                             return std::string(std::get<0>(info.param) == 1 ? "qvga" : "vga") +
                                    (std::get<1>(info.param) == kBlackSchemeKeyColour ? "_black"
                                                                                      : "_blue");
                         });

}  // namespace
