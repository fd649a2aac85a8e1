// The skin image storage over skins made in the test: archives per screen
// size with both colour schemes, loose files, missing images.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "ArchiveFixtures.h"
#include "BmpFixtures.h"
#include "platform/Config.h"
#include "platform/Files.h"
#include "ui/ImageTable.h"
#include "ui/LoadImageResources.h"
#include "ui/ScreenInfo.h"
#include "imcore/SmileCodes.h"

using namespace archivefixtures;

namespace {

constexpr uint32_t kBlue = 0xFF195CAC;
constexpr uint32_t kBlack = 0xFF808080;

// Each picture says which image and scheme it is in its bottom-right pixel.
uint32_t Marker(int id, bool black) {
    // The id takes bits 8 to 15, so it must stay below 256; the highest used is 164. The low byte
    // tells the scheme: Marker(7, false) is 0xFF0007C0, and for black it would end in 40.
    return 0xFF000000u | static_cast<uint32_t>(id) << 8 | (black ? 0x40u : 0xC0u);
}

// The extension picks the encoder. A JPEG is lossy and would not keep an exact marker pixel, so it
// is a flat 8x8 grey, dark for black and light otherwise; its size tells it from the 2x2 PNGs. For
// those the marker is the fourth pixel, read back at 1,1.
std::vector<uint8_t> Picture(const std::string& file, int id, bool black) {
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".jpg") == 0) {
        return bmpfixtures::EncodeJpeg(8, 8, 1, std::vector<uint8_t>(64, black ? 30 : 220));
    }
    return bmpfixtures::EncodeRgbPng(2, 2, {0xFFFF00FF, 0xFF000000, 0xFF000000, Marker(id, black)},
                                     false);
}

// Turns table names into archive names, with slashes for backslashes. Each character is cut to one
// byte, so only ASCII names come through whole.
std::string Narrow(const char16_t* wide) {
    std::string out;
    for (const char16_t* p = wide; *p != 0; ++p) {
        out.push_back(*p == u'\\' ? '/' : static_cast<char>(*p));
    }
    return out;
}

// Every entry of the skin: the interface images (scheme ones in both
// folders) and the smiles; names listed in `leaveOut` are not stored.
std::vector<Item> SkinItems(const std::vector<std::string>& leaveOut = {}) {
    // The map keeps each name once, and emplace leaves an entry that is already there. Where two
    // ids share a file, the picture carries the marker of the first.
    std::map<std::string, std::vector<uint8_t>> entries;
    const ImageTableEntry* table = GetImageTable();
    for (size_t i = 0; i < kImageTableRows; ++i) {
        const std::string file = Narrow(table[i].fileName);
        if (table[i].schemeFolder) {
            entries.emplace("blue/" + file, Picture(file, table[i].id, false));
            entries.emplace("black/" + file, Picture(file, table[i].id, true));
        } else {
            entries.emplace(file, Picture(file, table[i].id, false));
        }
    }
    const std::span<const SmileImageEntry> smiles = GetSmileImageTable();
    for (size_t k = 0; k < smiles.size(); ++k) {
        // The name "x.png" only selects the PNG encoder, whatever the smile file is called. The
        // marker holds the image id, counted up from kFirstSmileImageId in table order.
        entries.emplace("smiles/" + Narrow(smiles[k].file.c_str()),
                        Picture("x.png", kFirstSmileImageId + static_cast<int>(k), false));
    }
    // Names are matched as stored, with forward slashes and the scheme folder. A name that is not
    // there is passed over without notice.
    for (const std::string& name : leaveOut) {
        entries.erase(name);
    }
    std::vector<Item> items;
    // Bound without const so that the bytes can be moved out of the map, which is dropped
    // afterwards.
    for (auto& [name, bytes] : entries) {
        items.push_back({name, std::move(bytes)});
    }
    return items;
}

// The handler is a plain function with no object behind it, so what it was given is kept here.
// Only the pointers are stored, not copies of the text. SetUp resets both, and null then means
// that no failure was reported.
const char16_t* lastText = nullptr;
const char16_t* lastTitle = nullptr;
void RecordFailure(const char16_t* text, const char16_t* title) {
    lastText = text;
    lastTitle = title;
}

class ResourceStorageTest : public ::testing::Test {
protected:
    // HOME is redirected to the scratch folder before a test builds any path, and the old
    // singleton goes so that no images carry over from another test.
    void SetUp() override {
        ASSERT_FALSE(home_.Path().empty());
        platform::SetConfigOverride("HOME", home_.Path());
        previous_ = SetImageLoadFailureHandler(RecordFailure);
        lastText = lastTitle = nullptr;
        CResourceStrorage::DeleteInstance();
    }
    // The storage is deleted first, while the handler and HOME of this test are still in place.
    void TearDown() override {
        CResourceStrorage::DeleteInstance();
        SetImageLoadFailureHandler(previous_);
        platform::ClearConfigOverride("HOME");
    }
    // Writes a complete skin less the names in leaveOut, replacing an archive of that name, so a
    // test can call it again for another state. The error from making the folders is ignored
    // because Write7z then fails and its result is returned.
    bool MakeSkin(const std::string& archive, const std::vector<std::string>& leaveOut = {}) {
        std::error_code ignored;
        std::filesystem::create_directories(home_.Path("data/graphics"), ignored);
        return Write7z(home_.Path("data/graphics/" + archive), SkinItems(leaveOut));
    }
    std::u16string Home() const { return platform::FromNativePath(home_.Path()) + u"\\"; }

    ScratchFolder home_;
    ImageLoadFailureHandler previous_ = nullptr;
};

TEST_F(ResourceStorageTest, PathTableFollowsScaleAndScheme) {
    const std::vector<ImagePathEntry> vga = BuildImagePathTable(kBlue, 2);
    // 164 images and one closing row with id 0 and an empty path. The row of an id is at id - 1,
    // so vga[6] is image 7.
    ASSERT_EQ(165u, vga.size());
    const std::u16string base = Home() + u"data\\graphics\\vga.7z\\";
    EXPECT_EQ(base + u"blue\\slider.png", vga[0].path);
    EXPECT_EQ(1, vga[0].id);
    EXPECT_FALSE(vga[0].colourKey);
    // No scheme folder here: btn_yes.png is shared by both schemes, so the black table below gives
    // it without one as well.
    EXPECT_EQ(base + u"btn_yes.png", vga[6].path);
    EXPECT_EQ(base + u"blue\\contact_menu_shield.png", vga[52].path);
    EXPECT_TRUE(vga[52].colourKey);
    EXPECT_EQ(base + u"menu_icons\\add contact.png", vga[77].path);
    EXPECT_EQ(132, vga[131].id);
    EXPECT_EQ(base + u"smiles\\angel.png", vga[131].path);
    EXPECT_TRUE(vga[131].colourKey);
    EXPECT_EQ(164, vga[163].id);
    EXPECT_EQ(base + u"smiles\\kut.png", vga[163].path);
    EXPECT_EQ(0, vga[164].id);
    EXPECT_TRUE(vga[164].path.empty());

    const std::vector<ImagePathEntry> qvga = BuildImagePathTable(kBlack, 1);
    EXPECT_EQ(Home() + u"data\\graphics\\qvga.7z\\black\\slider.png", qvga[0].path);
    EXPECT_EQ(Home() + u"data\\graphics\\qvga.7z\\btn_yes.png", qvga[6].path);
}

TEST_F(ResourceStorageTest, LoadsEveryImageAndReloadsInPlaceForTheOtherScheme) {
    ASSERT_TRUE(MakeSkin("vga.7z"));
    CVelotakResourceStrorage storage;
    std::vector<ImagePathEntry> table = BuildImagePathTable(kBlue, 2);
    ASSERT_EQ(0, storage.LoadImages(table.data(), static_cast<int>(table.size())));
    for (int id = 1; id <= 164; ++id) {
        ASSERT_NE(nullptr, storage.GetImage(id)) << id;
        ASSERT_NE(nullptr, storage.GetImage(id)->GetBuffer()) << id;
    }
    // Ids run from 1 to 164; those just outside and negative ones must give null instead of
    // reading past the table.
    EXPECT_EQ(nullptr, storage.GetImage(0));
    EXPECT_EQ(nullptr, storage.GetImage(165));
    EXPECT_EQ(nullptr, storage.GetImage(-1));
    CBmp* slider = storage.GetImage(1);
    // The marker loses its alpha byte before comparing: Marker(1, false) becomes 0x0001C0.
    EXPECT_EQ(Marker(1, false) & 0xFFFFFF, slider->GetPixel(1, 1, false));
    EXPECT_FALSE(slider->HasColourKey());
    EXPECT_TRUE(storage.GetImage(53)->HasColourKey());
    EXPECT_TRUE(storage.GetImage(132)->HasColourKey());
    EXPECT_EQ(8, storage.GetImage(21)->GetWidth());  // fon.jpg
    // Two ids of one file: two bitmaps.
    EXPECT_NE(storage.GetImage(99), storage.GetImage(103));
    // The archive holds the shared file once, so both bitmaps show the same marker although they
    // are separate objects.
    EXPECT_EQ(storage.GetImage(99)->GetPixel(1, 1, false),
              storage.GetImage(103)->GetPixel(1, 1, false));
    // Taken after the loop above has asked for every buffer. Images are decoded at first use, so
    // an earlier reading would be too low.
    const size_t used = storage.GetArena()->GetUsed();
    EXPECT_GT(used, 0u);

    table = BuildImagePathTable(kBlack, 2);
    ASSERT_EQ(0, storage.LoadImages(table.data(), static_cast<int>(table.size())));
    // A reload fills the existing bitmap objects again, so a pointer taken before a change of
    // scheme stays good and shows the new picture.
    EXPECT_EQ(slider, storage.GetImage(1));
    EXPECT_EQ(Marker(1, true) & 0xFFFFFF, slider->GetPixel(1, 1, false));
    EXPECT_EQ(Marker(7, false) & 0xFFFFFF,
              storage.GetImage(7)->GetPixel(1, 1, false));  // common folder
    // Every image has to be decoded again before the arena figures can be compared.
    for (int id = 1; id <= 164; ++id) {
        ASSERT_NE(nullptr, storage.GetImage(id)->GetBuffer()) << id;
    }
    EXPECT_EQ(used, storage.GetArena()->GetUsed());  // the arena was reset, not grown
}

TEST_F(ResourceStorageTest, SingletonLoadAndSmiles) {
    CResourceStrorageFactory factory;
    // LoadImageResources takes only the scheme and gets the scale itself, so the archive must be
    // the one for the scale of this machine.
    ASSERT_TRUE(MakeSkin(GetScale() == 2 ? "vga.7z" : "qvga.7z"));
    CResourceStrorage* storage = CResourceStrorage::GetInstance(&factory);
    ASSERT_NE(nullptr, dynamic_cast<CVelotakResourceStrorage*>(storage));
    // Once the instance exists the factory is no longer needed, and null is accepted.
    EXPECT_EQ(storage, CResourceStrorage::GetInstance(nullptr));
    ASSERT_EQ(0, LoadImageResources(kBlue));
    EXPECT_EQ(nullptr, lastText);
    // Smile ids 400 to 432 map to images 132 to 164, a fixed distance of 268. The ids on either
    // side, 399 and 433, have no image.
    ASSERT_NE(nullptr, GetSmileImage(400));
    EXPECT_EQ(storage->GetImage(132), GetSmileImage(400));
    EXPECT_EQ(storage->GetImage(164), GetSmileImage(432));
    EXPECT_EQ(Marker(164, false) & 0xFFFFFF, GetSmileImage(432)->GetPixel(1, 1, false));
    EXPECT_EQ(nullptr, GetSmileImage(433));
    EXPECT_EQ(nullptr, GetSmileImage(399));
}

TEST_F(ResourceStorageTest, ImageMissingFromTheArchiveIsReadAsALooseFile) {
    // The names left out here come back below as loose files beside the archive, in the same
    // subfolders. Their markers carry 77 and 78 instead of the ids 7 and 1, so the pixel proves
    // which copy was read.
    ASSERT_TRUE(MakeSkin("qvga.7z", {"btn_yes.png", "blue/slider.png"}));
    ASSERT_TRUE(home_.Put("data/graphics/btn_yes.png", Picture("btn_yes.png", 77, false)));
    ASSERT_TRUE(home_.Put("data/graphics/blue/slider.png", Picture("slider.png", 78, false)));
    CVelotakResourceStrorage storage;
    const std::vector<ImagePathEntry> table = BuildImagePathTable(kBlue, 1);
    ASSERT_EQ(0, storage.LoadImages(table.data(), static_cast<int>(table.size())));
    EXPECT_EQ(Marker(77, false) & 0xFFFFFF, storage.GetImage(7)->GetPixel(1, 1, false));
    EXPECT_EQ(Marker(78, false) & 0xFFFFFF, storage.GetImage(1)->GetPixel(1, 1, false));
}

TEST_F(ResourceStorageTest, MissingImageStopsTheLoadAndReachesTheFailureHandler) {
    ASSERT_TRUE(MakeSkin(GetScale() == 2 ? "vga.7z" : "qvga.7z",
                         {"blue/menu_map_active.png"}));  // image 40
    CResourceStrorageFactory factory;
    CResourceStrorage* storage = CResourceStrorage::GetInstance(&factory);
    // The missing file is noticed during the load, although pictures are decoded only at first
    // use.
    EXPECT_EQ(1, LoadImageResources(kBlue));
    ASSERT_NE(nullptr, lastText);
    EXPECT_EQ(
        std::u16string(u"Файлы программы были повреждены. Пожалуйста переустановите программу."),
        lastText);
    EXPECT_EQ(std::u16string(u"Фатальная ошибка"), lastTitle);
    // The load goes in table order: image 39, before the gap, stays usable, and 41, after it, was
    // not reached.
    EXPECT_NE(nullptr, storage->GetImage(39)->GetBuffer());
    EXPECT_EQ(nullptr, storage->GetImage(41));
}

// With neither an archive nor loose files the first row already fails, so image 2 does not exist
// either.
TEST_F(ResourceStorageTest, NoArchiveAtAllFailsAtTheFirstImage) {
    CResourceStrorageFactory factory;
    CResourceStrorage::GetInstance(&factory);
    EXPECT_EQ(1, LoadImageResources(kBlack));
    EXPECT_NE(nullptr, lastTitle);
    EXPECT_EQ(nullptr, CResourceStrorage::GetInstance(nullptr)->GetImage(2));
}

// The look before the first frame: only an archive that is there and sound
// lets the loading wait, and the look itself loads nothing.
TEST_F(ResourceStorageTest, SkinLooksLoadableOnlyWithASoundArchive) {
    const std::string archive = GetScale() == 2 ? "vga.7z" : "qvga.7z";
    CResourceStrorageFactory factory;
    CResourceStrorage* storage = CResourceStrorage::GetInstance(&factory);
    EXPECT_FALSE(SkinLooksLoadable(kBlue));  // no archive at all

    // Six bytes that begin like an archive: a file that merely exists under the right name must
    // not pass.
    ASSERT_TRUE(home_.Put("data/graphics/" + archive, {'7', 'z', '?', ' ', 'n', 'o'}));
    EXPECT_FALSE(SkinLooksLoadable(kBlue));

    ASSERT_TRUE(MakeSkin(archive));
    const std::vector<uint8_t> whole = ReadBytes(home_.Path("data/graphics/" + archive));
    // Makes sure that the cut of 40 bytes and the flip at offset 14 below both fall inside the
    // file.
    ASSERT_GT(whole.size(), 40u);
    ASSERT_TRUE(home_.Put("data/graphics/" + archive,
                          std::vector<uint8_t>(whole.begin(), whole.end() - 40)));
    EXPECT_FALSE(SkinLooksLoadable(kBlue));                   // cut short
    // A single flipped bit leaves the length unchanged, so checking the size of the file would not
    // reveal it. Each round starts from a fresh copy of the whole archive, so the two damages are
    // tested apart.
    for (const size_t at : {size_t{14}, whole.size() - 1}) {  // the start header, the header
        std::vector<uint8_t> flipped = whole;
        flipped[at] ^= 0x01;
        ASSERT_TRUE(home_.Put("data/graphics/" + archive, flipped));
        EXPECT_FALSE(SkinLooksLoadable(kBlue)) << at;
    }

    // The undamaged bytes pass again, which ties the refusals above to the damage. One archive
    // serves both schemes, as it holds both folders.
    ASSERT_TRUE(home_.Put("data/graphics/" + archive, whole));
    EXPECT_TRUE(SkinLooksLoadable(kBlue));
    EXPECT_TRUE(SkinLooksLoadable(kBlack));
    // The look has created no bitmap and has not called the failure handler, even after the
    // refusals above.
    EXPECT_EQ(nullptr, storage->GetImage(1));
    EXPECT_EQ(nullptr, lastText);

    // A sound archive that lacks an image passes the look; the loading
    // after it still fails as before.
    ASSERT_TRUE(MakeSkin(archive, {"blue/menu_map_active.png"}));
    EXPECT_TRUE(SkinLooksLoadable(kBlue));
    EXPECT_EQ(1, LoadImageResources(kBlue));
    EXPECT_NE(nullptr, lastText);
}

// Both archives are made, so the one for the current scale is there and sound; the base class
// still answers false, which leaves the loading itself to tell.
TEST_F(ResourceStorageTest, PlainStorageOnlyTellsByLoading) {
    ASSERT_TRUE(MakeSkin("qvga.7z"));
    ASSERT_TRUE(MakeSkin("vga.7z"));
    CResourceStrorage storage;
    const std::vector<ImagePathEntry> table = BuildImagePathTable(kBlue, GetScale());
    EXPECT_FALSE(storage.LooksLoadable(table.data(), static_cast<int>(table.size())));
}

TEST_F(ResourceStorageTest, PlainStorageReadsEveryRowFromItsFile) {
    ASSERT_TRUE(home_.Put("a.png", Picture("a.png", 1, false)));
    ASSERT_TRUE(home_.Put("b.png", Picture("b.png", 2, true)));
    CResourceStrorage storage;
    // The empty last row closes the table and is counted in the 3 passed to LoadImages, as with
    // the tables from BuildImagePathTable.
    const std::vector<ImagePathEntry> table = {
        {1, Home() + u"a.png", false}, {2, Home() + u"b.png", true}, {}};
    ASSERT_EQ(0, storage.LoadImages(table.data(), 3));
    EXPECT_EQ(Marker(2, true) & 0xFFFFFF, storage.GetImage(2)->GetPixel(1, 1, false));
    EXPECT_TRUE(storage.GetImage(2)->HasColourKey());
    // The first row is good and c.png was not written, so the failure has to come from the second
    // row.
    const std::vector<ImagePathEntry> broken = {
        {1, Home() + u"a.png", false}, {2, Home() + u"c.png", false}, {}};
    EXPECT_NE(0, storage.LoadImages(broken.data(), 3));
}

}  // namespace
