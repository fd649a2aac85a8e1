#pragma once
// Resources built into the program: named byte blocks grouped by type, the
// stand-in for the module resources the program reads ("res:\type\name").
// A build step turns files into a table that registers itself at start-up
// (velotak_embed_resources in platform/EmbedResources.cmake).
#include <cstddef>
#include <string_view>
#include <vector>

namespace platform {

struct ResourceEntry {
    const char16_t* type;
    const char16_t* name;
    const unsigned char* data;
    std::size_t size;
};

// A set of resources; the program's own is the one a null module stands for.
class ResourceModule {
public:
    void Add(const ResourceEntry& entry);
    // Type and name compare ignoring ASCII case, as the handheld's lookup did.
    const ResourceEntry* Find(std::u16string_view type, std::u16string_view name) const;

private:
    std::vector<ResourceEntry> entries_;
};

using HMODULE = const ResourceModule*;

// The program's own resources.
ResourceModule& ProgramResources();

// A resource of the module (null: the program's own), or null when absent.
const ResourceEntry* FindResource(HMODULE module, std::u16string_view type,
                                  std::u16string_view name);

// Made by the generated tables: adds their entries to the program's resources.
struct ResourceRegistration {
    ResourceRegistration(const ResourceEntry* entries, std::size_t count);
};

}  // namespace platform
