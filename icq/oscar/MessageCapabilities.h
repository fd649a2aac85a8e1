#pragma once
// The identifiers a message carries to say how it travels and how its text
// is encoded.
#include <string>

// The rendezvous capability of a message relayed through the server.
inline constexpr unsigned char kServerRelayCapability[16] = {
    0x09, 0x46, 0x13, 0x49, 0x4C, 0x7F, 0x11, 0xD1, 0x82, 0x22, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00};

// A type-2 text whose capability text is this one is UTF-8.
inline constexpr char kUtf8CapabilityText[] = "{0946134E-4C7F-11D1-8222-444553540000}";
inline constexpr char kUtf8CapabilityTextLower[] = "{0946134e-4c7f-11d1-8222-444553540000}";

inline bool IsUtf8CapabilityText(const std::string& text) {
    return text == kUtf8CapabilityText || text == kUtf8CapabilityTextLower;
}
