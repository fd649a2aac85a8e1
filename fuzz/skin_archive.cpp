// Outside archive bytes through the skin archive reader: damaged or hostile
// archives may lose entries, never crash or allocate without bound (an
// allocation past the fuzzer's limit fails the run).
#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/C7zArchive.h"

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
