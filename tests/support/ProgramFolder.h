// A program folder for a run of the real program, shared by the
// whole-program tests and the benchmarks (header-only, no GoogleTest). Its
// users link the built skin, which names VELOTAK_DATA_DIR.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace testsupport {

// A temporary program folder with the built skin and sounds (without its
// skin the program stops at once as damaged), gone with its owner.
class ProgramFolder {
public:
    explicit ProgramFolder(const std::string& prefix = "velotak-run") {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
        m_path = mkdtemp(pattern.data());
        fs::create_directories(m_path / "data");
        fs::create_directory_symlink(fs::path(VELOTAK_DATA_DIR) / "graphics",
                                     m_path / "data" / "graphics");
        fs::create_directory_symlink(fs::path(VELOTAK_DATA_DIR) / "sounds",
                                     m_path / "data" / "sounds");
    }
    ~ProgramFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // Where the program's desktop menu entry goes instead of the user's own
    // (its XDG_DATA_HOME).
    std::filesystem::path DataHome() const { return m_path / "share"; }
    // Writes a file into the folder; its full path.
    std::string Script(const std::string& name, const std::string& text) const {
        const std::filesystem::path file = m_path / name;
        std::ofstream(file) << text;
        return file.string();
    }

private:
    std::filesystem::path m_path;
};

}  // namespace testsupport
