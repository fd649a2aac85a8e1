/*
 * Compares ComputeMD5 with known digests. Md5Hex turns a string's digest into unspaced upper-case
 * hex for the table of the standard's samples, while the null-pointer case calls ComputeMD5
 * directly with a raw buffer.
 */
#include <gtest/gtest.h>

#include <string>

#include "icq/oscar/ComputeMD5.h"
#include "tests/icq/oscar/OscarTestBytes.h"

namespace {

std::string Md5Hex(const std::string& text) {
    OscarBytes digest(kMd5DigestSize, 0);
    ComputeMD5(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
    std::string hex = ToHex(digest);
    // ToHex puts spaces between bytes, which the table's digests do not have.
    std::erase(hex, ' ');
    return hex;
}

// The test suite of RFC 1321, appendix A.5.
TEST(ComputeMD5Test, RfcTestSuite) {
    struct Case {
        const char* input;
        const char* digest;
    } cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890"
         "123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Md5Hex(c.input), c.digest) << '"' << c.input << '"';
    }
}

// A std::string does not give a null data(), so the empty string of the suite leaves this case
// open. Both must yield the same digest.
TEST(ComputeMD5Test, EmptyInputMayComeWithANullPointer) {
    unsigned char digest[kMd5DigestSize];
    ComputeMD5(nullptr, 0, digest);
    EXPECT_EQ(ToHex(OscarBytes(digest, digest + kMd5DigestSize)),
              "D4 1D 8C D9 8F 00 B2 04 E9 80 09 98 EC F8 42 7E");
}

}  // namespace
