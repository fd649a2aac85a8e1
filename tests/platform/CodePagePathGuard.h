// Holding the text converters at one set of vector loops for a test, and
// the sets a rule test runs on.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/CodePageVector.h"

namespace codepagetest {

// Holds the converters at one set while it lives; lifts the limit however
// the test ends.
class OnPath {
public:
    explicit OnPath(platform::vec::Path path) { platform::vec::LimitPath(path); }
    ~OnPath() { platform::vec::LimitPath(platform::vec::Path::kAvx512); }
    OnPath(const OnPath&) = delete;
    OnPath& operator=(const OnPath&) = delete;
};

// The portable code alone and the widest set the processor has (the one
// the program takes), where that is another.
inline std::vector<platform::vec::Path> PortableAndWidest() {
    std::vector<platform::vec::Path> paths = {platform::vec::Path::kPlain};
    if (platform::vec::BestPath() != platform::vec::Path::kPlain) {
        paths.push_back(platform::vec::BestPath());
    }
    return paths;
}

// The portable code and every vector set the processor has, narrowest
// first: for the rules whose block edges differ from set to set.
inline std::vector<platform::vec::Path> EveryPathHere() {
    std::vector<platform::vec::Path> paths;
    for (platform::vec::Path path : {platform::vec::Path::kPlain, platform::vec::Path::kSsse3,
                                     platform::vec::Path::kAvx2, platform::vec::Path::kAvx512}) {
        if (platform::vec::HasPath(path)) {
            paths.push_back(path);
        }
    }
    return paths;
}

// A parameterised test's name for its set.
inline std::string PathTestName(const ::testing::TestParamInfo<platform::vec::Path>& info) {
    return platform::vec::PathName(info.param);
}

// A suite of rule tests run once on each of PortableAndWidest().
class OnEachPath : public ::testing::TestWithParam<platform::vec::Path> {
protected:
    void SetUp() override { platform::vec::LimitPath(GetParam()); }
    void TearDown() override { platform::vec::LimitPath(platform::vec::Path::kAvx512); }
};

}  // namespace codepagetest
