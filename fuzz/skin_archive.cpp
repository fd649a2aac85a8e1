// Outside archive bytes through the skin archive reader: damaged or hostile
// archives may lose entries, never crash or allocate without bound (an
// allocation past the fuzzer's limit fails the run).
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/LateArchive.h"
#include "ui/C7zArchive.h"

// The program loads the archive library while a reader of it exists and
// unloads it after, with all it pulls in (the XML library with ICU, the
// compressors): it reads the skin once in a while and is smaller without
// them. Here one reader follows another, and loading the chain for each took
// most of the run; one hold for the whole run keeps it loaded.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::ArchiveLibrary().Hold();
    return 0;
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
