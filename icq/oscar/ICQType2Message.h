#pragma once
// The ICQ message inside a rendezvous (ICQ's own little-endian layout): plain
// text (type 1), a plugin message (type 26) such as the status-message query
// and answer, and the automatic-message requests (0xE8-0xEC).
#include <cstddef>
#include <cstdint>
#include <string>

#include "icq/oscar/OscarBytes.h"

namespace IcqMessageType {
constexpr std::uint8_t PlainText = 1;
constexpr std::uint8_t Plugin = 26;
constexpr std::uint8_t FirstAutoRequest = 0xE8;
constexpr std::uint8_t LastAutoRequest = 0xEC;
}  // namespace IcqMessageType

constexpr std::size_t kPluginIdSize = 16;
// The status-message plugin, the one plugin the reader accepts, and its function.
extern const unsigned char kStatusPluginId[kPluginIdSize];
constexpr std::uint16_t kStatusPluginFunction = 8;
extern const char kStatusPluginName[];
// The request text is kStatusQueryHead, the requester's uin, kStatusQueryTail.
extern const char kStatusQueryHead[];
extern const char kStatusQueryTail[];

struct ICQType2Message {
    // 1 for a well-formed message of a known type (see the .cpp for the checks).
    int Read(const OscarBytes& bytes, std::size_t offset);
    // Writes the record and cuts the output at its end; false, with out
    // untouched, when a text does not fit its length field.
    bool Write(OscarBytes& out, std::size_t offset) const;

    // The status-message answer's plugin text: uin, index, title, description.
    int ParseStatusReply();
    // The status-message request's plugin text: the requester's uin.
    int ParseStatusQuery();

    std::uint16_t version = 0;
    std::uint16_t sequence = 0;
    std::uint8_t type = 0;
    std::uint8_t flags = 0;
    std::uint16_t status = 0;
    std::uint16_t priority = 0;
    std::string text;
    std::uint32_t foreground = 0;
    std::uint32_t background = 0x00FFFFFF;
    std::string capability;
    unsigned char pluginId[kPluginIdSize] = {};
    std::uint16_t functionId = 0;
    std::string pluginName;
    std::string pluginText;
    // Filled by the two plugin-text parsers, not from the wire.
    std::string uin;
    std::int32_t index = 0;
    std::string title;
    std::string description;
};
