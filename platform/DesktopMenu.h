#pragma once
// The desktop's application menu, where the handheld had its Start menu: a
// freedesktop entry file in $XDG_DATA_HOME/applications, or in
// ~/.local/share/applications when that is unset.
#include <string>

namespace platform {

struct DesktopMenuEntry {
    std::u16string fileName;  // "name.desktop"
    std::u16string name;
    // The program's and the picture's paths in the program's form.
    std::u16string program;
    std::u16string icon;
    std::u16string categories;  // "A;B;"
};

// The user's menu folder on disk; empty when neither XDG_DATA_HOME (an
// absolute path) nor HOME names a place.
std::string DesktopMenuFolder();

// The entry's file text; empty when a field holds what the format cannot
// carry (a line break or another control character).
std::string DesktopEntryText(const DesktopMenuEntry& entry);

// Writes the entry when its file is missing or different, whole or not at
// all, and touches nothing else in the folder. False when it is not (or no
// longer) as asked; nobody is told.
bool AddToDesktopMenu(const DesktopMenuEntry& entry);

}  // namespace platform
