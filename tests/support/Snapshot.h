#pragma once
// Golden-picture checks: a rendered surface is compared byte for byte with a
// PNG kept under tests/<suite>/golden/. On a mismatch the actual picture and
// a diff (differing pixels red on a dimmed copy of the golden one) are written
// beside the golden file as <name>.actual.png and <name>.diff.png.
// A missing golden picture fails, unless VELOTAK_UPDATE_GOLDEN=1, which
// writes it from the actual surface.
#include "tests/support/PngWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// The folder holding the golden pictures of one suite, e.g. "ui".
std::string GoldenDirectory(const std::string& suite);

::testing::AssertionResult MatchesGolden(const std::string& suite, const std::string& name,
                                         const SurfaceView& actual);

}  // namespace testsupport
