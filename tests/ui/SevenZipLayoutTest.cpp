// Archives whose size fields cannot be true are refused before libarchive
// reads them (it would size its tables from those fields). The archives are
// written byte by byte here: one stored file "a.png" holding "hello".
#include "ui/SevenZipLayout.h"

#include <gtest/gtest.h>
#include <lzma.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/Sanitizers.h"
#include "ui/C7zArchive.h"

#if defined(VELOTAK_ADDRESS_SANITIZER)
// The sanitizer's own hook for every allocation (its header does not come
// with every compiler).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocation)(const volatile void*,
                                                                              size_t),
                                                         void (*onRelease)(const volatile void*));
#define VELOTAK_WATCH_ALLOCATIONS 1
#endif

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Crc32(const Bytes& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutLe(Bytes& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The 7z variable-length number.
Bytes Num(uint64_t v) {
    int n = 0;
    while (n < 8 && v >= (uint64_t{1} << (7 * (n + 1)))) ++n;
    Bytes out;
    if (n == 0)
        return {static_cast<uint8_t>(v)};
    if (n == 8) {
        out.push_back(0xFF);
        PutLe(out, v, 8);
        return out;
    }
    const uint8_t high = static_cast<uint8_t>(v >> (8 * n));
    out.push_back(static_cast<uint8_t>((0xFF00 >> n) & 0xFF) | high);
    PutLe(out, v, n);
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct Fields {
    uint64_t packSize = 5;
    uint64_t unpackSize = 5;
    uint64_t folders = 1;
    uint64_t packStreams = 1;
    uint64_t files = 1;
};

const Bytes kData = {'h', 'e', 'l', 'l', 'o'};

// Pack info, one stored folder and the sub-streams, as a header holds them.
Bytes StreamsInfo(uint64_t packPos, const Fields& f) {
    return Cat({{0x06},
                Num(packPos),
                Num(f.packStreams),
                {0x09},
                Num(f.packSize),
                {0x00},
                {0x07, 0x0B},
                Num(f.folders),
                {0x00},
                Num(1),
                {0x01, 0x00},
                {0x0C},
                Num(f.unpackSize),
                {0x00},
                {0x08, 0x00},
                {0x00}});
}

Bytes PlainHeader(const Fields& f) {
    const Bytes name = {'a', 0, '.', 0, 'p', 0, 'n', 0, 'g', 0, 0, 0};
    return Cat({{0x01, 0x04},
                StreamsInfo(0, f),
                {0x05},
                Num(f.files),
                {0x11},
                Num(name.size() + 1),
                {0x00},
                name,
                {0x00, 0x00}});
}

// A packed header (stored, so its bytes follow the data) with its own size.
Bytes PackedHeader(uint64_t headerUnpackSize) {
    Fields f;
    f.packSize = PlainHeader({}).size();
    f.unpackSize = headerUnpackSize;
    return Cat({{0x17}, StreamsInfo(kData.size(), f)});
}

Bytes Archive(const Bytes& packed, const Bytes& header, uint64_t offset, uint64_t size) {
    Bytes tail;
    PutLe(tail, offset, 8);
    PutLe(tail, size, 8);
    PutLe(tail, Crc32(header), 4);
    Bytes out = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0x00, 0x04};
    PutLe(out, Crc32(tail), 4);
    return Cat({out, tail, packed, header});
}

Bytes Archive(const Bytes& packed, const Bytes& header) {
    return Archive(packed, header, packed.size(), header.size());
}

Bytes WithFields(const Fields& f) {
    return Archive(kData, PlainHeader(f));
}

struct Case {
    const char* name;
    Bytes bytes;
};

// A header that starts with archive properties (one, of type 0x01 with one
// byte of data), as the format allows; 7-Zip writes none.
Bytes WithArchiveProperties() {
    Bytes header = PlainHeader({});
    const Bytes properties = {0x02, 0x01, 0x01, 0x00, 0x00};
    header.insert(header.begin() + 1, properties.begin(), properties.end());
    return Archive(kData, header);
}

// An archive the fuzzer made: libarchive reads each archive property's type
// and size but not its bytes, so it takes those bytes for more of the header,
// and here for a count that has it ask for 7 GB.
const Bytes kPropertiesReadAsHeader = {
    0x37, 0x7a, 0xbc, 0xaf, 0x27, 0x1c, 0x00, 0x04, 0x93, 0x80, 0x32, 0x08, 0x05, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2b, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x84, 0x3f, 0xa9, 0x01, 0x00, 0x00, 0x61, 0x30, 0x00, 0x01, 0x02, 0xbd, 0x00, 0x01,
    0x09, 0x05, 0x00, 0x07, 0x0b, 0x01, 0x00, 0x01, 0xf9, 0xff, 0xf3, 0x07, 0x06, 0x88,
    0x01, 0x26, 0x00, 0x05, 0xe5, 0x00, 0x00, 0x00, 0x55, 0x31, 0x36, 0x42, 0x45, 0xe3,
    0xe3, 0xe3, 0xe3, 0xe3, 0xe3, 0x1d, 0x1c, 0x1c, 0x1c, 0x02, 0x00};

// The archive passes the check and opens with "a.png" holding "hello".
void ExpectItOpensWithTheFile(const Case& c) {
    EXPECT_TRUE(SevenZipLayoutFits(c.bytes.data(), c.bytes.size(), C7zArchive::kMaxUnpackedBytes))
        << c.name;
    C7zArchive archive;
    EXPECT_EQ(1, archive.OpenBytes(c.bytes.data(), c.bytes.size())) << c.name;
    const ArchiveEntry* entry = archive.FindEntry("a.png");
    ASSERT_NE(entry, nullptr) << c.name;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry->data.get()), entry->size), "hello");
}

}  // namespace

TEST(SevenZipLayout, StoredArchivesWithTrueFieldsOpen) {
    const Bytes packedHeader = Cat({kData, PlainHeader({})});
    const Case cases[] = {
        {"plain header", WithFields({})},
        {"packed header", Archive(packedHeader, PackedHeader(PlainHeader({}).size()))},
    };
    for (const Case& c : cases) {
        ExpectItOpensWithTheFile(c);
    }
}

// Each of these made libarchive ask for gigabytes (or would have it read
// outside the archive); they are refused at once.
TEST(SevenZipLayout, FieldsBeyondTheFileOrTheBudgetAreRefused) {
    const Bytes header = PlainHeader({});
    Fields hugeUnpack, manyFiles, manyFolders, manyPackStreams, packPastHeader;
    hugeUnpack.unpackSize = 0x500000000;  // 20 GiB
    manyFiles.files = 100000000;
    manyFolders.folders = 100000000;
    manyPackStreams.packStreams = 100000000;
    packPastHeader.packSize = 1000;
    const Bytes packedHeader = Cat({kData, header});
    Bytes signatureOnly = WithFields({});
    signatureOnly.resize(20);
    const Case cases[] = {
        {"next-header size of 20 GiB", Archive(kData, header, kData.size(), 0x500000022)},
        {"next-header size past the end", Archive(kData, header, kData.size(), header.size() + 1)},
        {"next-header offset past the end", Archive(kData, header, 0x7FFFFFFF, header.size())},
        {"unpacked size of 20 GiB", WithFields(hugeUnpack)},
        {"a hundred million files", WithFields(manyFiles)},
        {"a hundred million folders", WithFields(manyFolders)},
        {"a hundred million packed streams", WithFields(manyPackStreams)},
        {"packed stream running into the header", WithFields(packPastHeader)},
        {"packed header of 22 GiB", Archive(packedHeader, PackedHeader(0x580000000))},
        {"cut inside the start header", signatureOnly},
        {"self-extractor in front", Cat({{'M', 'Z'}, WithFields({})})},
        // libarchive and the format disagree on where the properties end.
        {"archive properties", WithArchiveProperties()},
        {"archive properties read as header", kPropertiesReadAsHeader},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(
            SevenZipLayoutFits(c.bytes.data(), c.bytes.size(), C7zArchive::kMaxUnpackedBytes))
            << c.name;
        const auto started = std::chrono::steady_clock::now();
        C7zArchive archive;
        EXPECT_EQ(0, archive.OpenBytes(c.bytes.data(), c.bytes.size())) << c.name;
        EXPECT_EQ(0u, archive.GetEntryCount()) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << c.name;
    }
}

TEST(SevenZipLayout, BudgetIsTheLimitForDeclaredSizes) {
    Fields atBudget;
    atBudget.unpackSize = 1000;
    const Bytes bytes = WithFields(atBudget);
    EXPECT_TRUE(SevenZipLayoutFits(bytes.data(), bytes.size(), 1000));
    EXPECT_FALSE(SevenZipLayoutFits(bytes.data(), bytes.size(), 999));
}

namespace {

// A packed header's stream: the header's bytes through raw LZMA or LZMA2,
// and the folder that describes it.
struct PackedStream {
    Bytes bytes;
    Bytes folder;  // number of coders, the coder, its properties
};

PackedStream Lzma(const Bytes& plain, bool lzma2) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 1);
    options.dict_size = 1 << 16;
    lzma_filter filters[2] = {{lzma2 ? LZMA_FILTER_LZMA2 : LZMA_FILTER_LZMA1, &options},
                              {LZMA_VLI_UNKNOWN, nullptr}};
    PackedStream packed;
    packed.bytes.resize(plain.size() + 1024);
    size_t written = 0;
    EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr, plain.data(), plain.size(),
                                     packed.bytes.data(), &written, packed.bytes.size()),
              LZMA_OK);
    packed.bytes.resize(written);
    uint32_t size = 0;
    lzma_properties_size(&size, &filters[0]);
    Bytes properties(size);
    lzma_properties_encode(&filters[0], properties.data());
    const Bytes method = lzma2 ? Bytes{0x21} : Bytes{0x03, 0x01, 0x01};
    packed.folder = Cat({Num(1),
                         {static_cast<uint8_t>(0x20 | method.size())},
                         method,
                         Num(properties.size()),
                         properties});
    return packed;
}

// An archive of the stored "hello" whose header is packed as given and says
// it unpacks to unpackSize bytes.
Bytes WithPackedHeader(const PackedStream& header, uint64_t unpackSize) {
    const Bytes encoded = Cat({{0x17, 0x06},
                               Num(kData.size()),
                               Num(1),
                               {0x09},
                               Num(header.bytes.size()),
                               {0x00},
                               {0x07, 0x0B},
                               Num(1),
                               {0x00},
                               header.folder,
                               {0x0C},
                               Num(unpackSize),
                               {0x00},
                               {0x00}});
    return Archive(Cat({kData, header.bytes}), encoded);
}

Bytes WithPackedHeader(const PackedStream& header) {
    return WithPackedHeader(header, PlainHeader({}).size());
}

#if defined(VELOTAK_WATCH_ALLOCATIONS)
// The largest single allocation made while watching.
std::atomic<bool> g_watching{false};
std::atomic<size_t> g_largest{0};

void OnAllocation(const volatile void*, size_t size) {
    if (!g_watching) {
        return;
    }
    size_t largest = g_largest;
    while (size > largest && !g_largest.compare_exchange_weak(largest, size)) {
    }
}
void OnRelease(const volatile void*) {}
#endif

}  // namespace

TEST(SevenZipLayout, LzmaPackedHeadersAreUnpackedAndChecked) {
    const PackedStream lzma = Lzma(PlainHeader({}), false);
    const Case fit[] = {
        {"LZMA", WithPackedHeader(lzma)},
        {"LZMA2", WithPackedHeader(Lzma(PlainHeader({}), true))},
    };
    for (const Case& c : fit) {
        ExpectItOpensWithTheFile(c);
    }

    Fields manyFiles;
    manyFiles.files = 99999999;
    PackedStream damaged = lzma;
    damaged.bytes.resize(damaged.bytes.size() / 2);
    PackedStream otherMethod = lzma;
    otherMethod.folder = Cat({Num(1), {0x23, 0x03, 0x04, 0x01}, Num(5), {6, 0, 0, 0, 1}});  // PPMd
    const Case refused[] = {
        {"LZMA-packed header of a hundred million files",
         WithPackedHeader(Lzma(PlainHeader(manyFiles), false))},
        {"LZMA2-packed header of a hundred million files",
         WithPackedHeader(Lzma(PlainHeader(manyFiles), true))},
        {"packed header cut short", WithPackedHeader(damaged)},
        {"packed header longer than its stream",
         WithPackedHeader(lzma, PlainHeader({}).size() + 1)},
        {"packed header of two megabytes", WithPackedHeader(lzma, 2u << 20)},
        {"packed header of a method not unpacked here", WithPackedHeader(otherMethod)},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(
            SevenZipLayoutFits(c.bytes.data(), c.bytes.size(), C7zArchive::kMaxUnpackedBytes))
            << c.name;
        C7zArchive archive;
        EXPECT_EQ(0, archive.OpenBytes(c.bytes.data(), c.bytes.size())) << c.name;
        EXPECT_EQ(0u, archive.GetEntryCount()) << c.name;
    }
}

// What libarchive is asked for by an archive whose packed header counts a
// hundred million files (it would size its table of files, gigabytes, from
// that count before reading any of them), and by one whose archive
// properties it reads as more header.
TEST(SevenZipLayout, AHostileHeaderCannotMakeLibarchiveAskForGigabytes) {
#if defined(VELOTAK_WATCH_ALLOCATIONS)
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks(&OnAllocation, &OnRelease) != 0;
    ASSERT_TRUE(installed);
    Fields manyFiles;
    manyFiles.files = 99999999;
    const Case cases[] = {
        {"packed header of a hundred million files",
         WithPackedHeader(Lzma(PlainHeader(manyFiles), false))},
        {"archive properties read as header", kPropertiesReadAsHeader},
    };
    for (const Case& c : cases) {
        g_largest = 0;
        g_watching = true;
        {
            C7zArchive archive;
            archive.OpenBytes(c.bytes.data(), c.bytes.size());
        }
        g_watching = false;
        EXPECT_LT(g_largest.load(), C7zArchive::kMaxUnpackedBytes) << c.name;
    }
#else
    GTEST_SKIP() << "allocations are watched under AddressSanitizer";
#endif
}
