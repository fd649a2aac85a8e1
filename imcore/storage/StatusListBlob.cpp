/*
 * Turns a status list into one run of bytes and back, entry after entry, with no count or end
 * mark: decoding simply goes on while the bytes last.
 */
#include "imcore/storage/StatusListBlob.h"

namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

std::vector<uint8_t> EncodeStatusList(const StatusList& list) {
    std::vector<uint8_t> out;
    for (const StatusEntry& entry : list) {
        PutU32(out, static_cast<uint32_t>(entry.id));
        PutU32(out, static_cast<uint32_t>(entry.text.size()));
        for (char16_t unit : entry.text) {
            out.push_back(static_cast<uint8_t>(unit & 0xFF));
            out.push_back(static_cast<uint8_t>(unit >> 8));
        }
    }
    return out;
}

StatusList DecodeStatusList(const uint8_t* data, size_t size) {
    StatusList list;
    size_t pos = 0;
    // pos does not pass size, so the unsigned difference cannot wrap; 8 is the id plus the length.
    while (data != nullptr && size - pos >= 8) {
        const int32_t id = static_cast<int32_t>(GetU32(data + pos));
        const uint32_t units = GetU32(data + pos + 4);
        pos += 8;
        // Dividing what is left avoids doubling a length that could overflow. With 13 bytes left
        // and 7 units claimed, 6 < 7 ends the loop, and the entries already read are kept.
        if ((size - pos) / 2 < units) {
            break;
        }
        std::u16string text(units, u'\0');
        for (uint32_t i = 0; i < units; ++i) {
            text[i] = static_cast<char16_t>(data[pos + 2 * i] | (data[pos + 2 * i + 1] << 8));
        }
        pos += static_cast<size_t>(units) * 2;
        list.emplace_back(id, std::move(text));
    }
    return list;
}
