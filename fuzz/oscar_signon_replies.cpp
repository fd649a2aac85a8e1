// The sign-on's readers of what a login server sends, on arbitrary bytes.
// The first byte picks the reader; the rest is its input:
//   0 the hello and the older channel-4 login reply, as a byte stream;
//   1 the key reply (second byte: its subtype), 2 the login reply;
//   3 the registration: the image reply (second byte: its subtype), then
//     the registration reply, the rest cut in two at the third byte's share;
//   4 the password change's confirmation;
//   5 the sign-on parameter text, as UTF-16 little-endian.
// The replies are queued as answers to the requests the engine makes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/PairedEngine.h"
#include "icq/oscar/SignOnParameters.h"

namespace {

void ReadLoginStream(PairedEngine& paired, const uint8_t* data, size_t size) {
    paired.Feed(data, size);
    paired.HangUp();
    std::string host;
    std::int32_t port = 0;
    OscarBytes cookie;
    paired.engine.WaitServerHello();
    paired.engine.ReadLegacyLoginReply(&host, &port, &cookie);
}

void Register(PairedEngine& paired, const uint8_t* data, size_t size) {
    if (size < 2) {
        return;
    }
    size_t split = (size - 2) * data[1] / 255;
    paired.Queue(0x17, data[0], 1, data + 2, split);
    paired.Queue(0x17, 0x05, 2, data + 2 + split, size - 2 - split);
    std::string newUin;
    paired.engine.RegisterNewUIN("secret", &newUin);
}

void ReadParameters(const uint8_t* data, size_t size) {
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) {
        text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    }
    ReadSignOnParameters(ZENTO_CString(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    HurriedClock clock;
    PairedEngine paired(clock);
    ICQLib& engine = paired.engine;
    engine.uin = "123456";
    const uint8_t* rest = data + 1;
    size_t left = size - 1;
    OscarBytes key;
    std::string host;
    std::int32_t port = 0;
    switch (data[0] % 6) {
        case 0:
            ReadLoginStream(paired, rest, left);
            break;
        case 1:
            paired.Queue(0x17, rest[0], 1, rest + 1, left - 1);
            engine.WaitAuthKey(1, &key);
            break;
        case 2:
            paired.Queue(0x17, 0x03, 1, rest, left);
            engine.WaitLoginReply(1, &host, &port, &key);
            break;
        case 3:
            Register(paired, rest, left);
            break;
        case 4:
            paired.Queue(0x15, 0x03, 1, rest, left);
            engine.ChangePassword("secret");
            break;
        default:
            ReadParameters(rest, left);
            break;
    }
    return 0;
}
