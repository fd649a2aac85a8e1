// The 7z reader over archives written by libarchive, as the skin's are, with
// each method it can write: what it hands over is what was stored, byte for
// byte; a method it does not unpack leaves it not
// open with nothing handed over.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "ArchiveFixtures.h"
#include "ui/C7zArchive.h"
#include "ui/SevenZipReader.h"

using namespace archivefixtures;

namespace {

// Bytes that compress a little and differ from file to file.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = static_cast<uint8_t>(i % 7 == 0 ? x >> 24 : seed + i / 64);
    }
    return bytes;
}

const std::vector<Item>& Items() {
    static const std::vector<Item> items = {
        {"blue/", {}},
        {"blue/slider.png", Pattern(3000, 1)},
        {"black/slider.png", Pattern(70000, 2)},
        {"empty.png", {}},
        {"smiles/angel.png", Pattern(1, 3)},
        {"blue/fon.jpg", Pattern(40000, 4)},
    };
    return items;
}

using Read = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

bool ReadAll(const std::vector<uint8_t>& archive, Read& read) {
    return ReadSevenZip(archive.data(), archive.size(), C7zArchive::kMaxUnpackedBytes,
                        [&](const std::string& name, const uint8_t* bytes, size_t size) {
                            read.emplace_back(name, std::vector<uint8_t>(bytes, bytes + size));
                            return true;
                        });
}

class SevenZipReaderMethods : public ::testing::TestWithParam<const char*> {};

TEST_P(SevenZipReaderMethods, HandsOverEveryFileAsStored) {
    ScratchFolder folder;
    const std::string path = folder.Path("skin.7z");
    ASSERT_TRUE(Write7z(path, Items(), GetParam()));
    Read read;
    ASSERT_TRUE(ReadAll(ReadBytes(path), read));
    Read expected;
    for (const Item& item : Items()) {
        if (item.name.back() != '/') {
            expected.emplace_back(item.name, item.bytes);
        }
    }
    // The writer puts the files without bytes last.
    std::sort(expected.begin(), expected.end());
    std::sort(read.begin(), read.end());
    ASSERT_EQ(expected.size(), read.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].first, read[i].first) << i;
        EXPECT_TRUE(expected[i].second == read[i].second) << expected[i].first;
    }
}

INSTANTIATE_TEST_SUITE_P(Method, SevenZipReaderMethods,
                         ::testing::Values(nullptr, "store", "lzma1", "lzma2"),
                         [](const auto& info) {
                             return std::string(info.param == nullptr ? "default" : info.param);
                         });

// Methods the program's skins never use: the archive is refused as a damaged
// one is, whatever was read before.
TEST(SevenZipReader, AMethodItDoesNotUnpackLeavesTheArchiveNotOpen) {
    for (const char* method : {"deflate", "bzip2", "ppmd"}) {
        ScratchFolder folder;
        const std::string path = folder.Path("skin.7z");
        ASSERT_TRUE(Write7z(path, Items(), method)) << method;
        Read read;
        EXPECT_FALSE(ReadAll(ReadBytes(path), read)) << method;
        EXPECT_TRUE(read.empty()) << method;
        C7zArchive archive;
        EXPECT_EQ(0, archive.OpenBytes(ReadBytes(path).data(), ReadBytes(path).size())) << method;
        EXPECT_EQ(nullptr, archive.FindEntry("blue\\slider.png")) << method;
    }
}

TEST(SevenZipReader, StopsWhereTheTakerSaysAndOnABudgetTooSmall) {
    ScratchFolder folder;
    const std::string path = folder.Path("skin.7z");
    ASSERT_TRUE(Write7z(path, Items(), "lzma2"));
    const std::vector<uint8_t> bytes = ReadBytes(path);
    int taken = 0;
    EXPECT_FALSE(
        ReadSevenZip(bytes.data(), bytes.size(), C7zArchive::kMaxUnpackedBytes,
                     [&](const std::string&, const uint8_t*, size_t) { return ++taken < 2; }));
    EXPECT_EQ(2, taken);
    taken = 0;
    EXPECT_FALSE(ReadSevenZip(bytes.data(), bytes.size(), 1000,
                              [&](const std::string&, const uint8_t*, size_t) {
                                  ++taken;
                                  return true;
                              }));
    EXPECT_EQ(0, taken);
}

// A stored file whose bytes changed is caught by its CRC: nothing of it is
// handed over.
TEST(SevenZipReader, AStoredFileWithAByteChangedIsRefused) {
    ScratchFolder folder;
    const std::string path = folder.Path("skin.7z");
    ASSERT_TRUE(Write7z(path, {{"a.png", Pattern(500, 5)}}, "store"));
    std::vector<uint8_t> bytes = ReadBytes(path);
    bytes[32 + 100] ^= 0x01;  // inside the packed stream, which follows the start header
    Read read;
    EXPECT_FALSE(ReadAll(bytes, read));
    EXPECT_TRUE(read.empty());
}

}  // namespace
