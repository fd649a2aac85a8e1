/*
 * Builds the text of a desktop entry and stores it in the user's menu folder. Fields are converted
 * to UTF-8 with forward slashes, checked, escaped and joined; an empty text or folder then stands
 * for failure and stops the write. The file on disk is compared first, so a repeated call with the
 * same entry writes nothing. Otherwise the folders are made before the file is replaced.
 */
#include "platform/DesktopMenu.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/Files.h"
#include "platform/SafeFiles.h"

namespace platform {
namespace {

bool HoldsControl(const std::string& text) {
    // Bytes are read as unsigned, so UTF-8 bytes from 0x80 up are not negative and do not pass for
    // control characters.
    for (unsigned char ch : text) {
        if (ch < 0x20 || ch == 0x7F) {
            return true;
        }
    }
    return false;
}

// A string value: the format's own escape for the backslash.
std::string EscapeValue(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (ch == '\\') {
            out += '\\';
        }
        out += ch;
    }
    return out;
}

// The program's path as the one word of the command line: quoted when it
// holds anything the launcher would read as more than a letter, and "%"
// doubled so that it is never taken for a field code.
std::string ExecWord(const std::string& path) {
    static const std::string kReserved = " \t\"'\\><~|&;$*?#()`=";
    std::string word;
    bool quote = false;
    for (char ch : path) {
        if (kReserved.find(ch) != std::string::npos) {
            quote = true;
        }
        if (ch == '"' || ch == '`' || ch == '$' || ch == '\\') {
            word += '\\';
        }
        if (ch == '%') {
            word += '%';
        }
        word += ch;
    }
    // Two layers of escaping apply, quoting first and the value escape over it. The path /a$b
    // becomes "/a\$b" in quotes, and then "/a\\$b" in the file. Each character that gets a
    // backslash above is also in kReserved, so a backslash is added only inside quotes.
    return EscapeValue(quote ? "\"" + word + "\"" : word);
}

// The folder and any missing folder above it; a fresh account may have none.
bool MakeFolders(const std::string& path) {
    // Starting at 1 skips the root slash: "/a/b" makes "/a", then "/a/b". The last round has no
    // slash left and takes the whole path, and it returns before slash + 1 could wrap to 0 and
    // restart the search.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

bool HoldsExactly(const std::string& path, const std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    const std::string stored((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    return stored == text;
}

}  // namespace

std::string DesktopMenuFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative or empty value counts as unset and falls through to HOME, which must be absolute
    // too.
    if (data != nullptr && data[0] == '/') {
        return std::string(data) + "/applications";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.local/share/applications";
    }
    return {};
}

std::string DesktopEntryText(const DesktopMenuEntry& entry) {
    const std::string name = ToNativePath(entry.name);
    const std::string program = ToNativePath(entry.program);
    const std::string icon = ToNativePath(entry.icon);
    const std::string categories = ToNativePath(entry.categories);
    // All four fields are required; one that is empty or holds a control character empties the
    // whole result. A line break let through would start a new key in the file.
    for (const std::string* field : {&name, &program, &icon, &categories}) {
        if (field->empty() || HoldsControl(*field)) {
            return {};
        }
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           EscapeValue(name) +
           "\n"
           "Exec=" +
           ExecWord(program) +
           "\n"
           "Icon=" +
           EscapeValue(icon) +
           "\n"
           "Categories=" +
           EscapeValue(categories) + "\n";
}

bool AddToDesktopMenu(const DesktopMenuEntry& entry) {
    const std::string folder = DesktopMenuFolder();
    const std::string fileName = ToNativePath(entry.fileName);
    const std::string text = DesktopEntryText(entry);
    // A slash in the file name would lead out of the menu folder, so it is refused before anything
    // on disk is touched.
    if (folder.empty() || text.empty() || fileName.empty() ||
        fileName.find('/') != std::string::npos) {
        return false;
    }
    const std::string path = folder + "/" + fileName;
    if (HoldsExactly(path, text)) {
        return true;
    }
    if (!MakeFolders(folder)) {
        return false;
    }
    // The path goes back to the backslash form because the file functions take paths that way.
    return ReplaceFileWhole(FromNativePath(path), text.data(), text.size());
}

}  // namespace platform
