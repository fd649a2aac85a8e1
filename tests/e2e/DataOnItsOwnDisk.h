// The program folder's data folder on a small file system of its own, in a
// process with mounts of its own (testsupport::RunWithOwnMounts): full, or
// read-only, at one start, so that the program keeps what it stores in
// memory only; with room again for the next.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "tests/support/FullFileSystem.h"

namespace programrun {

enum class Unkept { ReadOnly, FullDisk };

inline std::string UnkeptName(Unkept how) {
    return how == Unkept::ReadOnly ? "ReadOnly" : "FullDisk";
}

class DataOnItsOwnDisk {
public:
    // Over the folder's data folder, the skin and sounds linked in again: a
    // disk of that many bytes.
    explicit DataOnItsOwnDisk(const std::filesystem::path& folder, std::size_t bytes = 1 << 20)
        : m_data(folder / "data"),
          m_graphics(std::filesystem::read_symlink(m_data / "graphics")),
          m_sounds(std::filesystem::read_symlink(m_data / "sounds")),
          m_disk(m_data.string(), bytes) {
        if (m_disk.Mounted()) {
            std::filesystem::create_directory_symlink(m_graphics, m_data / "graphics");
            std::filesystem::create_directory_symlink(m_sounds, m_data / "sounds");
        }
    }

    bool Mounted() const { return m_disk.Mounted(); }
    // Full, or read-only, from here on.
    bool TakeAway(Unkept how) {
        return how == Unkept::FullDisk ? m_disk.Fill() : m_disk.SetReadOnly(true);
    }
    bool GiveBack(Unkept how) {
        return how == Unkept::FullDisk ? m_disk.MakeRoom() : m_disk.SetReadOnly(false);
    }

private:
    std::filesystem::path m_data;
    std::filesystem::path m_graphics;
    std::filesystem::path m_sounds;
    testsupport::FullFileSystem m_disk;
};

}  // namespace programrun
