// The incoming dispatch on arbitrary SNACs: the first byte picks one of the
// SNAC kinds that the dispatch reads, the rest is its data. The SNAC is
// queued and taken by the dispatch as the socket loop would after sign-on,
// with a roster contact, a visible-list entry and an invisible user so that
// every branch of the bookkeeping and of the answers is reached. The engine
// has no connection: answers it tries to send fail at once.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzClocks.h"
#include "icq/oscar/ICQLib.h"

namespace {

constexpr std::uint16_t kKinds[][2] = {
    {1, 0x0A}, {4, 7},    {4, 0x0B},    {0x13, 0x19}, {0x13, 0x1B}, {3, 0x0B}, {3, 0x0C},
    {0x13, 8}, {0x13, 9}, {0x13, 0x0A}, {0x13, 0x1C}, {4, 0x14},    {1, 0x21}, {2, 1},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    InstantClock clock;
    ICQLib engine(&clock);
    SSIUINEntry contact;
    contact.uin = "123456";
    contact.itemId = 2;
    engine.roster.push_back(contact);
    SSIUINEntry seen;
    seen.uin = "654321";
    engine.visibleList.push_back(seen);
    engine.signedOn = data[0] & 0x80 ? 0 : 1;
    engine.m_sentStatusFlags = data[0] & 0x40 ? 0x0100 : 0;
    SNACData snac;
    const auto& kind = kKinds[data[1] % (sizeof kKinds / sizeof kKinds[0])];
    snac.family = kind[0];
    snac.subtype = kind[1];
    snac.data.assign(data + 2, data + size);
    engine.QueueSnac(snac);
    engine.OnSnacReceived();
    engine.OnSnacReceived();

    // The readers the dispatch does not reach.
    std::string uin, title, description, extra;
    engine.ParseStatusMessageReply(&uin, &title, &description, &extra, snac.data);
    ZENTO_CVector<unsigned char> bytes(data + 2, data + size);
    std::uint32_t word = 0;
    engine.ReadUserInfo(&uin, &word, bytes);
    return 0;
}
