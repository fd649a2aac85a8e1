#include "platform/FontLibrary.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_RENDER_H

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

// The FreeType modules that TrueType files need, as FreeType's own module
// list declares them (the driver's class is known only to FreeType itself),
// and the setter of a property given as text that FreeType's start-up uses
// for FREETYPE_PROPERTIES. That start-up function itself is not called: it
// lies beside the whole module list in FreeType's library and would link
// every module back in.
struct FT_Driver_ClassRec_;
extern "C" {
extern const FT_Driver_ClassRec_ tt_driver_class;
extern const FT_Module_Class sfnt_module_class;
extern const FT_Module_Class autofit_module_class;
extern const FT_Renderer_Class ft_smooth_renderer_class;
extern const FT_Renderer_Class ft_raster1_renderer_class;
FT_Error ft_property_string_set(FT_Library library, const FT_String* module_name,
                                const FT_String* property_name, FT_String* value);
}

namespace platform {
namespace {

// The longest module name, property name or value FreeType reads.
constexpr size_t kMaxPart = 128;

FT_MemoryRec_ g_memory{nullptr,
                       [](FT_Memory, long size) { return std::malloc(static_cast<size_t>(size)); },
                       [](FT_Memory, void* block) { std::free(block); },
                       [](FT_Memory, long, long size, void* block) {
                           return std::realloc(block, static_cast<size_t>(size));
                       }};

// Takes the text up to the first of the stops (or its end when endStops):
// false when there is none, or it is empty or longer than FreeType reads.
bool TakePart(std::string_view& text, std::string_view stops, bool endStops, std::string& part) {
    size_t stop = text.find_first_of(stops);
    if (stop == std::string_view::npos) {
        if (!endStops) {
            return false;
        }
        stop = text.size();
    }
    if (stop == 0 || stop > kMaxPart) {
        return false;
    }
    part.assign(text.substr(0, stop));
    text.remove_prefix(stop);
    return true;
}

void SetProperties(FT_Library library, std::string_view text) {
    std::string module;
    std::string property;
    std::string value;
    for (;;) {
        const size_t start = text.find_first_not_of(" \t");
        if (start == std::string_view::npos) {
            return;
        }
        text.remove_prefix(start);
        if (!TakePart(text, ":", false, module)) {
            return;
        }
        text.remove_prefix(1);
        if (!TakePart(text, "=", false, property)) {
            return;
        }
        text.remove_prefix(1);
        if (!TakePart(text, " \t", true, value)) {
            return;
        }
        ft_property_string_set(library, module.c_str(), property.c_str(), value.data());
    }
}

}  // namespace

// In FreeType's own order: the TrueType driver, the SFNT tables, the
// autohinter for the files without hints, both renderers. FT_Init_FreeType
// would add FreeType's whole module list, whose code (Type 1, CFF, PCF,
// BDF, the validators...) stayed resident unused.
FT_Library NewFontLibrary(const char* properties) {
    FT_Library library = nullptr;
    if (FT_New_Library(&g_memory, &library) != 0) {
        return nullptr;
    }
    const FT_Module_Class* const modules[] = {
        reinterpret_cast<const FT_Module_Class*>(&tt_driver_class),
        &sfnt_module_class,
        &autofit_module_class,
        reinterpret_cast<const FT_Module_Class*>(&ft_smooth_renderer_class),
        reinterpret_cast<const FT_Module_Class*>(&ft_raster1_renderer_class),
    };
    for (const FT_Module_Class* module : modules) {
        if (FT_Add_Module(library, module) != 0) {
            FT_Done_Library(library);
            return nullptr;
        }
    }
    if (properties != nullptr) {
        SetProperties(library, properties);
    }
    return library;
}

FT_Library FontLibrary() {
    static FT_Library library = NewFontLibrary(std::getenv("FREETYPE_PROPERTIES"));
    return library;
}

}  // namespace platform
