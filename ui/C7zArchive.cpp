/*
 * Loads a 7z archive completely into memory and answers lookups by entry name from an index. Open
 * fetches the bytes from a file or a program resource and hands them to OpenBytes, which checks
 * the layout, attaches libarchive and lets ReadAll fill the index. Module and base path have to be
 * set before Open, since both are read while it runs. The lookups and the resumable name walk
 * share the index until Close empties it. Is7zArchiveSound stands apart and checks only a file's
 * headers.
 */
#include "ui/C7zArchive.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "foundation/FileUtils.h"
#include "foundation/ZENTO_CReaderWriter.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "ui/SevenZipLayout.h"
#include "ui/Utf8Text.h"

namespace {

constexpr size_t kReadBlock = 1 << 16;

struct ReaderFree {
    void operator()(archive* a) const { archive_read_free(a); }
};

// Falls back from the UTF-8 name to the locale form and then to an empty string. Separators are
// changed here, so "a/b.png" is indexed as "a\b.png", and base paths and lookups have to use '\'
// too.
std::string EntryName(archive_entry* entry) {
    const char* name = archive_entry_pathname_utf8(entry);
    if (name == nullptr) {
        name = archive_entry_pathname(entry);
    }
    std::string out = name != nullptr ? name : "";
    for (char& ch : out) {
        if (ch == '/') {
            ch = '\\';
        }
    }
    return out;
}

struct CFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// An archive file larger than this could not unpack within the budget.
constexpr uint64_t kMaxArchiveFileBytes = 2 * C7zArchive::kMaxUnpackedBytes;

// A skin's header lists a few hundred files: a few kilobytes.
constexpr uint64_t kMaxHeaderLookBytes = 1u << 20;

bool ReadArchiveFile(const std::u16string& path, std::vector<uint8_t>& bytes) {
    // Opening at the end lets tellg give the length; the seek to 0 then has to come before the
    // read.
    std::ifstream in(platform::ToNativePath(path), std::ios::binary | std::ios::ate);
    if (!in) {
        return false;
    }
    const std::streamoff length = in.tellg();
    // tellg gives -1 on failure, so the sign is tested before the cast to unsigned. An empty file
    // is refused as well.
    if (length <= 0 || static_cast<uint64_t>(length) > kMaxArchiveFileBytes) {
        return false;
    }
    bytes.resize(static_cast<size_t>(length));
    in.seekg(0);
    return static_cast<bool>(in.read(reinterpret_cast<char*>(bytes.data()), length));
}

bool StartsWithResourcePrefix(const std::u16string& path) {
    return path.size() >= 5 && path.compare(0, 5, u"res:\\") == 0;
}

}  // namespace

C7zArchive::~C7zArchive() {
    Close();
}

void C7zArchive::SetModule(platform::HMODULE module) {
    m_module = module;
}

void C7zArchive::SetBasePath(const std::string& path) {
    m_basePath = path;
}

const std::string& C7zArchive::GetBasePath() const {
    return m_basePath;
}

int C7zArchive::Open(const std::u16string& path) {
    Close();
    if (StartsWithResourcePrefix(path)) {
        std::unique_ptr<ZENTO_CReaderWriter> stream(
            OpenResourceStream(ZENTO_CString(path), m_module));
        if (!stream || stream->GetSize() <= 0) {
            return 0;
        }
        // The stream owns these bytes and lives until OpenBytes has returned, which is long enough
        // because ReadAll copies each entry out.
        return OpenBytes(stream->GetData(), static_cast<size_t>(stream->GetSize()));
    }
    // Read whole, so that its size fields can be checked before libarchive
    // sees them.
    std::vector<uint8_t> bytes;
    if (!ReadArchiveFile(path, bytes)) {
        return 0;
    }
    return OpenBytes(bytes.data(), bytes.size());
}

int C7zArchive::OpenBytes(const void* bytes, size_t size) {
    Close();
    std::unique_ptr<archive, ReaderFree> reader(archive_read_new());
    // The tests run left to right, so the layout check is not reached with a null or empty buffer,
    // and libarchive gets the bytes only after that check has passed.
    if (!reader || bytes == nullptr || size == 0 ||
        !SevenZipLayoutFits(static_cast<const uint8_t*>(bytes), size, kMaxUnpackedBytes)) {
        return 0;
    }
    archive_read_support_format_7zip(reader.get());
    if (archive_read_open_memory(reader.get(), bytes, size) != ARCHIVE_OK) {
        return 0;
    }
    return ReadAll(reader.get());
}

// Unpacks every file in order; the first one that fails to unpack, or that
// would pass the unpacked-size budget, ends the walk and leaves the archive
// partly indexed and not open.
int C7zArchive::ReadAll(archive* reader) {
    m_opened = true;
    size_t budget = kMaxUnpackedBytes;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> block(kReadBlock);
    archive_entry* entry = nullptr;
    int status = ARCHIVE_OK;
    while ((status = archive_read_next_header(reader, &entry)) == ARCHIVE_OK ||
           status == ARCHIVE_WARN) {
        const std::string name = EntryName(entry);
        // Skipped entries cost no budget. An empty base path lets every name through.
        if (archive_entry_filetype(entry) != AE_IFREG ||
            name.compare(0, m_basePath.size(), m_basePath) != 0) {
            continue;
        }
        bytes.clear();
        for (;;) {
            const la_ssize_t got = archive_read_data(reader, block.data(), block.size());
            if (got == 0) {
                break;
            }
            // bytes.size() never exceeds budget, so the subtraction cannot wrap. With a budget of
            // 100 and 60 bytes gathered, a block of 40 is taken and one of 41 ends the walk.
            if (got < 0 || static_cast<size_t>(got) > budget - bytes.size()) {
                m_opened = false;
                return 0;
            }
            bytes.insert(bytes.end(), block.begin(), block.begin() + got);
        }
        budget -= bytes.size();
        // The data comes from malloc because ArchiveEntry::Free releases it with std::free. The
        // size fits an int32_t, as the budget caps it at 64 MiB.
        auto record = std::make_unique<ArchiveEntry>();
        record->size = static_cast<int32_t>(bytes.size());
        // One spare byte so that an empty entry still has an address.
        record->data.reset(static_cast<uint8_t*>(std::malloc(bytes.size() + 1)));
        if (!record->data) {
            m_opened = false;
            return 0;
        }
        std::memcpy(record->data.get(), bytes.data(), bytes.size());
        // emplace keeps an existing key, so the first of two entries with the same name wins,
        // though both are charged to the budget.
        m_index.emplace(name, std::move(record));
    }
    // Only reaching the end of the archive counts as complete. After any other status the entries
    // indexed so far can still be found.
    if (status != ARCHIVE_EOF) {
        m_opened = false;
    }
    return m_opened ? 1 : 0;
}

// Clearing the index invalidates m_walk, so m_walking is reset to make the next walk begin afresh.
// Module and base path are kept for the next Open.
void C7zArchive::Close() {
    m_index.clear();
    m_walking = false;
    m_opened = false;
}

const ArchiveEntry* C7zArchive::FindEntry(const std::string& name) const {
    const auto found = m_index.find(name);
    return found == m_index.end() ? nullptr : found->second.get();
}

int C7zArchive::FindNextContaining(const std::string& text, std::string& before) {
    if (!m_walking) {
        m_walk = m_index.begin();
        m_walking = true;
    }
    while (m_walk != m_index.end()) {
        const std::string& name = m_walk->first;
        // Stepping on before the test makes the next call start behind a match. Once the end is
        // reached, further calls return 0 until Close.
        ++m_walk;
        const size_t at = name.find(text);
        if (at != std::string::npos) {
            // For the text ".png", the name "skin\ok.png" gives "skin\ok".
            before = name.substr(0, at);
            return 1;
        }
    }
    return 0;
}

// The result of Open is not passed on; IsOpen tells whether it succeeded. The caller ends the
// archive's life with Close7zArchive.
C7zArchive* Open7zArchive(const std::u16string& path) {
    auto* archive = new C7zArchive();
    archive->SetModule(nullptr);
    archive->Open(path);
    return archive;
}

void Read7zArchiveEntry(const C7zArchive* archive, const std::u16string& name,
                        const uint8_t*& bytes, size_t& size) {
    // Index keys are UTF-8 and include the base path, so the full name is needed. An empty entry
    // gives a non-null address with size 0, which tells it from a missing one.
    const ArchiveEntry* entry = archive != nullptr ? archive->FindEntry(ToUtf8(name)) : nullptr;
    bytes = entry != nullptr ? entry->data.get() : nullptr;
    size = entry != nullptr ? static_cast<size_t>(entry->size) : 0;
}

void Close7zArchive(C7zArchive* archive) {
    delete archive;
}

bool Is7zArchiveSound(const std::u16string& path) {
    if (StartsWithResourcePrefix(path)) {
        return false;
    }
    // Plain C files: this runs before the splash, and the first C++ file
    // stream would set up the whole standard locale first.
    std::unique_ptr<std::FILE, CFileCloser> in(
        std::fopen(platform::ToNativePath(path).c_str(), "rb"));
    // A file that did not open gives -1 here, and the length test below then stops before the null
    // handle is used.
    const long length =
        in != nullptr && std::fseek(in.get(), 0, SEEK_END) == 0 ? std::ftell(in.get()) : -1;
    uint8_t start[kSevenZipStartHeaderSize];
    if (length <= 0 || std::fseek(in.get(), 0, SEEK_SET) != 0 ||
        std::fread(start, 1, sizeof(start), in.get()) != sizeof(start)) {
        return false;
    }
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t crc = 0;
    if (!SevenZipHeaderPlace(start, static_cast<uint64_t>(length), kMaxHeaderLookBytes, offset,
                             size, crc)) {
        return false;
    }
    std::vector<uint8_t> header(static_cast<size_t>(size));
    // The offset counts from the end of the start header, hence the added size. The CRC is
    // computed only once all header bytes have been read.
    return std::fseek(in.get(), static_cast<long>(sizeof(start) + offset), SEEK_SET) == 0 &&
           std::fread(header.data(), 1, header.size(), in.get()) == header.size() &&
           SevenZipCrc(header.data(), header.size()) == crc;
}
