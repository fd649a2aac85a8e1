// Sign-on at a login server: the MD5 challenge and response of family 0x17,
// which gives the service server's address and the cookie it expects.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/HostUrl.h"
#include "foundation/SocketResolve.h"
#include "icq/oscar/ComputeMD5.h"
#include "icq/oscar/ICQIconsService.h"
#include "icq/oscar/ICQLib.h"
#include "icq/oscar/SeededRandom.h"
#include "icq/oscar/ServiceAddress.h"
#include "icq/oscar/SignOnParameters.h"
#include "icq/oscar/TLVPack.h"

namespace {

// The same 10 seconds goes to ConnectThroughProxy twice, as both of its time limits.
constexpr std::uint32_t kSignOnConnectMs = 10000;
constexpr std::uint32_t kServerHelloMs = 10000;
constexpr int kHttpProxyType = 1;
constexpr unsigned short kHttpsPort = 443;
constexpr unsigned short kLoginPort = 5190;
// The start-sequence choice is deterministic across sign-ons.
constexpr std::uint32_t kSequenceSeed = 6452155;
// Only this much of a password enters the login hash.
constexpr std::size_t kHashedPasswordBytes = 8;
constexpr std::uint16_t kAuthFamily = 0x17;
constexpr std::uint16_t kLoginReply = 0x03;
constexpr std::uint16_t kKeyReply = 0x07;
constexpr std::uint16_t kErrorTlv = 0x0008;
constexpr std::uint16_t kErrorTextTlv = 0x0004;

// The client's version, language and country, unless the parameter text
// names other fields.
void AppendBuiltInClientFields(ZENTO_CVector<TLVField>& fields) {
    // The explicit integer types choose the TLVField constructor: 0x0014 is built from a 32-bit
    // number, the other numeric fields from 16-bit ones. Dropping a cast could change a field's
    // width.
    fields.push_back(TLVField(std::uint16_t{266}, 0x0016));
    fields.push_back(TLVField(std::uint16_t{20}, 0x0017));
    fields.push_back(TLVField(std::uint16_t{52}, 0x0018));
    fields.push_back(TLVField(std::uint16_t{0}, 0x0019));
    fields.push_back(TLVField(std::uint16_t{3002}, 0x001A));
    fields.push_back(TLVField(std::uint32_t{1085}, 0x0014));
    fields.push_back(TLVField(std::string("en"), 0x000F));
    fields.push_back(TLVField(std::string("us"), 0x000E));
}

std::size_t ChooseSequencePair(std::size_t pairs) {
    if (pairs == 0) {
        return 0;
    }
    SeededRandom random(kSequenceSeed);
    // Scales a draw of up to 32767 onto 0 to pairs - 1: with 5 pairs, a draw of 16384 gives 16384
    // * 4 / 32767 = 2. The generator is seeded anew on each call, so a list of the same size gives
    // the same index.
    std::size_t index = static_cast<std::size_t>(random.Next()) * (pairs - 1) / 32767;
    return index < pairs ? index : 0;
}

}  // namespace

// Runs the login exchange, then moves to the service server with the address and cookie from the
// reply. Both pointers must be valid, since they are read unchecked. With authOnly set, success
// means that the login server gave an address and cookie, and no service connection is opened.
int ICQLib::SignOn(const ProxySettings* proxySettings, std::uint32_t* serverIndex) {
    CheckThread("SignOn");
    if (!signOnEnabled) {
        return 0;
    }
    proxy = *proxySettings;
    // Cleared before the first exchange because TakeAuthError writes only the fields it finds; an
    // earlier refusal would otherwise still show after this attempt.
    authErrorCode = 0;
    authErrorText.clear();
    signedOn = 0;
    ResetReceiveState();
    receiveDepth = 0;
    signOnTick = 0;
    if (snacQueue) {
        snacQueue->Clear();
    }
    if (!iconService) {
        iconService = std::make_unique<ICQIconsService>();
    }
    CloseSocket();
    if (!socket.Create(0, ownerStopEvent, platform::INVALID_SOCKET, 0)) {
        return 0;
    }
    if (loginServers.empty()) {
        return 0;
    }
    // The reset goes back through the pointer, so the caller sees which server was used: with 3
    // servers, an index of 3 becomes 0.
    if (*serverIndex >= loginServers.size()) {
        *serverIndex = 0;
    }
    const ZENTO_CString& entry = loginServers[*serverIndex];
    unsigned short port = kLoginPort;
    // An HTTP proxy forces port 443 even when the entry names its own. Otherwise the entry's port
    // counts, and 5190 stands in when none can be read from it.
    if (proxy.type == kHttpProxyType) {
        port = kHttpsPort;
    } else if (!GetPortFromAddress(entry, &port)) {
        port = kLoginPort;
    }
    ZENTO_CString target = SetUrlPort(entry, port);
    if (!socket.ConnectThroughProxy(proxy, target, kSignOnConnectMs, kSignOnConnectMs, 1)) {
        return 0;
    }
    std::size_t pair = ChooseSequencePair(sequenceStarts.size());
    // With no sequence pairs the index 0 fails this test and flapSequence keeps its value.
    // Otherwise first numbers the login connection, and second of the same pair the service
    // connection.
    if (pair < sequenceStarts.size()) {
        flapSequence = sequenceStarts[pair].first;
    }

    std::uint32_t keyId = 0;
    std::uint32_t loginId = 0;
    OscarBytes key;
    OscarBytes cookie;
    std::string host;
    std::int32_t servicePort = 0;
    // The chain stops at the first step that fails, and its order matters: keyId ties the key
    // reply to its request, the key must be there before the login hash is made, and loginId picks
    // out the final reply.
    bool authorised = WaitServerHello() && SendClientHello() && RequestAuthKey(&keyId) &&
                      WaitAuthKey(keyId, &key) && SendLoginRequest(&loginId, &key) &&
                      WaitLoginReply(loginId, &host, &servicePort, &cookie);
    int serviceUp = 0;
    if (authorised) {
        SendSignOffFrame();
        CloseSocket();
        if (authOnly) {
            return 1;
        }
        if (pair < sequenceStarts.size()) {
            flapSequence = sequenceStarts[pair].second;
        }
        serviceUp = OpenServiceConnection(proxySettings, host, servicePort, &cookie, 0);
    }
    // In authOnly mode a successful login has returned already, so getting here means it failed. A
    // stop request gives 0 as well, even if the service connection came up, and leaves signedOn at
    // 0.
    if (StopRequested() || authOnly) {
        return 0;
    }
    signedOn = 1;
    return serviceUp;
}

// Reads a single frame and fails if it is on another channel, rather than waiting for the next.
// OpenServiceConnection uses it too, as both servers speak first.
int ICQLib::WaitServerHello() {
    CheckThread("WaitServerHello");
    FLAPFrame hello;
    if (hello.Receive(&socket, kServerHelloMs) != 1 || hello.channel != FlapChannel::SignOn) {
        return 0;
    }
    SignOnPacket packet;
    return packet.Read(hello.data, 0) ? 1 : 0;
}

// The hello carries no fields. On the service connection SendCookie takes its place, with the
// cookie in the same kind of packet.
int ICQLib::SendClientHello() {
    SignOnPacket packet;
    OscarBytes bytes;
    if (!packet.Write(bytes, 0)) {
        return 0;
    }
    return SendFrame(FlapChannel::SignOn, std::move(bytes)) == OscarResult::Ok ? 1 : 0;
}

int ICQLib::RequestAuthKey(std::uint32_t* requestId) {
    TLVPack request;
    request.fields.push_back(TLVField(uin, 0x0001));
    request.fields.push_back(TLVField(nullptr, 0, 0x004B));
    request.fields.push_back(TLVField(nullptr, 0, 0x005A));
    OscarBytes body;
    if (!request.Write(body, 0)) {
        return 0;
    }
    return SendSnac(kAuthFamily, 0x06, requestId, &body) == OscarResult::Ok ? 1 : 0;
}

int ICQLib::WaitAuthKey(std::uint32_t requestId, OscarBytes* key) {
    SNACData reply;
    reply.family = kAuthFamily;
    reply.requestId = requestId;
    // The subtype is left open here because two answers are possible: the key, or a login reply
    // that refuses the UIN before any password is sent.
    if (WaitSnac(&reply, kReplyTimeoutMs) != OscarResult::Ok) {
        return 0;
    }
    if (reply.subtype == kLoginReply) {
        TLVPack refusal;
        if (refusal.Read(reply.data, 0)) {
            TakeAuthError(refusal);
        }
        return 0;
    }
    // A 2-byte length and at least 3 key bytes must be there. A length word of 10 then needs 12
    // bytes in all; anything behind the key is ignored.
    if (reply.subtype != kKeyReply || reply.data.size() < 5) {
        return 0;
    }
    std::size_t length = oscar::GetU16BE(reply.data.data());
    if (reply.data.size() < length + 2) {
        return 0;
    }
    key->assign(reply.data.begin() + 2, reply.data.begin() + 2 + length);
    return 1;
}

int ICQLib::SendLoginRequest(std::uint32_t* requestId, const OscarBytes* key) {
    SignOnParameters parameters = ReadSignOnParameters(parameterXml);
    TLVPack request;
    request.fields.push_back(TLVField(uin, 0x0001));
    request.fields.push_back(TLVField(parameters.clientText, 0x0003));

    // The digest covers the key, the start of the password and the salt, in that order; another
    // order gives a different digest. A password of "longpassword" adds just "longpass", and a
    // shorter one goes in whole.
    OscarBytes hashed = *key;
    std::size_t passwordBytes = std::min(password.size(), kHashedPasswordBytes);
    hashed.insert(hashed.end(), password.begin(), password.begin() + passwordBytes);
    hashed.insert(hashed.end(), parameters.salt.begin(), parameters.salt.end());
    unsigned char digest[kMd5DigestSize] = {};
    ComputeMD5(hashed.data(), hashed.size(), digest);
    request.fields.push_back(TLVField(digest, kMd5DigestSize, 0x0025));

    if (!parameters.present) {
        AppendBuiltInClientFields(request.fields);
    }
    for (TLVField& field : parameters.fields) {
        request.fields.push_back(std::move(field));
    }

    OscarBytes body;
    if (!request.Write(body, 0)) {
        return 0;
    }
    return SendSnac(kAuthFamily, 0x02, requestId, &body) == OscarResult::Ok ? 1 : 0;
}

int ICQLib::WaitLoginReply(std::uint32_t requestId, std::string* host, std::int32_t* port,
                           OscarBytes* cookie) {
    SNACData reply;
    reply.family = kAuthFamily;
    reply.subtype = kLoginReply;
    reply.requestId = requestId;
    if (WaitSnac(&reply, kReplyTimeoutMs) != OscarResult::Ok) {
        return 0;
    }
    TLVPack fields;
    if (!fields.Read(reply.data, 0)) {
        return 0;
    }
    // Taken before the address and cookie are looked for, so that a refusal, which may lack both,
    // still leaves its code and text for the caller.
    TakeAuthError(fields);
    return TakeServerAndCookie(fields, host, port, cookie) ? 1 : 0;
}

void ICQLib::TakeAuthError(const TLVPack& reply) {
    const TLVField* error = reply.Find(kErrorTlv);
    std::uint16_t value = 0;
    if (error != nullptr && error->ReadUInt16(&value)) {
        authErrorCode = value;
    }
    if (const TLVField* text = reply.Find(kErrorTextTlv)) {
        text->ReadString(&authErrorText);
    }
}

int ICQLib::SendSignOffFrame() {
    return SendFrame(FlapChannel::SignOff, OscarBytes()) == OscarResult::Ok ? 1 : 0;
}
