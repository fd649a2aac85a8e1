/*
 * Keeps a list of resource entries and finds one by type and name. Tables add themselves through
 * ResourceRegistration during static initialisation, and FindResource later searches either the
 * given module or the program's own list.
 */
#include "platform/Resources.h"

namespace platform {
namespace {

// Only a to z change, for example 'a' (97) to 'A' (65); accented letters must match exactly.
char16_t FoldAscii(char16_t ch) {
    return ch >= u'a' && ch <= u'z' ? static_cast<char16_t>(ch - 32) : ch;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

void ResourceModule::Add(const ResourceEntry& entry) {
    // Growing the vector may move its entries, so a pointer from an earlier Find is not valid
    // after an Add.
    entries_.push_back(entry);
}

const ResourceEntry* ResourceModule::Find(std::u16string_view type,
                                          std::u16string_view name) const {
    // Searched in the order added, so the first of two equal names wins.
    for (const ResourceEntry& entry : entries_) {
        if (EqualNoCase(entry.type, type) && EqualNoCase(entry.name, name)) {
            return &entry;
        }
    }
    return nullptr;
}

ResourceModule& ProgramResources() {
    // Function-local so that tables registering from static initialisers in
    // any order find it built.
    static ResourceModule program;
    return program;
}

const ResourceEntry* FindResource(HMODULE module, std::u16string_view type,
                                  std::u16string_view name) {
    const ResourceModule& from = module != nullptr ? *module : ProgramResources();
    return from.Find(type, name);
}

ResourceRegistration::ResourceRegistration(const ResourceEntry* entries, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        ProgramResources().Add(entries[i]);
    }
}

}  // namespace platform
