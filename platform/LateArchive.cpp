// The functions of libarchive that the skin reader calls. The library is
// loaded while a reader exists: the skin is read at the start and again only
// when the colour scheme changes, and what libarchive pulls in (the XML
// library with ICU, the compressors) would otherwise stay mapped for good.
#include <archive.h>
#include <archive_entry.h>

#include "platform/LateArchive.h"
#include "platform/LateLibrary.h"

namespace platform {

LateLibrary& ArchiveLibrary() {
    static LateLibrary library(VELOTAK_LIBARCHIVE_SONAME);
    return library;
}

}  // namespace platform

using platform::ArchiveLibrary;

struct archive* archive_read_new(void) {
    ArchiveLibrary().Hold();
    struct archive* made = reinterpret_cast<decltype(&archive_read_new)>(
        ArchiveLibrary().Symbol("archive_read_new"))();
    if (made == nullptr) {
        ArchiveLibrary().Release();
    }
    return made;
}

int archive_read_free(struct archive* a) {
    if (a == nullptr) {
        return ARCHIVE_OK;
    }
    const int result = reinterpret_cast<decltype(&archive_read_free)>(
        ArchiveLibrary().Symbol("archive_read_free"))(a);
    ArchiveLibrary().Release();
    return result;
}

VELOTAK_LATE_FUNCTION(ArchiveLibrary(), int, archive_read_support_format_7zip, (struct archive * a),
                      (a))
VELOTAK_LATE_FUNCTION(ArchiveLibrary(), int, archive_read_open_memory,
                      (struct archive * a, const void* bytes, size_t size), (a, bytes, size))
VELOTAK_LATE_FUNCTION(ArchiveLibrary(), int, archive_read_next_header,
                      (struct archive * a, struct archive_entry** entry), (a, entry))
VELOTAK_LATE_FUNCTION(ArchiveLibrary(), la_ssize_t, archive_read_data,
                      (struct archive * a, void* buffer, size_t size), (a, buffer, size))
VELOTAK_LATE_FUNCTION(ArchiveLibrary(), const char*, archive_entry_pathname,
                      (struct archive_entry * entry), (entry))
VELOTAK_LATE_FUNCTION(ArchiveLibrary(), const char*, archive_entry_pathname_utf8,
                      (struct archive_entry * entry), (entry))
VELOTAK_LATE_FUNCTION(ArchiveLibrary(), __LA_MODE_T, archive_entry_filetype,
                      (struct archive_entry * entry), (entry))
