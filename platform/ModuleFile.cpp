#include "platform/ModuleFile.h"

#include <unistd.h>

#include <vector>

#include "platform/CodePage.h"

namespace platform {
namespace {

std::string ExecutablePath() {
    std::vector<char> buf(4096);
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    // A path as long as the buffer may have been cut: no path is better.
    if (n <= 0 || static_cast<size_t>(n) >= buf.size())
        return {};
    return std::string(buf.data(), static_cast<size_t>(n));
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
