// The TLV readers on arbitrary bytes: a TLV list, the sign-on and sign-off
// payloads, and the number readers of every field read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "icq/oscar/TLVPack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OscarBytes bytes(data, data + size);
    std::size_t offset = size > 0 ? data[0] % 8 : 0;
    TLVPack pack;
    pack.Read(bytes, offset);
    for (const TLVField& field : pack.fields) {
        std::uint8_t u8;
        std::uint16_t u16;
        std::uint32_t u32;
        std::string text;
        field.ReadUInt8(&u8);
        field.ReadUInt16(&u16);
        field.ReadUInt32(&u32);
        field.ReadString(&text);
    }
    OscarBytes again;
    pack.Write(again, 0);
    SignOnPacket signOn;
    signOn.Read(bytes, 0);
    SignOffPacket signOff;
    signOff.Read(bytes, 0);
    TLVField single;
    single.Read(bytes, offset);
    return 0;
}
