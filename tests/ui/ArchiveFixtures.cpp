/*
 * Writes 7z archives through libarchive, reads files back as bytes and keeps a temporary folder
 * for them. Problems are reported by value, not by exception, in the archive writer and Put(): a
 * test has to check the results, and an empty Path() for a folder that could not be made.
 */
#include "ArchiveFixtures.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace archivefixtures {

bool Write7z(const std::string& path, const std::vector<Item>& items, const char* compression) {
    archive* a = archive_write_new();
    // The lowest level keeps the compressor's dictionary small: fast under the sanitizers.
    bool ok =
        archive_write_set_format_7zip(a) == ARCHIVE_OK &&
        archive_write_set_format_option(a, "7zip", "compression-level", "1") == ARCHIVE_OK &&
        (compression == nullptr ||
         archive_write_set_format_option(a, "7zip", "compression", compression) == ARCHIVE_OK) &&
        archive_write_open_filename(a, path.c_str()) == ARCHIVE_OK;
    // The first failure ends the loop, but closing and freeing below still take place.
    for (const Item& item : items) {
        if (!ok) {
            break;
        }
        archive_entry* e = archive_entry_new();
        // Bytes given for a folder are ignored: its size is set to 0 and no data is written.
        const bool folder = !item.name.empty() && item.name.back() == '/';
        archive_entry_set_pathname(e, item.name.c_str());
        archive_entry_set_filetype(e, folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(e, folder ? 0755 : 0644);
        archive_entry_set_size(e, folder ? 0 : static_cast<la_int64_t>(item.bytes.size()));
        ok = archive_write_header(a, e) == ARCHIVE_OK;
        // An empty file needs only its header.
        if (ok && !folder && !item.bytes.empty()) {
            ok = archive_write_data(a, item.bytes.data(), item.bytes.size()) ==
                 static_cast<la_ssize_t>(item.bytes.size());
        }
        archive_entry_free(e);
    }
    // Close comes first in the expression so that it runs even after a failure. Its result counts
    // because the 7z index is written at this point.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velotak-skin-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the pattern must be writable. On failure
    // path_ stays empty and the destructor removes nothing.
    if (mkdtemp(pattern.data()) != nullptr) {
        path_ = pattern;
    }
}

ScratchFolder::~ScratchFolder() {
    if (!path_.empty()) {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

bool ScratchFolder::Put(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::filesystem::path file = Path(name);
    // This error is not examined: without the folder the file does not open, and the stream's
    // state reports that.
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace archivefixtures
