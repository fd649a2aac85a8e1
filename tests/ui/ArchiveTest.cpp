// The skin archive reader over 7z archives written by libarchive.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ArchiveFixtures.h"
#include "platform/Files.h"
#include "platform/Resources.h"
#include "ui/C7zArchive.h"

using namespace archivefixtures;

namespace {

std::vector<uint8_t> Text(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// The marker tells an absent entry from an empty file, which gives an empty string.
std::string EntryText(const C7zArchive& archive, const std::string& name) {
    const ArchiveEntry* e = archive.FindEntry(name);
    return e == nullptr ? "<none>"
                        : std::string(reinterpret_cast<const char*>(e->data.get()),
                                      static_cast<size_t>(e->size));
}

// Each test gets its own folder and a freshly written archive, so none depends on what another
// did.
class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Checked before writing, because with an empty folder path the archive's path would be
        // /skin.7z.
        ASSERT_FALSE(folder_.Path().empty());
        // Seven items, of which six are files. The two named slider.png let the tests tell a full
        // name from a part of one.
        ASSERT_TRUE(Write7z(path_, {{"blue/", {}},
                                    {"blue/slider.png", Text("slider-bytes")},
                                    {"black/slider.png", Text("black-slider")},
                                    {"smiles/angel.png", Text("angel")},
                                    {"menu_icons/statuses/icq_na.png", Text("na")},
                                    {"btn_yes.png", Text("yes")},
                                    {"empty.png", {}}}));
    }
    std::u16string WidePath() const { return platform::FromNativePath(path_); }

    ScratchFolder folder_;
    // Must be declared after folder_, whose path the initializer uses.
    std::string path_ = folder_.Path("skin.7z");
};

TEST_F(ArchiveTest, IndexesEveryFileByItsBackslashName) {
    C7zArchive archive;
    ASSERT_EQ(1, archive.Open(WidePath()));
    EXPECT_EQ(6u, archive.GetEntryCount());  // the folder entry is not indexed
    EXPECT_EQ("slider-bytes", EntryText(archive, "blue\\slider.png"));
    EXPECT_EQ("na", EntryText(archive, "menu_icons\\statuses\\icq_na.png"));
    EXPECT_EQ("yes", EntryText(archive, "btn_yes.png"));
    // An empty result rather than the marker shows that the empty file is indexed.
    EXPECT_EQ("", EntryText(archive, "empty.png"));
    // Lookup takes the backslash form only, although the archive was written with slashes.
    EXPECT_EQ(nullptr, archive.FindEntry("blue/slider.png"));
    EXPECT_EQ(nullptr, archive.FindEntry("blue\\"));
}

TEST_F(ArchiveTest, FreeFunctionsReadEntriesUntilClose) {
    C7zArchive* archive = Open7zArchive(WidePath());
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    Read7zArchiveEntry(archive, u"smiles\\angel.png", bytes, size);
    ASSERT_NE(nullptr, bytes);
    EXPECT_EQ("angel", std::string(reinterpret_cast<const char*>(bytes), size));
    // bytes and size still hold the previous result here, so the checks below prove that a miss
    // clears both.
    Read7zArchiveEntry(archive, u"smiles\\devil.png", bytes, size);
    EXPECT_EQ(nullptr, bytes);
    EXPECT_EQ(0u, size);
    // Close() drops the entries but leaves the object usable; Close7zArchive() is still needed to
    // end its life.
    archive->Close();
    Read7zArchiveEntry(archive, u"smiles\\angel.png", bytes, size);
    EXPECT_EQ(nullptr, bytes);
    Close7zArchive(archive);
    Read7zArchiveEntry(nullptr, u"smiles\\angel.png", bytes, size);
    EXPECT_EQ(nullptr, bytes);
    Close7zArchive(nullptr);
}

TEST_F(ArchiveTest, BasePathKeepsOnlyNamesBeneathIt) {
    C7zArchive archive;
    // Set before Open(), since the names are filtered while the archive is indexed.
    archive.SetBasePath("blue\\");
    ASSERT_EQ(1, archive.Open(WidePath()));
    EXPECT_EQ(1u, archive.GetEntryCount());
    // The base path limits what is indexed but is not cut off the names.
    EXPECT_EQ("slider-bytes", EntryText(archive, "blue\\slider.png"));
    EXPECT_EQ("blue\\", archive.GetBasePath());
}

TEST_F(ArchiveTest, WalkFindsEachNameContainingTheText) {
    C7zArchive archive;
    ASSERT_EQ(1, archive.Open(WidePath()));
    std::vector<std::string> found;
    std::string before;
    // before receives the part of the name in front of the match, "blue\\" for blue\\slider.png,
    // and is handed back unchanged for the next step.
    while (archive.FindNextContaining("slider.png", before) == 1) {
        found.push_back(before);
    }
    // Sorted so that the test does not depend on the order of the walk.
    std::sort(found.begin(), found.end());
    EXPECT_EQ((std::vector<std::string>{"black\\", "blue\\"}), found);
    EXPECT_EQ(0, archive.FindNextContaining("slider.png", before));
}

TEST_F(ArchiveTest, ResourceArchivesAndMissingOnes) {
    // The module is given a pointer and a length. Both objects are static and bytes is made first,
    // so it is destroyed last and the pointer stays valid throughout the module's life.
    static const std::vector<uint8_t> bytes = ReadBytes(path_);
    static platform::ResourceModule module;
    module.Add({u"SKIN", u"QVGA", bytes.data(), bytes.size()});
    C7zArchive archive;
    archive.SetModule(&module);
    ASSERT_EQ(1, archive.Open(u"res:\\SKIN\\QVGA"));
    EXPECT_EQ("yes", EntryText(archive, "btn_yes.png"));
    // A failed Open() on an archive already in use must also drop the earlier entries, hence the
    // count of 0 below.
    EXPECT_EQ(0, archive.Open(u"res:\\SKIN\\VGA"));
    EXPECT_EQ(0u, archive.GetEntryCount());

    // Opening a missing file still gives an object, which has to be released. The deleter does
    // that even when an assertion leaves the test early.
    std::unique_ptr<C7zArchive, void (*)(C7zArchive*)> missing(Open7zArchive(u"/no/such/skin.7z"),
                                                               Close7zArchive);
    ASSERT_NE(nullptr, missing);
    EXPECT_FALSE(missing->IsOpen());
    EXPECT_EQ(0u, missing->GetEntryCount());
}

TEST_F(ArchiveTest, DamagedArchivesGiveFewerOrNoEntries) {
    const std::vector<uint8_t> good = ReadBytes(path_);
    // Guards the fixed offsets used below: the slice of 6 bytes, byte 12 and the flips from byte
    // 40.
    ASSERT_GT(good.size(), 64u);
    std::vector<uint8_t> flipped = good;
    // Starts beyond the 32-byte signature header, so that header stays intact and the damage lies
    // in what follows it.
    for (size_t i = 40; i < flipped.size(); i += 7) {
        flipped[i] ^= 0xA5;
    }
    std::vector<uint8_t> wrongSize = good;
    wrongSize[12] ^= 0xFF;  // the next-header offset
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"first half",
         std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
        {"signature only", std::vector<uint8_t>(good.begin(), good.begin() + 6)},
        {"bytes flipped", flipped},
        {"header offset changed", wrongSize},
        {"not an archive", std::vector<uint8_t>(300, 0x37)},
    };
    for (const auto& [name, bytes] : cases) {
        C7zArchive archive;
        // Each case must report failure, yet some entries may remain, which is why the count is
        // only required to be below the full 6.
        EXPECT_EQ(0, archive.OpenBytes(bytes.data(), bytes.size())) << name;
        EXPECT_LT(archive.GetEntryCount(), 6u) << name;
        for (const std::string entry : {"blue\\slider.png", "btn_yes.png"}) {
            const ArchiveEntry* e = archive.FindEntry(entry);
            if (e != nullptr) {
                EXPECT_LE(e->size, 64) << name;  // nothing larger than what was stored
            }
        }
    }
}

// Bytes that compress a little and differ from file to file.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    // The sequence depends on the seed alone and the unsigned arithmetic wraps, so a size and seed
    // give the same bytes on every run.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // Every seventh byte is pseudo-random; the others form slow runs that rise by one every 64
        // bytes. With seed 1, bytes 1 to 6 are 1 and byte 64 is 2.
        bytes[i] = static_cast<uint8_t>(i % 7 == 0 ? x >> 24 : seed + i / 64);
    }
    return bytes;
}

// Each method libarchive writes a 7z archive with (null: its default) is
// read back whole, every file byte for byte: a skin packed by hand with any
// of them loads, and the decoders each needs are linked into the program.
class ArchiveMethods : public ::testing::TestWithParam<const char*> {};

TEST_P(ArchiveMethods, EveryFileIsReadAsStored) {
    // The sizes cover the edges: a folder, an empty file, a single byte and one file larger than
    // 64 KiB.
    const std::vector<Item> items = {
        {"blue/", {}},
        {"blue/slider.png", Pattern(3000, 1)},
        {"black/slider.png", Pattern(70000, 2)},
        {"empty.png", {}},
        {"smiles/angel.png", Pattern(1, 3)},
        {"background.jpg", Pattern(40000, 4)},
    };
    ScratchFolder folder;
    const std::string path = folder.Path("skin.7z");
    ASSERT_TRUE(Write7z(path, items, GetParam()));
    // Declared before the archive, so the bytes outlive the reader that was opened on them.
    const std::vector<uint8_t> bytes = ReadBytes(path);
    C7zArchive archive;
    ASSERT_EQ(1, archive.OpenBytes(bytes.data(), bytes.size()));
    // Six items less the folder.
    EXPECT_EQ(5u, archive.GetEntryCount());
    for (const Item& item : items) {
        if (item.name.back() == '/') {
            continue;
        }
        std::string name = item.name;
        std::replace(name.begin(), name.end(), '/', '\\');
        const ArchiveEntry* entry = archive.FindEntry(name);
        // Fatal, because the next check reads through the pointer.
        ASSERT_NE(nullptr, entry) << name;
        // For the empty file both ranges are empty and compare equal.
        EXPECT_TRUE(std::vector<uint8_t>(entry->data.get(), entry->data.get() + entry->size) ==
                    item.bytes)
            << name;
    }
}

// The null reaches Write7z() as it is and leaves the compression option unset.
INSTANTIATE_TEST_SUITE_P(Method, ArchiveMethods,
                         ::testing::Values(nullptr, "store", "deflate", "bzip2", "lzma1", "lzma2",
                                           "ppmd"),
                         [](const auto& info) {
                             // A std::string cannot be built from null, so that case gets a name
                             // of its own; the others use the method's name as the test's suffix.
                             return std::string(info.param == nullptr ? "default" : info.param);
                         });

}  // namespace
