#pragma once
// One-shot MD5 (RFC 1321): the sign-on password hash and the own icon's hash.
#include <cstddef>

constexpr std::size_t kMd5DigestSize = 16;

// Writes the 16-byte digest of the count bytes at bytes into digest.
void ComputeMD5(const unsigned char* bytes, std::size_t count, unsigned char* digest);
