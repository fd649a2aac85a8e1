#pragma once
// The FreeType library the fonts are made with: only the modules that every
// font file named in Font.cpp needs, and FreeType's settings from
// FREETYPE_PROPERTIES read as FreeType's own start-up reads them.
struct FT_LibraryRec_;

namespace platform {

// The process's library, made on first use with the environment's
// FREETYPE_PROPERTIES and never released: faces of static fonts may outlive
// any owner we could give it. Null when FreeType cannot be set up.
FT_LibraryRec_* FontLibrary();

// A library of its own with those modules and the properties in the text
// (FREETYPE_PROPERTIES' form: "module:property=value" entries between
// blanks; null for none), released with FT_Done_Library. A malformed entry
// ends the reading and a property FreeType refuses is passed over, as
// FreeType does. Null when FreeType cannot be set up.
FT_LibraryRec_* NewFontLibrary(const char* properties);

}  // namespace platform
