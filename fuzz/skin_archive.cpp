// Outside archive bytes through the skin archive reader: damaged or hostile
// archives may lose entries, never crash or allocate without bound.
// libarchive sizes its header buffer from the archive's own fields and takes
// a failed allocation as a damaged archive; outside the sanitizer a request
// of terabytes just fails, so here too it returns null instead of aborting.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/C7zArchive.h"

extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    C7zArchive archive;
    archive.OpenBytes(data, size);
    std::string before;
    while (archive.FindNextContaining(".png", before) == 1) {
        archive.FindEntry(before + ".png");
    }
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    Read7zArchiveEntry(&archive, u"blue\\slider.png", bytes, length);
    archive.Close();
    return 0;
}
