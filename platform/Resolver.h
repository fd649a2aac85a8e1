#pragma once
// IPv4 name resolution through getaddrinfo, with a test hook that maps names
// to loopback addresses (optionally slow, to stop a lookup half-way).
#include <cstdint>
#include <string>

namespace platform {

// First IPv4 address of the name, in network byte order. False when the
// name does not resolve.
bool ResolveIPv4(const char* host, std::uint32_t* addressNetworkOrder);
// Dotted text of a network-order address ("" on failure).
std::string FormatIPv4(std::uint32_t addressNetworkOrder);
// A dotted IPv4 text as inet_addr reads it; false when it is not one.
bool ParseIPv4(const char* text, std::uint32_t* addressNetworkOrder);

// Tests: answer this name with the dotted address (empty: "does not resolve")
// after delayMs. Cleared by ClearHostOverridesForTests.
void SetHostOverrideForTests(const std::string& name, const std::string& dotted, int delayMs = 0);
void ClearHostOverridesForTests();

}  // namespace platform
