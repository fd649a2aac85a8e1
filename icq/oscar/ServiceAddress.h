#pragma once
// The "host:port" text by which OSCAR replies name the server to go on to.
#include <cstdint>
#include <string>

// The host is the text before the first ':', the port the digits after it
// (0 without any). false for no ':', a ':' at the end, or a port past 65535,
// whose low bits would lead somewhere else.
bool SplitServiceAddress(const std::string& text, std::string* host, std::int32_t* port);
