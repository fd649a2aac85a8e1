// The older sign-on, which no part of the client uses any more: the password
// goes in the first frame, roasted, and the server answers on channel 4.
// With it, a plain connect that keeps the owner's loop turning.
#include <cstdint>
#include <string>

#include "foundation/SocketResolve.h"
#include "icq/oscar/ICQLib.h"
#include "icq/oscar/ServiceAddress.h"
#include "icq/oscar/TLVPack.h"
#include "platform/Socket.h"

namespace {

// Given to each of the two Receive calls in ReadLegacyLoginReply, so a slow server can hold that
// method for about twice this long.
constexpr std::uint32_t kLegacyReplyMs = 10000;
constexpr std::uint32_t kConnectLimitMs = 10000;
// Also the longest wait between two stop checks or two OnIdle calls while a connect is pending.
constexpr int kConnectStepMs = 100;

// The published OSCAR roasting key.
constexpr unsigned char kRoastKey[] = {0xF3, 0x26, 0x81, 0xC4, 0x39, 0x86, 0xDB, 0x92,
                                       0x71, 0xA3, 0xB9, 0xE6, 0x53, 0x7A, 0x95, 0x7C};
const char kLegacyClientText[] = "ICQ Inc. - Product of ICQ (TM).2003a.5.47.1.3800.85";

}  // namespace

// XOR with a repeating key, so the same call with the same key also restores the input. With
// kRoastKey, a first byte '1' (0x31) becomes 0x31 ^ 0xF3 = 0xC2, and the byte at index 16 starts
// again at key[0]. output needs room for count bytes and may be the input buffer itself.
void RoastBytes(unsigned char* output, const unsigned char* input, int count,
                const unsigned char* key, int keyLength) {
    for (int i = 0; i < count; ++i) {
        // Without the test an empty key would mean a modulo by zero; with it the bytes are copied
        // as they are.
        output[i] = keyLength > 0 ? input[i] ^ key[i % keyLength] : input[i];
    }
}

int ICQLib::SendRoastedLogin() {
    OscarBytes roasted(password.size(), 0);
    RoastBytes(roasted.data(), reinterpret_cast<const unsigned char*>(password.data()),
               static_cast<int>(password.size()), kRoastKey, sizeof kRoastKey);
    SignOnPacket packet;
    packet.fields.push_back(TLVField(uin, 0x0001));
    packet.fields.push_back(TLVField(&roasted, 0x0002));
    packet.fields.push_back(TLVField(std::string(kLegacyClientText), 0x0003));
    packet.fields.push_back(TLVField(std::uint16_t{266}, 0x0016));
    // The numbers from here to field 0x0014 repeat the 5, 47, 1, 3800 and 85 that end
    // kLegacyClientText, so the text and the fields have to change together.
    packet.fields.push_back(TLVField(std::uint16_t{5}, 0x0017));
    packet.fields.push_back(TLVField(std::uint16_t{47}, 0x0018));
    packet.fields.push_back(TLVField(std::uint16_t{1}, 0x0019));
    packet.fields.push_back(TLVField(std::uint16_t{3800}, 0x001A));
    packet.fields.push_back(TLVField(std::uint32_t{85}, 0x0014));
    packet.fields.push_back(TLVField(std::string("en"), 0x000F));
    packet.fields.push_back(TLVField(std::string("us"), 0x000E));
    OscarBytes bytes;
    if (!packet.Write(bytes, 0)) {
        return 0;
    }
    return SendFrame(FlapChannel::SignOn, std::move(bytes)) == OscarResult::Ok ? 1 : 0;
}

// Expects exactly two frames in this order: a greeting on the sign-on channel, then the answer on
// the sign-off channel. A timeout, another channel or an unreadable body at either step gives 0.
int ICQLib::ReadLegacyLoginReply(std::string* host, std::int32_t* port, OscarBytes* cookie) {
    CheckThread("ReadLegacyLoginReply");
    FLAPFrame hello;
    SignOnPacket greeting;
    if (hello.Receive(&socket, kLegacyReplyMs) != 1 || hello.channel != FlapChannel::SignOn ||
        !greeting.Read(hello.data, 0)) {
        return 0;
    }
    FLAPFrame reply;
    SignOffPacket fields;
    if (reply.Receive(&socket, kLegacyReplyMs) != 1 || reply.channel != FlapChannel::SignOff ||
        !fields.Read(reply.data, 0)) {
        return 0;
    }
    // Runs before the server and cookie are looked for, so an error in the answer is taken even
    // when the login yields neither.
    TakeAuthError(fields);
    return TakeServerAndCookie(fields, host, port, cookie) ? 1 : 0;
}

// On success the caller owns the returned socket, which stays non-blocking. Every failure after
// the socket is opened closes it here.
platform::SOCKET ICQLib::ConnectTcp(std::string host, unsigned short port) {
    CheckThread("ConnectTcp");
    sockaddr_in address{};
    ZENTO_CString dotted;
    unsigned short ignored = 0;
    int resolved = 0;
    if (!ResolveHostAddress(ZENTO_CString(host.c_str()), dotted, &ignored, &address, &resolved, 1,
                            ownerStopEvent) ||
        !resolved) {
        return platform::INVALID_SOCKET;
    }
    // Set after resolving, so the port asked for replaces whatever the lookup left in address.
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    platform::SOCKET handle = platform::OpenSocket(false);
    if (handle == platform::INVALID_SOCKET) {
        return handle;
    }
    // Non-blocking mode has to come first: a blocking connect would hold the thread, and
    // FinishConnect could neither call OnIdle nor notice a stop.
    if (platform::SetSocketNonBlocking(handle, true) == 0 && FinishConnect(handle, address)) {
        return handle;
    }
    platform::closesocket(handle);
    return platform::INVALID_SOCKET;
}

// Waits in short steps until the connect is decided, and leaves closing the handle to ConnectTcp.
bool ICQLib::FinishConnect(platform::SOCKET handle, const sockaddr_in& address) {
    if (platform::SocketConnect(handle, address) == 0) {
        return true;
    }
    if (platform::WSAGetLastError() != platform::WSAEWOULDBLOCK) {
        return false;
    }
    std::uint32_t start = Clock().Now();
    for (;;) {
        int ready = platform::PollSocket(handle, true, kConnectStepMs);
        if (ready > 0) {
            // A socket also turns ready when its connect has failed; only the pending error tells
            // the two apart.
            return platform::GetSocketPendingError(handle) == 0;
        }
        // An interrupted poll is no failure: it goes on to the stop and time checks and is tried
        // again.
        if (ready < 0 && platform::WSAGetLastError() != platform::WSAEINTR) {
            return false;
        }
        if (StopRequested() || Clock().Now() - start >= kConnectLimitMs) {
            return false;
        }
        OnIdle();
    }
}
