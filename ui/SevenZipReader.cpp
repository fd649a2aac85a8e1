/*
 * Walks a 7z archive held in memory and gives its files, one after another, to a callback.
 * ReadSevenZip runs a Reader, whose Run checks the start header and finds the header; a packed
 * header goes through EncodedHeader first, and Header then parses it into Streams and a list of
 * files for HandOver to match up. The parsing methods share one HeaderReader and must follow the
 * archive's order, because each section ends where the next one's id begins. Sizes and counts are
 * checked while parsing, since the later steps allocate and index by them. Folders are unpacked
 * one at a time into a reused block.
 */
#include "ui/SevenZipReader.h"

#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ui/SevenZipHeader.h"

namespace {

using namespace sevenzip;

constexpr uint8_t kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr size_t kStartHeaderSize = 32;
// liblzma accepts no more than four filters in a chain, so a longer folder could not be decoded
// anyway. FilterChain sizes its array from this and relies on ReadFolder to refuse more.
constexpr size_t kMaxCoders = 4;
// A skin's header, its names and times, takes a few kilobytes.
constexpr uint64_t kMaxHeaderBytes = 1u << 20;

// Needs four readable bytes at p. Building the value byte by byte makes it independent of the
// host's byte order and of alignment: 78 56 34 12 gives 0x12345678. Each byte is widened before
// its shift, so a high bit in p[3] never lands in a signed int.
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t Le64(const uint8_t* p) {
    uint64_t v = 0;
    // Starts at the highest byte, p[7], so that p[0] is shifted in last and ends up lowest.
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

struct Coder {
    uint64_t method = 0;
    std::vector<uint8_t> properties;
};

// A block of packed data and the coders that unpack it, in the archive's
// order: the first gives the block's bytes, each takes the next one's output,
// the last reads the packed stream.
struct Folder {
    // Between one and kMaxCoders once ReadFolder has accepted the folder.
    std::vector<Coder> coders;
    std::vector<uint64_t> outSizes;  // one for each coder, in order
    bool hasCrc = false;
    uint32_t crc = 0;
    uint64_t streams = 1;               // files unpacked from it
    std::vector<uint64_t> streamSizes;  // filled by the sub-streams
    std::vector<bool> streamHasCrc;
    std::vector<uint32_t> streamCrcs;
    // The first coder's output is the finished block, so its size is the folder's; the other
    // entries are sizes between coders. For a branch filter over LZMA that is the filter's size,
    // not the LZMA one's.
    uint64_t Size() const { return outSizes.empty() ? 0 : outSizes.front(); }
};

// Since folders are plain chains, each reads one packed stream, and packSizes[i] belongs to
// folders[i]. packPos counts from the end of the start header, not from the start of the file.
struct Streams {
    uint64_t packPos = 0;
    std::vector<uint64_t> packSizes;
    std::vector<Folder> folders;
};

// Methods by their 7z ids, as liblzma's raw filters.
bool FilterOf(uint64_t method, lzma_vli& filter) {
    // The copy method is left out on purpose of this lookup: Unpack handles it when it is the sole
    // coder, and a longer chain that contains it is refused as unknown.
    static const std::pair<uint64_t, lzma_vli> kMethods[] = {
        {0x21, LZMA_FILTER_LZMA2},         {0x030101, LZMA_FILTER_LZMA1},
        {0x03, LZMA_FILTER_DELTA},         {0x03030103, LZMA_FILTER_X86},
        {0x03030205, LZMA_FILTER_POWERPC}, {0x03030401, LZMA_FILTER_IA64},
        {0x03030501, LZMA_FILTER_ARM},     {0x03030701, LZMA_FILTER_ARMTHUMB},
        {0x03030805, LZMA_FILTER_SPARC},
    };
    for (const auto& [id, lzma] : kMethods) {
        if (id == method) {
            filter = lzma;
            return true;
        }
    }
    return false;
}

constexpr uint64_t kMethodCopy = 0x00;

// Frees the options lzma_properties_decode made.
struct FilterChain {
    // One entry more than the coders, because liblzma finds the end of a chain by an
    // LZMA_VLI_UNKNOWN id.
    lzma_filter filters[kMaxCoders + 1];
    size_t count = 0;
    FilterChain() { filters[0] = {LZMA_VLI_UNKNOWN, nullptr}; }
    ~FilterChain() {
        // Only the first count entries own options. They come from malloc, as no allocator is
        // passed when decoding, and may be null for a filter without properties, which free
        // accepts.
        for (size_t i = 0; i < count; ++i) {
            std::free(filters[i].options);
        }
    }
    // A copy would hold the same option pointers and free them a second time.
    FilterChain(const FilterChain&) = delete;
    FilterChain& operator=(const FilterChain&) = delete;
};

// Unpacks a folder's packed stream into out, which has the folder's size;
// false unless it fills out exactly. A dictionary is never made larger than
// out, whatever the properties ask for.
bool Unpack(const Folder& folder, const uint8_t* packed, size_t packedSize,
            std::vector<uint8_t>& out) {
    // A stored block has no decoder to notice a wrong length, so the packed and unpacked sizes
    // must agree before the copy.
    if (folder.coders.size() == 1 && folder.coders[0].method == kMethodCopy) {
        if (packedSize != out.size()) {
            return false;
        }
        std::copy(packed, packed + packedSize, out.begin());
        return true;
    }
    FilterChain chain;
    // No reversal is needed: liblzma also lists the filter nearest the plain data first and the
    // LZMA one last.
    for (const Coder& coder : folder.coders) {
        lzma_filter& filter = chain.filters[chain.count];
        filter = {LZMA_VLI_UNKNOWN, nullptr};
        if (!FilterOf(coder.method, filter.id) ||
            lzma_properties_decode(&filter, nullptr, coder.properties.data(),
                                   coder.properties.size()) != LZMA_OK) {
            return false;
        }
        // Counted only after its properties decoded, so an early return never frees an entry that
        // failed. The terminator moves along with count, which keeps the chain well formed after
        // every step.
        ++chain.count;
        chain.filters[chain.count] = {LZMA_VLI_UNKNOWN, nullptr};
        if (filter.id == LZMA_FILTER_LZMA1 || filter.id == LZMA_FILTER_LZMA2) {
            auto* options = static_cast<lzma_options_lzma*>(filter.options);
            // A match cannot reach back beyond the first byte of output, so a window as large as
            // the output is enough. Properties asking for 64 MiB with 300000 bytes of output get
            // 300000; with 100 bytes of output they get liblzma's minimum of 4096.
            options->dict_size = std::clamp<uint32_t>(
                options->dict_size, LZMA_DICT_SIZE_MIN,
                static_cast<uint32_t>(std::max<size_t>(out.size(), LZMA_DICT_SIZE_MIN)));
        }
    }
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&stream, chain.filters) != LZMA_OK) {
        return false;
    }
    stream.next_in = packed;
    stream.avail_in = packedSize;
    stream.next_out = out.data();
    stream.avail_out = out.size();
    lzma_ret ret = LZMA_OK;
    // The filters after the first hold a few bytes back until their input
    // ends: the input is finished once all of it has gone in.
    while (ret == LZMA_OK && stream.avail_out > 0) {
        const size_t inBefore = stream.avail_in;
        const size_t outBefore = stream.avail_out;
        ret = lzma_code(&stream, stream.avail_in > 0 ? LZMA_RUN : LZMA_FINISH);
        // A call that neither took input nor gave output will not do better next time, as with a
        // truncated stream; leaving here keeps the loop finite.
        if (stream.avail_in == inBefore && stream.avail_out == outBefore && ret == LZMA_OK) {
            break;
        }
    }
    // LZMA_OK counts as well as LZMA_STREAM_END, because a raw LZMA1 stream may have no end marker
    // and the decoder then cannot tell that it is done. A stream that ends early leaves avail_out
    // above zero and fails.
    const bool filled = stream.avail_out == 0 && (ret == LZMA_OK || ret == LZMA_STREAM_END);
    lzma_end(&stream);
    return filled;
}

// UTF-16 as UTF-8; a unit of a pair left alone becomes U+FFFD.
std::string Utf8Of(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // The pre-increment consumes the second unit of the pair, so the loop does not see it
            // again. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which comes out
            // below as F0 9F 98 80.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        // The lead byte tells the length and each following byte carries six bits: U+00E9 becomes
        // C3 A9, and U+20AC becomes E2 82 AC.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | c >> 12));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | c >> 18));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Serves one archive and one call of Run. It keeps a pointer to the data and a reference to the
// callback, so both must outlive it.
class Reader {
public:
    Reader(const uint8_t* data, size_t size, uint64_t budget, const SevenZipFileTaker& take)
        : m_data(data), m_size(size), m_budget(budget), m_take(take) {}

    bool Run() {
        // The size test must come before the reads, as everything up to byte 32 is used here. The
        // CRC at byte 8 covers the 20 bytes from 12 on: the header's offset, its length and its
        // own CRC.
        if (m_data == nullptr || m_size < kStartHeaderSize ||
            std::memcmp(m_data, kSignature, sizeof(kSignature)) != 0 ||
            lzma_crc32(m_data + 12, 20, 0) != Le32(m_data + 8)) {
            return false;
        }
        const uint64_t offset = Le64(m_data + 12);
        const uint64_t length = Le64(m_data + 20);
        const uint64_t room = m_size - kStartHeaderSize;
        // Written as subtractions because offset + length could wrap around 64 bits; room - offset
        // cannot, once offset is known to be within room.
        if (offset > room || length > room - offset || length > kMaxHeaderBytes) {
            return false;
        }
        // Set before any parsing: PackInfo and UnpackFolder use it as the end of the area where
        // packed streams may lie.
        m_headerOffset = offset;
        if (length == 0) {
            return true;  // an empty archive
        }
        const uint8_t* header = m_data + kStartHeaderSize + offset;
        if (lzma_crc32(header, static_cast<size_t>(length), 0) != Le32(m_data + 28)) {
            return false;
        }
        HeaderReader r(header, static_cast<size_t>(length));
        const uint8_t id = r.Byte();
        if (id == kEncodedHeader) {
            return EncodedHeader(r);
        }
        return id == kHeader && Header(r);
    }

private:
    // The header packed into a stream of its own: unpacked, then read.
    bool EncodedHeader(HeaderReader& r) {
        Streams streams;
        // The size limit is applied before UnpackFolder allocates the buffer, so a small packed
        // header cannot expand past a megabyte.
        if (!StreamsInfo(r, streams) || streams.folders.size() != 1 ||
            streams.packSizes.size() != 1 || streams.folders[0].Size() > kMaxHeaderBytes) {
            return false;
        }
        std::vector<uint8_t> header;
        if (!UnpackFolder(streams, 0, streams.packPos, header)) {
            return false;
        }
        HeaderReader inner(header.data(), header.size());
        // Only a plain header is accepted inside, so packed headers cannot nest.
        return inner.Byte() == kHeader && Header(inner);
    }

    bool Header(HeaderReader& r) {
        uint8_t id = r.Byte();
        if (id == kArchiveProperties) {
            return false;  // 7-Zip writes none
        }
        if (id == kAdditionalStreamsInfo) {
            // Parsed only to bring the reader to the next id; a malformed section still fails the
            // archive.
            Streams ignored;
            if (!StreamsInfo(r, ignored)) {
                return false;
            }
            id = r.Byte();
        }
        Streams streams;
        if (id == kMainStreamsInfo) {
            if (!StreamsInfo(r, streams)) {
                return false;
            }
            id = r.Byte();
        }
        std::vector<File> files;
        if (id == kFilesInfo) {
            if (!FilesInfo(r, files)) {
                return false;
            }
            id = r.Byte();
        }
        // Nothing is handed over until the whole header has parsed and ended properly, so a bad
        // header never yields some of its files.
        if (!r.Ok() || id != kEnd) {
            return false;
        }
        return HandOver(streams, files);
    }

    struct File {
        std::string name;
        // True until FilesInfo finds the file marked empty, since an archive without such marks
        // has data for every file. The folder flag has meaning only when this is false.
        bool hasStream = true;
        bool folder = false;
    };

    bool StreamsInfo(HeaderReader& r, Streams& s) {
        uint8_t id = r.Byte();
        if (id == kPackInfo) {
            if (!PackInfo(r, s)) {
                return false;
            }
            id = r.Byte();
        }
        if (id == kUnpackInfo) {
            if (!UnpackInfo(r, s)) {
                return false;
            }
            id = r.Byte();
        }
        // Without a sub-streams section each folder is a single file, the whole block with the
        // folder's CRC. These defaults must be set after UnpackInfo, which supplies the sizes, and
        // before SubStreamsInfo, which replaces them.
        for (Folder& folder : s.folders) {
            folder.streamSizes = {folder.Size()};
            folder.streamHasCrc = {folder.hasCrc};
            folder.streamCrcs = {folder.crc};
        }
        if (id == kSubStreamsInfo) {
            if (!SubStreamsInfo(r, s)) {
                return false;
            }
            id = r.Byte();
        }
        return r.Ok() && id == kEnd;
    }

    // Packed streams lie one after another between the start header and the
    // header.
    bool PackInfo(HeaderReader& r, Streams& s) {
        s.packPos = r.Number();
        const uint64_t count = r.Count();
        uint8_t id = r.Byte();
        if (!r.Ok() || s.packPos > m_headerOffset || id != kSize) {
            return false;
        }
        uint64_t end = s.packPos;
        for (uint64_t i = 0; i < count && r.Ok(); ++i) {
            const uint64_t size = r.Number();
            // end never passes m_headerOffset, so the subtraction cannot wrap. With the header at
            // 1000 and packPos 0, sizes 600 and 400 fit, while 600 and 401 are refused.
            if (size > m_headerOffset - end) {
                return false;
            }
            end += size;
            s.packSizes.push_back(size);
        }
        id = r.Byte();
        if (id == kCrc) {
            // The packed streams' CRCs are read just to move past them; the checks are made on the
            // unpacked bytes.
            std::vector<bool> defined;
            std::vector<uint32_t> crcs;
            Digests(r, count, defined, crcs);
            id = r.Byte();
        }
        return r.Ok() && id == kEnd;
    }

    bool UnpackInfo(HeaderReader& r, Streams& s) {
        if (r.Byte() != kFolder) {
            return false;
        }
        const uint64_t count = r.Count();
        if (r.Byte() != 0 || !r.Ok()) {  // folders kept elsewhere are not read
            return false;
        }
        for (uint64_t i = 0; i < count; ++i) {
            Folder folder;
            if (!ReadFolder(r, folder)) {
                return false;
            }
            s.folders.push_back(std::move(folder));
        }
        if (r.Byte() != kCodersUnpackSize) {
            return false;
        }
        uint64_t total = 0;
        // The sizes follow in one run, folder by folder and coder by coder, after all the folders.
        // Each must fit the budget by itself, but only the final size of a folder adds to the
        // total, as the sizes between coders never become output.
        for (Folder& folder : s.folders) {
            for (uint64_t& size : folder.outSizes) {
                size = r.Number();
                if (size > m_budget) {
                    return false;
                }
            }
            total += folder.Size();
            if (!r.Ok() || total > m_budget) {
                return false;
            }
        }
        uint8_t id = r.Byte();
        if (id == kCrc) {
            std::vector<bool> defined;
            std::vector<uint32_t> crcs;
            Digests(r, count, defined, crcs);
            // Digests leaves defined empty when it fails, so this loop then does nothing and the
            // r.Ok() below reports it. Otherwise it has one entry for each folder.
            for (size_t i = 0; i < defined.size(); ++i) {
                s.folders[i].hasCrc = defined[i];
                s.folders[i].crc = crcs[i];
            }
            id = r.Byte();
        }
        return r.Ok() && id == kEnd;
    }

    // Only chains: every coder has one input and one output, and each but
    // the last takes its input from the next one's output.
    static bool ReadFolder(HeaderReader& r, Folder& folder) {
        const uint64_t coders = r.Number();
        if (!r.Ok() || coders == 0 || coders > kMaxCoders) {
            return false;
        }
        for (uint64_t c = 0; c < coders; ++c) {
            const uint8_t flags = r.Byte();
            const uint8_t idSize = flags & 0x0F;
            // The low four bits give the length of the method id, which must fit the 64-bit
            // method. The two top bits are refused as unsupported.
            if ((flags & 0xC0) != 0 || idSize > 8) {
                return false;
            }
            Coder coder;
            for (uint8_t k = 0; k < idSize; ++k) {
                // The id is stored highest byte first: 03 01 01 becomes 0x030101, the form
                // FilterOf looks up.
                coder.method = (coder.method << 8) | r.Byte();
            }
            if ((flags & 0x10) != 0 && (r.Number() != 1 || r.Number() != 1)) {
                return false;
            }
            if ((flags & 0x20) != 0) {
                const uint64_t size = r.Number();
                // Checked before the bytes are copied, so a declared size cannot cause an
                // allocation larger than the header itself.
                if (size > r.Left()) {
                    return false;
                }
                coder.properties = r.Bytes(size);
            }
            if (!r.Ok()) {
                return false;
            }
            folder.coders.push_back(std::move(coder));
        }
        // Each pair ties a coder's input to another's output. Three coders must list (0,1) and
        // (1,2), which leaves the last to read the packed stream; any other wiring is refused,
        // because Unpack hands the coders to liblzma in their listed order.
        for (uint64_t b = 0; b + 1 < coders; ++b) {
            const uint64_t in = r.Number();
            const uint64_t out = r.Number();
            if (in != b || out != b + 1) {
                return false;
            }
        }
        folder.outSizes.resize(folder.coders.size());
        return r.Ok();
    }

    bool SubStreamsInfo(HeaderReader& r, Streams& s) {
        uint8_t id = r.Byte();
        if (id == kNumUnpackStream) {
            // Every stream but a folder's last takes a size byte at least.
            uint64_t total = 0;
            for (Folder& folder : s.folders) {
                folder.streams = r.Number();
                total += folder.streams;
                // Bounds the vectors sized below by the bytes that are really there. With 10 bytes
                // left and two folders, one folder may claim up to 11 streams and both together up
                // to 12. Testing the single count first also catches a value large enough to wrap
                // total.
                if (folder.streams > r.Left() + 1 || total > r.Left() + s.folders.size()) {
                    return false;
                }
            }
            id = r.Byte();
        }
        // Each stream but a folder's last has its size here; the last has
        // what is left of the folder.
        for (Folder& folder : s.folders) {
            folder.streamSizes.assign(static_cast<size_t>(folder.streams), 0);
            // A folder without streams has no last one, and back() below would be invalid.
            if (folder.streams == 0) {
                continue;
            }
            uint64_t left = folder.Size();
            if (id == kSize) {
                for (uint64_t k = 0; k + 1 < folder.streams; ++k) {
                    const uint64_t size = r.Number();
                    if (!r.Ok() || size > left) {
                        return false;
                    }
                    folder.streamSizes[k] = size;
                    left -= size;
                }
            } else if (folder.streams > 1) {
                return false;
            }
            // A folder of 100 bytes with three streams lists 30 and 50, and the last gets the
            // remaining 20. The sizes therefore add up to the block exactly, which lets HandOver
            // step through it without further bounds checks.
            folder.streamSizes.back() = left;
        }
        if (id == kSize) {
            id = r.Byte();
        }
        // A folder of one stream with its own CRC has it already; every
        // other stream's CRC is listed here.
        uint64_t listed = 0;
        // This count must use the same test as the loop below that deals the CRCs out; otherwise
        // they would go to the wrong streams.
        for (const Folder& folder : s.folders) {
            if (folder.streams != 1 || !folder.hasCrc) {
                listed += folder.streams;
            }
        }
        std::vector<bool> defined(static_cast<size_t>(listed), false);
        std::vector<uint32_t> crcs(static_cast<size_t>(listed), 0);
        if (id == kCrc) {
            Digests(r, listed, defined, crcs);
            id = r.Byte();
        }
        // Runs across all folders, as the listed CRCs form one sequence that skips the folders
        // with their own.
        size_t next = 0;
        for (Folder& folder : s.folders) {
            if (folder.streams == 1 && folder.hasCrc) {
                folder.streamHasCrc = {true};
                folder.streamCrcs = {folder.crc};
                continue;
            }
            folder.streamHasCrc.assign(static_cast<size_t>(folder.streams), false);
            folder.streamCrcs.assign(static_cast<size_t>(folder.streams), 0);
            for (uint64_t k = 0; k < folder.streams && next < defined.size(); ++k, ++next) {
                folder.streamHasCrc[k] = defined[next];
                folder.streamCrcs[k] = crcs[next];
            }
        }
        return r.Ok() && id == kEnd;
    }

    static void Digests(HeaderReader& r, uint64_t count, std::vector<bool>& defined,
                        std::vector<uint32_t>& crcs) {
        // In its shortest form each entry takes one bit, so a count above eight for each byte left
        // cannot be true. It is refused before the vectors are sized.
        if (count > r.Left() * 8) {
            r.Fail();
            return;
        }
        defined.assign(static_cast<size_t>(count), true);
        crcs.assign(static_cast<size_t>(count), 0);
        // A nonzero byte means that every entry has a CRC. Zero means a bit mask follows, highest
        // bit first: for 9 entries it takes two bytes, and A0 00 marks entries 0 and 2.
        if (r.Byte() == 0) {
            uint8_t bits = 0;
            for (uint64_t i = 0; i < count; ++i) {
                if (i % 8 == 0) {
                    bits = r.Byte();
                }
                defined[i] = (bits & (0x80 >> (i % 8))) != 0;
            }
        }
        for (size_t i = 0; i < defined.size() && r.Ok(); ++i) {
            if (defined[i]) {
                // Braces evaluate their items from left to right, so the bytes are read in order;
                // function arguments would not promise that.
                uint8_t b[4] = {r.Byte(), r.Byte(), r.Byte(), r.Byte()};
                crcs[i] = Le32(b);
            }
        }
    }

    static std::vector<bool> Bits(HeaderReader& r, uint64_t count) {
        std::vector<bool> bits(static_cast<size_t>(count), false);
        uint8_t byte = 0;
        for (uint64_t i = 0; i < count; ++i) {
            if (i % 8 == 0) {
                byte = r.Byte();
            }
            bits[i] = (byte & (0x80 >> (i % 8))) != 0;
        }
        return bits;
    }

    static bool FilesInfo(HeaderReader& r, std::vector<File>& files) {
        const uint64_t count = r.Count();
        if (!r.Ok()) {
            return false;
        }
        files.resize(static_cast<size_t>(count));
        std::vector<bool> emptyStream(files.size(), false);
        std::vector<bool> emptyFile;
        for (;;) {
            const uint64_t type = r.Number();
            if (!r.Ok()) {
                return false;
            }
            if (type == kEnd) {
                break;
            }
            const uint64_t size = r.Number();
            if (!r.Ok() || size > r.Left()) {
                return false;
            }
            const std::vector<uint8_t> bytes = r.Bytes(size);
            // A reader of its own keeps a property from running into the next one. The outer
            // reader is already past it, so types not handled here, such as times, are skipped.
            HeaderReader property(bytes.data(), bytes.size());
            if (type == kEmptyStream) {
                emptyStream = Bits(property, count);
            } else if (type == kEmptyFile) {
                // This mask has bits only for the files marked in emptyStream, so its length
                // depends on that property having been read first.
                emptyFile =
                    Bits(property, std::count(emptyStream.begin(), emptyStream.end(), true));
            } else if (type == kName) {
                if (property.Byte() != 0 || !Names(property, files)) {
                    return false;
                }
            }
            if (!property.Ok()) {
                return false;
            }
        }
        size_t empty = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            if (!emptyStream[i]) {
                continue;
            }
            files[i].hasStream = false;
            // Of three files, the mask 60 marks the second and third as without a stream. If
            // emptyFile is then 40, its bit 0 is clear and the second is a folder, while bit 1 is
            // set and the third is an empty file. Without an emptyFile property they are all
            // folders.
            files[i].folder = empty >= emptyFile.size() || !emptyFile[empty];
            ++empty;
        }
        return true;
    }

    // UTF-16LE names, each ended by a zero.
    static bool Names(HeaderReader& r, std::vector<File>& files) {
        for (File& file : files) {
            std::u16string name;
            for (;;) {
                const uint8_t low = r.Byte();
                const uint8_t high = r.Byte();
                if (!r.Ok()) {
                    return false;
                }
                const char16_t unit = static_cast<char16_t>(low | high << 8);
                if (unit == 0) {
                    break;
                }
                name.push_back(unit);
            }
            file.name = Utf8Of(name);
        }
        return true;
    }

    bool UnpackFolder(const Streams& s, size_t index, uint64_t packOffset,
                      std::vector<uint8_t>& out) {
        const Folder& folder = s.folders[index];
        // Keeps the packed bytes between the start header and the header, again by subtraction so
        // that nothing wraps.
        if (index >= s.packSizes.size() || packOffset > m_headerOffset ||
            s.packSizes[index] > m_headerOffset - packOffset) {
            return false;
        }
        out.assign(static_cast<size_t>(folder.Size()), 0);
        const uint8_t* packed = m_data + kStartHeaderSize + packOffset;
        if (!Unpack(folder, packed, static_cast<size_t>(s.packSizes[index]), out)) {
            return false;
        }
        return !folder.hasCrc || lzma_crc32(out.data(), out.size(), 0) == folder.crc;
    }

    // Unpacks each folder in turn and hands over its files, the files with
    // a stream taking the folders' streams in order.
    bool HandOver(const Streams& s, const std::vector<File>& files) {
        // Every folder needs a packed stream of its own, and packSizes is indexed by folder below.
        if (s.packSizes.size() < s.folders.size()) {
            return false;
        }
        size_t file = 0;
        uint64_t packOffset = s.packPos;
        std::vector<uint8_t> block;
        for (size_t f = 0; f < s.folders.size(); ++f) {
            const Folder& folder = s.folders[f];
            if (!UnpackFolder(s, f, packOffset, block)) {
                return false;
            }
            packOffset += s.packSizes[f];
            uint64_t at = 0;
            for (uint64_t k = 0; k < folder.streams; ++k) {
                // Files without data have no stream to claim, so they are passed over, or handed
                // over empty, before the next stream is matched. This keeps the archive's order.
                while (file < files.size() && !files[file].hasStream) {
                    if (!HandOverEmpty(files[file++])) {
                        return false;
                    }
                }
                if (file == files.size()) {
                    return false;
                }
                const uint64_t size = folder.streamSizes[k];
                const uint8_t* bytes = block.data() + at;
                // Checked before the callback sees the bytes. Files handed over earlier stay
                // handed over when a later one fails.
                if (folder.streamHasCrc[k] &&
                    lzma_crc32(bytes, static_cast<size_t>(size), 0) != folder.streamCrcs[k]) {
                    return false;
                }
                if (!m_take(files[file++].name, bytes, static_cast<size_t>(size))) {
                    return false;
                }
                at += size;
            }
        }
        for (; file < files.size(); ++file) {
            // Only files without a stream may remain here; one that still expects data means that
            // the folders held too few streams.
            if (files[file].hasStream || !HandOverEmpty(files[file])) {
                return false;
            }
        }
        return true;
    }

    bool HandOverEmpty(const File& file) {
        // Gives the callback a valid pointer even for zero bytes. Folders succeed without a call.
        static const uint8_t kNothing = 0;
        return file.folder || m_take(file.name, &kNothing, 0);
    }

    const uint8_t* m_data;
    size_t m_size;
    uint64_t m_budget;
    const SevenZipFileTaker& m_take;
    uint64_t m_headerOffset = 0;
};

}  // namespace

bool ReadSevenZip(const uint8_t* data, size_t size, uint64_t budget,
                  const SevenZipFileTaker& take) {
    return Reader(data, size, budget, take).Run();
}
