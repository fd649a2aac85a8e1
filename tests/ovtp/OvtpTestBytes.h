#pragma once
// Small helpers for writing expected bytes by hand and for wrapping a body in
// the record the readers take.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ZENTO_CIMMessage.h"
#include "foundation/ZENTO_CReaderWriter.h"

namespace ovtp_test {

using Bytes = std::vector<uint8_t>;

// "0c 00 08 00" → the bytes.
inline Bytes Hex(std::string_view text) {
    Bytes out;
    int high = -1;
    for (char c : text) {
        int v = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (v < 0)
            continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

inline Bytes Ascii(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// What was written to a stream, from its start.
inline Bytes Written(ZENTO_CReaderWriter& rw) {
    const uint8_t* p = rw.PointerAt(0);
    return p == nullptr ? Bytes() : Bytes(p, p + rw.GetBufferSize());
}

// A raw incoming-packet record holding a copy of the body.
inline std::unique_ptr<ZENTO_CIMMessage> RecordWithBody(const Bytes& body) {
    auto record = std::make_unique<ZENTO_CIMMessage>(1, 9, 0, 0, ZENTO_CString());
    auto* copy = static_cast<unsigned char*>(std::malloc(body.empty() ? 1 : body.size()));
    if (!body.empty())
        std::memcpy(copy, body.data(), body.size());
    record->packet.body.reset(copy);
    record->packet.bodyLength = static_cast<uint32_t>(body.size());
    return record;
}

inline std::u16string Text(const ZENTO_HeapPtr<char16_t>& p) {
    return p == nullptr ? std::u16string() : std::u16string(p.get());
}

}  // namespace ovtp_test
