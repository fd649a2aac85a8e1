#include "platform/ModuleFile.h"

#include <unistd.h>

#include <vector>

#include "platform/CodePage.h"
#include "platform/Files.h"

namespace platform {
namespace {

std::string ExecutablePath() {
    std::vector<char> buf(4096);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return {};
    std::string path(buf.data(), static_cast<size_t>(n));
    // The executable's name, in the program folder (which VELOTAK_HOME may move).
    std::string folder = GetProgramFolderNative();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder + path.substr(path.rfind('/') + 1);
}

}  // namespace

int GetModuleFileName(char16_t* buffer, int size) {
    if (buffer == nullptr || size < 1)
        return 0;
    std::string path = ExecutablePath();
    std::u16string wide(path.size() + 1, u'\0');
    int n =
        MultiByteToWideChar(CP_UTF8, path.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
    wide.resize(n > 0 ? n - 1 : 0);
    if (static_cast<int>(wide.size()) >= size) {
        // Cut to fit: the caller sees a full buffer and asks again with more room.
        wide.copy(buffer, size - 1);
        buffer[size - 1] = 0;
        return size;
    }
    wide.copy(buffer, wide.size());
    buffer[wide.size()] = 0;
    return static_cast<int>(wide.size());
}

}  // namespace platform
