#pragma once
// 7z archives written with libarchive for the tests, and a scratch folder.
#include <cstdint>
#include <string>
#include <vector>

namespace archivefixtures {

struct Item {
    std::string name;  // '/' between folders; a trailing '/' makes a folder
    std::vector<uint8_t> bytes;
};

// compression: libarchive's name of the method ("store", "lzma1", "lzma2",
// "deflate", "bzip2", "ppmd"); null for its default.
bool Write7z(const std::string& path, const std::vector<Item>& items,
             const char* compression = nullptr);
std::vector<uint8_t> ReadBytes(const std::string& path);

// A folder under the system's temporary folder, removed with the object.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return path_; }
    std::string Path(const std::string& name) const { return path_ + "/" + name; }
    // Makes the folders on the way and writes the file.
    bool Put(const std::string& name, const std::vector<uint8_t>& bytes) const;

private:
    std::string path_;
};

}  // namespace archivefixtures
