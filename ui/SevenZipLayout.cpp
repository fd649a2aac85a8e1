#include "ui/SevenZipLayout.h"

#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint8_t kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr size_t kStartHeaderSize = kSevenZipStartHeaderSize;
constexpr size_t kMaxCoders = 4;
// A packed header unpacks to its file names, sizes and times: a skin's takes
// a few kilobytes.
constexpr uint64_t kMaxPackedHeaderBytes = 1u << 20;

// Property ids of the header.
enum : uint8_t {
    kEnd = 0x00,
    kHeader = 0x01,
    kArchiveProperties = 0x02,
    kAdditionalStreamsInfo = 0x03,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnpackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCrc = 0x0A,
    kFolder = 0x0B,
    kCodersUnpackSize = 0x0C,
    kNumUnpackStream = 0x0D,
    kEncodedHeader = 0x17,
};

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t Le64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Reads header fields; every read is checked against what is left, and a
// failed read leaves the reader failed for good.
class HeaderReader {
public:
    HeaderReader(const uint8_t* data, size_t size) : m_p(data), m_left(size) {}

    bool Ok() const { return m_ok; }
    size_t Left() const { return m_left; }

    uint8_t Byte() {
        if (!Need(1))
            return 0xFF;
        --m_left;
        return *m_p++;
    }

    // The next count bytes; none when fewer are left.
    std::vector<uint8_t> Bytes(uint64_t count) {
        if (!Need(count))
            return {};
        std::vector<uint8_t> out(m_p, m_p + count);
        m_p += count;
        m_left -= static_cast<size_t>(count);
        return out;
    }

    bool Skip(uint64_t count) {
        if (!Need(count))
            return false;
        m_p += count;
        m_left -= static_cast<size_t>(count);
        return true;
    }

    // The 7z variable-length number: the high bits of the first byte say how
    // many bytes follow.
    uint64_t Number() {
        const uint8_t first = Byte();
        uint64_t value = 0;
        uint8_t mask = 0x80;
        for (int i = 0; i < 8; ++i, mask >>= 1) {
            if ((first & mask) == 0) {
                return value | (static_cast<uint64_t>(first & (mask - 1)) << (8 * i));
            }
            value |= static_cast<uint64_t>(Byte()) << (8 * i);
        }
        return value;
    }

    // A count of items each of which takes at least one more header byte.
    uint64_t Count() {
        const uint64_t n = Number();
        if (n > m_left)
            m_ok = false;
        return n;
    }

    bool Fail() { return m_ok = false; }

private:
    bool Need(uint64_t count) {
        if (!m_ok || count > m_left)
            return m_ok = false;
        return true;
    }

    const uint8_t* m_p;
    size_t m_left;
    bool m_ok = true;
};

struct Folder {
    uint64_t unpackSize = 0;  // the largest of its out streams
    bool hasCrc = false;
    // The coder of a folder that has one coder: its method id (big-endian
    // bytes) and properties.
    bool singleCoder = false;
    uint64_t method = 0;
    std::vector<uint8_t> properties;
};

// Method ids of the coders a packed header may use; any other is read as
// LZMA (03 01 01).
constexpr uint64_t kMethodCopy = 0x00;
constexpr uint64_t kMethodLzma2 = 0x21;

struct Streams {
    uint64_t packPos = 0;
    std::vector<uint64_t> packSizes;
    std::vector<Folder> folders;
    uint64_t unpackStreams = 0;
};

// Unpacks a raw LZMA or LZMA2 stream into out, which has the unpacked size;
// false unless it fills out exactly. The dictionary the decoder makes is no
// larger than out, whatever the properties ask for.
bool UnpackLzma(bool lzma2, const std::vector<uint8_t>& properties, const uint8_t* packed,
                size_t packedSize, std::vector<uint8_t>& out) {
    lzma_filter filters[2] = {{lzma2 ? LZMA_FILTER_LZMA2 : LZMA_FILTER_LZMA1, nullptr},
                              {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, properties.data(), properties.size()) !=
        LZMA_OK)
        return false;
    auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
    options->dict_size = std::clamp<uint32_t>(
        options->dict_size, LZMA_DICT_SIZE_MIN,
        static_cast<uint32_t>(std::max<size_t>(out.size(), LZMA_DICT_SIZE_MIN)));
    lzma_stream stream = LZMA_STREAM_INIT;
    const bool started = lzma_raw_decoder(&stream, filters) == LZMA_OK;
    free(filters[0].options);
    if (!started)
        return false;
    stream.next_in = packed;
    stream.avail_in = packedSize;
    stream.next_out = out.data();
    stream.avail_out = out.size();
    lzma_ret ret = LZMA_OK;
    while (ret == LZMA_OK && stream.avail_out > 0 && stream.avail_in > 0)
        ret = lzma_code(&stream, LZMA_RUN);
    const bool filled = stream.avail_out == 0 && (ret == LZMA_OK || ret == LZMA_STREAM_END);
    lzma_end(&stream);
    return filled;
}

class LayoutCheck {
public:
    LayoutCheck(const uint8_t* data, size_t size, uint64_t budget)
        : m_data(data), m_size(size), m_budget(budget) {}

    bool Run() {
        if (m_size < kStartHeaderSize || std::memcmp(m_data, kSignature, 6) != 0)
            return false;
        const uint64_t offset = Le64(m_data + 12);
        const uint64_t length = Le64(m_data + 20);
        const uint64_t room = m_size - kStartHeaderSize;
        if (offset > room || length > room - offset || length > m_budget)
            return false;
        m_headerOffset = offset;
        HeaderReader r(m_data + kStartHeaderSize + offset, static_cast<size_t>(length));
        return length == 0 || Header(r, true);
    }

private:
    bool Header(HeaderReader& r, bool mayBeEncoded) {
        const uint8_t id = r.Byte();
        if (id == kEncodedHeader && mayBeEncoded)
            return EncodedHeader(r);
        if (id != kHeader)
            return false;
        // libarchive reads each archive property's type and size but not its
        // bytes, which it then takes for more header: what it would size its
        // tables from cannot be checked here. 7-Zip writes no properties.
        uint8_t next = r.Byte();
        if (next == kArchiveProperties)
            return false;
        Streams streams;
        if (next == kAdditionalStreamsInfo) {
            if (!StreamsInfo(r, streams))
                return false;
            next = r.Byte();
        }
        if (next == kMainStreamsInfo) {
            streams = Streams();
            if (!StreamsInfo(r, streams))
                return false;
            next = r.Byte();
        }
        if (next == kFilesInfo) {
            // Every file has a name in the header, at least a character
            // and its terminator.
            r.Count();
            return r.Ok();
        }
        return r.Ok() && next == kEnd;
    }

    // A packed header: its streams are checked, then it is unpacked here
    // (within kMaxPackedHeaderBytes) and the header inside is checked like a
    // plain one, since libarchive sizes its tables from the counts in it.
    // One that cannot be unpacked here is refused.
    bool EncodedHeader(HeaderReader& r) {
        Streams streams;
        if (!StreamsInfo(r, streams) || streams.folders.size() != 1 ||
            streams.packSizes.size() != 1)
            return false;
        const Folder& folder = streams.folders[0];
        if (!folder.singleCoder || folder.unpackSize > kMaxPackedHeaderBytes)
            return false;
        const uint8_t* packed = m_data + kStartHeaderSize + streams.packPos;
        const size_t packedSize = static_cast<size_t>(streams.packSizes[0]);
        if (folder.method == kMethodCopy) {
            if (folder.unpackSize != packedSize)
                return false;
            HeaderReader inner(packed, packedSize);
            return Header(inner, false);
        }
        std::vector<uint8_t> header(static_cast<size_t>(folder.unpackSize));
        if (!UnpackLzma(folder.method == kMethodLzma2, folder.properties, packed, packedSize,
                        header))
            return false;
        HeaderReader inner(header.data(), header.size());
        return Header(inner, false);
    }

    bool StreamsInfo(HeaderReader& r, Streams& s) {
        uint8_t id = r.Byte();
        if (id == kPackInfo) {
            if (!PackInfo(r, s))
                return false;
            id = r.Byte();
        }
        if (id == kUnpackInfo) {
            if (!UnpackInfo(r, s))
                return false;
            id = r.Byte();
        }
        if (id == kSubStreamsInfo) {
            if (!SubStreamsInfo(r, s))
                return false;
            id = r.Byte();
        }
        return r.Ok() && id == kEnd;
    }

    // Packed streams lie between the start header and the next header.
    bool PackInfo(HeaderReader& r, Streams& s) {
        s.packPos = r.Number();
        const uint64_t count = r.Count();
        uint8_t id = r.Byte();
        if (!r.Ok() || s.packPos > m_headerOffset)
            return false;
        uint64_t end = s.packPos;
        if (id == kSize) {
            for (uint64_t i = 0; i < count && r.Ok(); ++i) {
                const uint64_t size = r.Number();
                if (size > m_headerOffset - end)
                    return false;
                end += size;
                s.packSizes.push_back(size);
            }
            id = r.Byte();
        }
        if (id == kCrc) {
            Digests(r, count);
            id = r.Byte();
        }
        return r.Ok() && id == kEnd;
    }

    bool UnpackInfo(HeaderReader& r, Streams& s) {
        if (r.Byte() != kFolder)
            return false;
        const uint64_t count = r.Count();
        if (r.Byte() != 0 || !r.Ok())  // folders kept elsewhere are not read
            return false;
        std::vector<uint64_t> outStreams;
        for (uint64_t i = 0; i < count && r.Ok(); ++i) {
            Folder folder;
            uint64_t outs = 0;
            if (!ReadFolder(r, folder, outs))
                return false;
            s.folders.push_back(folder);
            outStreams.push_back(outs);
        }
        if (r.Byte() != kCodersUnpackSize)
            return false;
        uint64_t total = 0;
        for (size_t i = 0; i < s.folders.size() && r.Ok(); ++i) {
            for (uint64_t k = 0; k < outStreams[i]; ++k) {
                const uint64_t size = r.Number();
                if (size > m_budget)
                    return false;
                if (size > s.folders[i].unpackSize)
                    s.folders[i].unpackSize = size;
            }
            total += s.folders[i].unpackSize;
            if (total > m_budget)
                return false;
        }
        uint8_t id = r.Byte();
        if (id == kCrc) {
            const std::vector<bool> defined = Digests(r, count);
            for (size_t i = 0; i < defined.size() && i < s.folders.size(); ++i)
                s.folders[i].hasCrc = defined[i];
            id = r.Byte();
        }
        return r.Ok() && id == kEnd;
    }

    bool ReadFolder(HeaderReader& r, Folder& folder, uint64_t& outs) {
        const uint64_t coders = r.Number();
        if (coders == 0 || coders > kMaxCoders)
            return false;
        uint64_t ins = 0;
        for (uint64_t c = 0; c < coders && r.Ok(); ++c) {
            const uint8_t flags = r.Byte();
            const uint8_t idSize = flags & 0x0F;
            uint64_t method = 0;
            for (uint8_t k = 0; k < idSize && r.Ok(); ++k) method = (method << 8) | r.Byte();
            uint64_t in = 1, out = 1;
            if (flags & 0x10) {
                in = r.Count();
                out = r.Count();
            }
            std::vector<uint8_t> properties;
            if (flags & 0x20)
                properties = r.Bytes(r.Number());
            ins += in;
            outs += out;
            folder.singleCoder = coders == 1 && idSize <= 8 && in == 1 && out == 1;
            folder.method = method;
            folder.properties = std::move(properties);
        }
        if (!r.Ok() || outs == 0 || outs > r.Left() + 1 || ins + 1 < outs)
            return false;
        for (uint64_t b = 0; b + 1 < outs; ++b) {
            r.Number();
            r.Number();
        }
        const uint64_t packed = ins - (outs - 1);
        if (packed > 1) {
            for (uint64_t k = 0; k < packed && r.Ok(); ++k) r.Number();
        }
        return r.Ok();
    }

    bool SubStreamsInfo(HeaderReader& r, Streams& s) {
        std::vector<uint64_t> perFolder(s.folders.size(), 1);
        uint8_t id = r.Byte();
        if (id == kNumUnpackStream) {
            for (auto& n : perFolder) n = r.Number();
            id = r.Byte();
        }
        // Each stream but a folder's last has its size written here.
        uint64_t total = 0;
        for (uint64_t n : perFolder) {
            if (n > r.Left() + 1)
                return false;
            total += n;
        }
        if (id == kSize) {
            for (size_t i = 0; i < perFolder.size() && r.Ok(); ++i) {
                for (uint64_t k = 1; k < perFolder[i]; ++k) {
                    if (r.Number() > s.folders[i].unpackSize)
                        return false;
                }
            }
            id = r.Byte();
        }
        s.unpackStreams = total;
        if (id == kCrc) {
            uint64_t digests = 0;
            for (size_t i = 0; i < perFolder.size(); ++i) {
                if (perFolder[i] != 1 || !s.folders[i].hasCrc)
                    digests += perFolder[i];
            }
            Digests(r, digests);
            id = r.Byte();
        }
        return r.Ok() && id == kEnd;
    }

    // Which of count items have a CRC; the CRCs themselves are skipped.
    static std::vector<bool> Digests(HeaderReader& r, uint64_t count) {
        if (count > r.Left() * 8) {
            r.Fail();
            return {};
        }
        std::vector<bool> defined(static_cast<size_t>(count), true);
        if (r.Byte() == 0) {
            uint8_t bits = 0;
            for (uint64_t i = 0; i < count; ++i) {
                if (i % 8 == 0)
                    bits = r.Byte();
                defined[i] = (bits & (0x80 >> (i % 8))) != 0;
            }
        }
        for (bool d : defined) {
            if (d)
                r.Skip(4);
        }
        return defined;
    }

    const uint8_t* m_data;
    size_t m_size;
    uint64_t m_budget;
    uint64_t m_headerOffset = 0;
};

}  // namespace

bool SevenZipLayoutFits(const uint8_t* data, size_t size, uint64_t budget) {
    if (data == nullptr)
        return false;
    return LayoutCheck(data, size, budget).Run();
}

bool SevenZipHeaderPlace(const uint8_t* start, uint64_t fileSize, uint64_t maxHeaderBytes,
                         uint64_t& offset, uint64_t& size, uint32_t& crc) {
    if (start == nullptr || fileSize < kStartHeaderSize ||
        std::memcmp(start, kSignature, sizeof(kSignature)) != 0 ||
        SevenZipCrc(start + 12, 20) != Le32(start + 8)) {
        return false;
    }
    offset = Le64(start + 12);
    size = Le64(start + 20);
    crc = Le32(start + 28);
    const uint64_t room = fileSize - kStartHeaderSize;
    return size > 0 && size <= maxHeaderBytes && offset <= room && size <= room - offset;
}

uint32_t SevenZipCrc(const uint8_t* data, size_t size) {
    return lzma_crc32(data, size, 0);
}
