// FreeType's settings from FREETYPE_PROPERTIES reach the fonts' library as
// FreeType's own start-up would set them, though the library is made with
// only the TrueType modules.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <cstdlib>
#include <ostream>
#include <string>

#include "platform/FontLibrary.h"

namespace {

constexpr FT_UInt kDefaultInterpreter = 40;

// The TrueType interpreter's version and the autohinter's stem darkening:
// one property of each module.
struct Properties {
    FT_UInt interpreter = 0;
    FT_Bool noStemDarkening = 0;
};

Properties Read(FT_Library library) {
    Properties read;
    EXPECT_EQ(0, FT_Property_Get(library, "truetype", "interpreter-version", &read.interpreter));
    EXPECT_EQ(0,
              FT_Property_Get(library, "autofitter", "no-stem-darkening", &read.noStemDarkening));
    return read;
}

struct PropertiesCase {
    const char* name;
    const char* text;
    FT_UInt interpreter;
    FT_Bool noStemDarkening;
};

void PrintTo(const PropertiesCase& c, std::ostream* out) {
    *out << c.name;
}

class FontLibraryProperties : public ::testing::TestWithParam<PropertiesCase> {};

TEST_P(FontLibraryProperties, AreReadEntryByEntryUntilOneIsMalformed) {
    const PropertiesCase& c = GetParam();
    FT_Library library = platform::NewFontLibrary(c.text);
    ASSERT_NE(nullptr, library);
    const Properties read = Read(library);
    EXPECT_EQ(c.interpreter, read.interpreter);
    EXPECT_EQ(c.noStemDarkening, read.noStemDarkening);
    FT_Done_Library(library);
}

const std::string kLongName(129, 'x');
const std::string kLongNameFirst = kLongName + ":a=1 truetype:interpreter-version=35";

INSTANTIATE_TEST_SUITE_P(
    Texts, FontLibraryProperties,
    ::testing::Values(
        PropertiesCase{"none", nullptr, kDefaultInterpreter, 1},
        PropertiesCase{"one", "truetype:interpreter-version=35", 35, 1},
        PropertiesCase{"two_between_blanks",
                       " \tautofitter:no-stem-darkening=0\t truetype:interpreter-version=35 ", 35,
                       0},
        // A module the library lacks, or a value FreeType refuses, is passed over.
        PropertiesCase{"unknown_module_first",
                       "cff:no-stem-darkening=0 truetype:interpreter-version=35", 35, 1},
        PropertiesCase{"refused_value_first",
                       "truetype:interpreter-version=12 autofitter:no-stem-darkening=0",
                       kDefaultInterpreter, 0},
        // A malformed entry ends the reading.
        PropertiesCase{"no_value", "autofitter:no-stem-darkening= truetype:interpreter-version=35",
                       kDefaultInterpreter, 1},
        PropertiesCase{"no_module", ":interpreter-version=35", kDefaultInterpreter, 1},
        PropertiesCase{"no_equals_sign",
                       "truetype:interpreter-version autofitter:no-stem-darkening=0",
                       kDefaultInterpreter, 1},
        PropertiesCase{"after_a_good_one",
                       "autofitter:no-stem-darkening=0 truetype interpreter-version=35",
                       kDefaultInterpreter, 0},
        PropertiesCase{"name_too_long", kLongNameFirst.c_str(), kDefaultInterpreter, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The program's own library takes the environment's properties. It is made
// once per process, so the check runs in a fresh one.
TEST(FontLibrary, TakesTheEnvironmentsProperties) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("FREETYPE_PROPERTIES",
                   "truetype:interpreter-version=35 autofitter:no-stem-darkening=0", 1);
            FT_Library library = platform::FontLibrary();
            if (library == nullptr) {
                std::exit(2);
            }
            const Properties read = Read(library);
            EXPECT_EQ(35u, read.interpreter);
            EXPECT_EQ(0, read.noStemDarkening);
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
