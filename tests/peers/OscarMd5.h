// MD5 (RFC 1321) for the fake OSCAR server's check of the login hash and for
// the hashes of uploaded icons; written here so that the server does not lean
// on the client's digest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tests/peers/OscarWire.h"

namespace peers::oscar {

using Digest = std::array<uint8_t, 16>;

Digest Md5(const uint8_t* data, size_t size);
Digest Md5(const Bytes& bytes);

// What a client must send in TLV 0x25 of its login request: MD5 over the key,
// the password cut to its first 8 bytes, and the salt text.
Digest LoginHash(const Bytes& key, std::string_view password, std::string_view salt);

}  // namespace peers::oscar
