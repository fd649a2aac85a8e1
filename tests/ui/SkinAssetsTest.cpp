// Checks the generated skin archives, splash pictures and sounds: every image
// of the skin table in both archives and both schemes, at the sizes the
// manifest gives, the colour-key rule, and sounds SDL can load.
#include <archive.h>
#include <archive_entry.h>
#include <jpeglib.h>
#include <png.h>
#include <SDL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <csetjmp>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The manifest is parsed into rows, the two 7z archives are unpacked into maps from entry name to
// bytes, and each row's image is looked up by the name EntryName builds, decoded and compared with
// the row. PNG entries are decoded to RGBA pixels, JPEG ones only as far as the header. The
// parameterized suite loads manifest and archives once into static members, and its parameter, 1
// or 2, picks both the archive and the size columns. Splash pictures and sounds are read straight
// from files under the data directory.
const std::string kData = VELOTAK_DATA_DIR;

// The sizes are indexed by the scale itself, 1 or 2, so element 0 of w and h stays zero and is not
// used.
struct ManifestRow {
    int id = 0;
    std::string folder;  // scheme, common or smiles
    bool keyed = false;
    int w[3] = {};
    int h[3] = {};
    std::string path;
};

// A manifest that cannot be opened gives no rows instead of an error; the row count in
// MatchesTheImageTable then fails.
std::vector<ManifestRow> ReadManifest() {
    std::vector<ManifestRow> rows;
    std::ifstream in(VELOTAK_SKIN_MANIFEST);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream s(line);
        ManifestRow r;
        int key = 0;
        // A line such as "5 scheme 0 20 10 40 20 a b.png" gives 20 x 10 at scale 1 and 40 x 20 at
        // scale 2.
        s >> r.id >> r.folder >> key >> r.w[1] >> r.h[1] >> r.w[2] >> r.h[2];
        // The path is the whole rest of the line, because names like "menu_icons/add contact.png"
        // hold spaces. std::ws drops the separator, which getline would otherwise keep as the
        // first character.
        std::getline(s >> std::ws, r.path);
        r.keyed = key != 0;
        rows.push_back(r);
    }
    return rows;
}

using Archive = std::map<std::string, std::vector<unsigned char>>;

// An archive that does not open, or an entry that yields fewer bytes than its header states, gives
// an empty map. The loop ends at the first header that is not ARCHIVE_OK, be it the end or an
// error, and keeps the entries read up to there.
Archive ReadArchive(const std::string& file) {
    Archive out;
    std::unique_ptr<archive, decltype(&archive_read_free)> a(archive_read_new(), archive_read_free);
    archive_read_support_format_7zip(a.get());
    if (archive_read_open_filename(a.get(), file.c_str(), 1 << 16) != ARCHIVE_OK)
        return out;
    archive_entry* e = nullptr;
    while (archive_read_next_header(a.get(), &e) == ARCHIVE_OK) {
        if (archive_entry_filetype(e) != AE_IFREG)
            continue;
        std::vector<unsigned char> bytes(static_cast<size_t>(archive_entry_size(e)));
        la_ssize_t got = archive_read_data(a.get(), bytes.data(), bytes.size());
        if (got != static_cast<la_ssize_t>(bytes.size()))
            return {};
        // The entry object belongs to the reader and is reused for the next header, so the name is
        // copied into the key now.
        out[archive_entry_pathname(e)] = std::move(bytes);
    }
    return out;
}

// JpegSize leaves rgba empty, so At may be used only after DecodePng has succeeded, and with
// coordinates inside the picture.
struct Picture {
    int width = 0;
    int height = 0;
    int bitDepth = 0;
    int colourType = -1;  // PNG colour type; -1 for JPEG
    std::vector<unsigned char> rgba;
    const unsigned char* At(int x, int y) const {
        // Rows are packed without padding: in a picture 10 wide, pixel (3, 2) starts at byte (2 *
        // 10 + 3) * 4 = 92.
        return &rgba[(static_cast<size_t>(y) * width + x) * 4];
    }
};

bool DecodePng(const std::vector<unsigned char>& bytes, Picture& pic) {
    // 33 bytes are the 8-byte signature and the whole IHDR chunk: length 4, type 4, data 13, CRC
    // 4. The data starts at 16 with width and height, which puts the bit depth at 24 and the
    // colour type at 25.
    if (bytes.size() < 33)
        return false;
    // Both are taken from the raw header because the read below converts any PNG to 8-bit RGBA and
    // no longer shows how it was stored.
    pic.bitDepth = bytes[24];
    pic.colourType = bytes[25];
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size()))
        return false;
    // The format must be set before PNG_IMAGE_SIZE, which works out the buffer size from it.
    img.format = PNG_FORMAT_RGBA;
    pic.width = static_cast<int>(img.width);
    pic.height = static_cast<int>(img.height);
    pic.rgba.resize(PNG_IMAGE_SIZE(img));
    bool ok = png_image_finish_read(&img, nullptr, pic.rgba.data(), 0, nullptr) != 0;
    png_image_free(&img);
    return ok;
}

// mgr has to stay the first member: libjpeg hands back only a pointer to it, and OnJpegError casts
// that to the whole struct to reach jump.
struct JpegFailure {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// An error_exit handler must not return to libjpeg, so this jumps back into JpegSize, which must
// still be running.
void OnJpegError(j_common_ptr c) {
    longjmp(reinterpret_cast<JpegFailure*>(c->err)->jump, 1);
}

// Only the header: the tests need the size and that libjpeg accepts it.
bool JpegSize(const std::vector<unsigned char>& bytes, Picture& pic) {
    jpeg_decompress_struct d{};
    JpegFailure err{};
    d.err = jpeg_std_error(&err.mgr);
    // This comes after jpeg_std_error, which fills in every handler, including an error_exit that
    // ends the process.
    err.mgr.error_exit = OnJpegError;
    // The jump target is set before the first call that can fail, jpeg_create_decompress included.
    // d starts zeroed, so destroying it is valid even if its creation failed.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
    bool ok = jpeg_read_header(&d, TRUE) == JPEG_HEADER_OK;
    pic.width = static_cast<int>(d.image_width);
    pic.height = static_cast<int>(d.image_height);
    pic.colourType = -1;
    jpeg_destroy_decompress(&d);
    return ok;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    // The length is tested first, since the unsigned subtraction would wrap for a string shorter
    // than the tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The choice goes by the name alone and is case-sensitive: whatever does not end in ".jpg" is read
// as PNG.
bool Decode(const std::string& name, const std::vector<unsigned char>& bytes, Picture& pic) {
    return EndsWith(name, ".jpg") ? JpegSize(bytes, pic) : DecodePng(bytes, pic);
}

// A missing file gives an empty vector, which the callers turn into a failure through the JPEG
// decoder or the length check.
std::vector<unsigned char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The archive names an image by its folder: the scheme's for scheme images.
std::string EntryName(const ManifestRow& r, const std::string& scheme) {
    return r.folder == "scheme" ? scheme + "/" + r.path : r.path;
}

// Both archives are unpacked before the suite's first test and shared by its tests at both scales,
// so a test must only read them. The static pointers are valid only between suite setup and
// teardown.
class SkinArchiveTest : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() {
        manifest_ = new std::vector<ManifestRow>(ReadManifest());
        archives_ = new std::map<int, Archive>{{1, ReadArchive(kData + "/graphics/qvga.7z")},
                                               {2, ReadArchive(kData + "/graphics/vga.7z")}};
    }
    static void TearDownTestSuite() {
        delete manifest_;
        delete archives_;
    }
    const Archive& archive() const { return archives_->at(GetParam()); }
    static std::vector<ManifestRow>* manifest_;
    static std::map<int, Archive>* archives_;
};

std::vector<ManifestRow>* SkinArchiveTest::manifest_ = nullptr;
std::map<int, Archive>* SkinArchiveTest::archives_ = nullptr;

// The manifest must be the image table itself: ids in order, the folders and
// colour-key flags of each range, the names the program asks for.
TEST(SkinManifestTest, MatchesTheImageTable) {
    auto rows = ReadManifest();
    ASSERT_EQ(rows.size(), 164u);
    auto in = [](int id, int lo, int hi) { return id >= lo && id <= hi; };
    for (size_t i = 0; i < rows.size(); ++i) {
        const ManifestRow& r = rows[i];
        SCOPED_TRACE(r.path);
        // Ids start at 1, so rows[i] holds id i + 1; the indices below are one less than the id
        // they check.
        EXPECT_EQ(r.id, static_cast<int>(i) + 1);
        bool scheme = in(r.id, 1, 6) || in(r.id, 10, 25) || in(r.id, 27, 50) || r.id == 53;
        // The last range takes in the smiles, so each of them is keyed. Id 53 is the one image
        // that is both keyed and kept per scheme.
        bool keyed = r.id == 53 || r.id == 26 || r.id == 51 || r.id == 52 || r.id == 58 ||
                     r.id == 61 || r.id == 62 || in(r.id, 64, 164);
        EXPECT_EQ(r.folder, r.id >= 132 ? "smiles" : (scheme ? "scheme" : "common"));
        EXPECT_EQ(r.keyed, keyed);
        EXPECT_GT(r.w[1], 0);
        EXPECT_GT(r.h[1], 0);
    }
    EXPECT_EQ(rows[0].path, "slider.png");
    EXPECT_EQ(rows[20].path, "fon.jpg");
    EXPECT_EQ(rows[77].path, "menu_icons/add contact.png");
    // Ids 103 and 99 share one picture, so paths are not unique in the table.
    EXPECT_EQ(rows[102].path, rows[98].path);
    EXPECT_EQ(rows[110].path, "menu_icons/statuses/icq_na.png");
    EXPECT_EQ(rows[130].path, "prot_icq_connecting.png");
    EXPECT_EQ(rows[131].path, "smiles/angel.png");
    EXPECT_EQ(rows[163].path, "smiles/kut.png");
}

// One keyboard picture serves every keyboard button: it fits the smallest,
// the connection options' 15 x 15 toggle, at both scales.
TEST(SkinManifestTest, TheKeyboardPictureFitsTheSmallestKeyboardButton) {
    const std::vector<ManifestRow> rows = ReadManifest();
    const ManifestRow& keyboard = rows.at(25);
    ASSERT_EQ(keyboard.path, "btn_keyboard.png");
    for (int scale : {1, 2}) {
        EXPECT_LE(keyboard.w[scale], 15 * scale);
        EXPECT_LE(keyboard.h[scale], 15 * scale);
    }
}

// Common and smile rows give the same name for both schemes and are checked twice; scheme rows
// stand for two separate entries.
TEST_P(SkinArchiveTest, EveryImageIsThereAtItsSizeInBothSchemes) {
    ASSERT_FALSE(archive().empty()) << "archive missing or unreadable";
    int scale = GetParam();
    for (const ManifestRow& r : *manifest_) {
        for (const std::string scheme : {"blue", "black"}) {
            std::string name = EntryName(r, scheme);
            SCOPED_TRACE(name);
            auto it = archive().find(name);
            ASSERT_NE(it, archive().end());
            Picture pic;
            ASSERT_TRUE(Decode(name, it->second, pic));
            EXPECT_EQ(pic.width, r.w[scale]);
            EXPECT_EQ(pic.height, r.h[scale]);
            // JPEG pictures carry -1 here and skip the PNG checks.
            if (pic.colourType >= 0) {
                // The loader keeps only 8-bit RGB and RGBA as they are meant.
                EXPECT_EQ(pic.bitDepth, 8);
                EXPECT_TRUE(pic.colourType == PNG_COLOR_TYPE_RGB ||
                            pic.colourType == PNG_COLOR_TYPE_RGBA);
            }
        }
    }
}

// The converse of the lookup test: an entry no row names fails here. The set absorbs names that
// come up more than once.
TEST_P(SkinArchiveTest, ArchiveHoldsNothingButTheTable) {
    std::set<std::string> expected;
    for (const ManifestRow& r : *manifest_)
        for (const std::string scheme : {"blue", "black"}) expected.insert(EntryName(r, scheme));
    for (const auto& [name, bytes] : archive()) EXPECT_TRUE(expected.count(name)) << name;
}

TEST_P(SkinArchiveTest, SchemesShareEverySize) {
    for (const ManifestRow& r : *manifest_) {
        if (r.folder != "scheme")
            continue;
        SCOPED_TRACE(r.path);
        Picture blue, black;
        ASSERT_TRUE(archive().count("blue/" + r.path) && archive().count("black/" + r.path));
        // The path without its scheme folder is enough here, as Decode looks only at the ending.
        ASSERT_TRUE(Decode(r.path, archive().at("blue/" + r.path), blue));
        ASSERT_TRUE(Decode(r.path, archive().at("black/" + r.path), black));
        EXPECT_EQ(blue.width, black.width);
        EXPECT_EQ(blue.height, black.height);
    }
}

// A keyed image is drawn with its top-left colour left out. That colour must
// mark only the background: no alpha that the keyed blit would ignore, some
// drawn pixels, and no fringe of pixels blended towards the key colour.
TEST_P(SkinArchiveTest, KeyedImagesKeepTheKeyPixelRule) {
    for (const ManifestRow& r : *manifest_) {
        if (!r.keyed)
            continue;
        for (const std::string scheme : {"blue", "black"}) {
            std::string name = EntryName(r, scheme);
            SCOPED_TRACE(name);
            Picture pic;
            ASSERT_TRUE(archive().count(name));
            // DecodePng is called directly because the rule needs pixels; a keyed image stored as
            // JPEG fails here.
            ASSERT_TRUE(DecodePng(archive().at(name), pic));
            EXPECT_EQ(pic.colourType, PNG_COLOR_TYPE_RGB);
            const unsigned char* key = pic.At(0, 0);
            int keyPixels = 0, fringe = 0;
            for (int y = 0; y < pic.height; ++y)
                for (int x = 0; x < pic.width; ++x) {
                    const unsigned char* p = pic.At(x, y);
                    // The distance sums the three colour channels, without alpha. Against a key of
                    // 255,0,255 a pixel of 230,20,240 gives 25 + 20 + 15 = 60, under 96, and
                    // counts as fringe.
                    int d =
                        std::abs(p[0] - key[0]) + std::abs(p[1] - key[1]) + std::abs(p[2] - key[2]);
                    // A drawing blended against the key leaves pixels of the key's hue.
                    bool keyHue = std::min(p[0], p[2]) >= 150 && p[1] + 40 < std::min(p[0], p[2]);
                    // The exact match is tested first because the key itself also has the key's
                    // hue. A pixel of 200,90,180 is 220 away, but 90 + 40 is below 180, so its hue
                    // makes it fringe; white fails the hue test and counts as drawing.
                    if (d == 0)
                        ++keyPixels;
                    else if (d < 96 || keyHue)
                        ++fringe;
                }
            EXPECT_GT(keyPixels, 0);
            EXPECT_LT(keyPixels, pic.width * pic.height) << "nothing drawn";
            EXPECT_EQ(key[0], 255);  // the skin keys on magenta, which no drawing uses
            EXPECT_EQ(key[1], 0);
            EXPECT_EQ(key[2], 255);
            EXPECT_EQ(fringe, 0) << "pixels blended towards the key colour";
        }
    }
}

// The values are the keys of archives_; at() would throw for one that is not there.
INSTANTIATE_TEST_SUITE_P(BothScales, SkinArchiveTest, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "Qvga" : "Vga"; });

TEST(SplashPictureTest, FullScreenForEachScreenAndScheme) {
    struct Case {
        const char* screen;
        int w, h;
    };
    for (Case c : {Case{"QVGA", 240, 320}, Case{"VGA", 480, 640}})
        for (const char* scheme : {"blue", "black"}) {
            std::string path = kData + "/graphics/" + c.screen + "/" + scheme + "/splash.jpg";
            SCOPED_TRACE(path);
            Picture pic;
            ASSERT_TRUE(JpegSize(ReadFile(path), pic));
            EXPECT_EQ(pic.width, c.w);
            EXPECT_EQ(pic.height, c.h);
        }
}

// The caller makes sure that at + 3 is inside the buffer. The top byte is widened to unsigned
// first, since 128 or more shifted by 24 does not fit a signed int.
uint32_t Le32(const std::vector<unsigned char>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Loudest sample of a 16-bit PCM buffer.
int Peak(const Uint8* data, Uint32 len) {
    int peak = 0;
    // The bound leaves out an odd byte at the end.
    for (Uint32 i = 0; i + 1 < len; i += 2) {
        // The cast restores the sign: bytes 00 80 make 32768, which becomes -32768. Held in an
        // int, its absolute value still fits.
        int s = static_cast<int16_t>(data[i] | (data[i + 1] << 8));
        peak = std::max(peak, std::abs(s));
    }
    return peak;
}

TEST(SoundFileTest, EverySoundIsPcmWaveThatSdlLoads) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::map<std::string, std::vector<int>> peaks;
    std::set<Uint32> lengths;
    for (const char* kind : {"message_recv_", "message_send_", "ring_"}) {
        for (int volume = 1; volume <= 3; ++volume) {
            std::string path = kData + "/sounds/" + kind + std::to_string(volume) + ".wav";
            SCOPED_TRACE(path);
            auto bytes = ReadFile(path);
            // 44 bytes are the plain PCM header, 12 for RIFF, 24 for the format chunk and 8 for
            // the data chunk's head, and keep the fixed offsets below in range.
            ASSERT_GE(bytes.size(), 44u);
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
            EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "WAVE");
            EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "fmt ");
            EXPECT_EQ(bytes[20] | (bytes[21] << 8), 1) << "not PCM";
            // The RIFF size counts what follows it, so a file of 1000 bytes must state 992.
            EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8);

            SDL_AudioSpec spec{};
            Uint8* data = nullptr;
            Uint32 len = 0;
            ASSERT_NE(SDL_LoadWAV(path.c_str(), &spec, &data, &len), nullptr) << SDL_GetError();
            std::unique_ptr<Uint8, decltype(&SDL_FreeWAV)> hold(data, SDL_FreeWAV);
            // Peak and the length in seconds both rely on 16-bit little-endian samples.
            EXPECT_EQ(spec.format, AUDIO_S16LSB);
            // Two bytes per sample: 22050 bytes of mono at 22050 Hz last half a second.
            double seconds = static_cast<double>(len) / (spec.freq * spec.channels * 2);
            EXPECT_GT(seconds, 0.1);
            EXPECT_LT(seconds, 1.5) << "notification sounds stay short";
            // The inner loop runs upwards, so p[0] to p[2] below are volumes 1 to 3.
            peaks[kind].push_back(Peak(data, len));
            if (volume == 1)
                lengths.insert(len);
        }
    }
    EXPECT_EQ(lengths.size(), 3u) << "the three kinds must differ";
    for (const auto& [kind, p] : peaks) {
        SCOPED_TRACE(kind);
        ASSERT_EQ(p.size(), 3u);
        // Each step is audible: at least 3 dB louder than the one below.
        EXPECT_GT(p[1], p[0] * 1.4);
        // Peaks of 5000, 8000 and 12000 would pass: the limits are 7000 and 11200.
        EXPECT_GT(p[2], p[1] * 1.4);
    }
}

}  // namespace
