#pragma once
// The "host:port" text by which OSCAR replies name the server to go on to,
// and the migration notice that moves a paused session there.
#include <cstdint>
#include <string>

#include "icq/oscar/OscarBytes.h"

class TLVPack;

// The host is the text before the first ':', the port the digits after it
// (0 without any). false for no ':', a ':' at the end, or a port past 65535,
// whose low bits would lead somewhere else.
bool SplitServiceAddress(const std::string& text, std::string* host, std::int32_t* port);

// TLV 5, the server's address, and TLV 6, the cookie it expects: false
// unless both are there and the address reads.
bool TakeServerAndCookie(const TLVPack& fields, std::string* host, std::int32_t* port,
                         OscarBytes* cookie);

// The notice (SNAC 1/0x12): a count of families, the families, then TLVs
// with the new server and the cookie it expects, as TakeServerAndCookie
// reads them.
bool ReadMigrationNotice(const OscarBytes& data, std::string* host, std::int32_t* port,
                         OscarBytes* cookie);
