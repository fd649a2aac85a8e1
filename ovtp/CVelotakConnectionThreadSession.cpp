// The session rows of the dispatcher (hello answer, login answer, logout,
// keep-alive period) and the senders of login, status and status text.
#include <algorithm>
#include <cstring>
#include <string>

#include "ovtp/COvtpMessage.h"
#include "ovtp/CVelotakConnectionThread.h"
#include "ovtp/OvtpBodyRecords.h"

using namespace platform;
using COvtpMessage = CVelotakConnectionThread::COvtpMessage;

namespace {
constexpr uint32_t kMinimumKeepAliveSeconds = 2;
constexpr int kMaxLoginLength = 127;
constexpr int kMaxPasswordLength = 63;
constexpr uint32_t kLogoutEnds = 0x10;
// Looked at only when kLogoutEnds is set too.
constexpr uint32_t kLogoutAntiSpam = 0x20;

// Record kinds through which bodies reach their handlers.
constexpr int32_t kHelloAckRecord = 2;
constexpr int32_t kLoginRejectedRecord = 4;

// Little-endian, whatever the machine's own order: the bytes 10 27 00 00 give 0x2710, which is
// 10000. The caller makes sure that four bytes are there.
uint32_t ReadWord(const unsigned char* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// The server's period in seconds as milliseconds, at least two seconds. A
// period too long for the tick counter is held at the longest it can time,
// rather than wrapping round to a short one.
DWORD PeriodMs(uint32_t seconds, DWORD unitMs) {
    constexpr uint64_t kLongest = 0x7FFFFFFF;
    // Multiplied in 64 bits. With a unit of 1000, 0 seconds becomes 2000 ms, and 5000000 seconds
    // becomes 5000000000, which is held at 2147483647; in 32 bits it would have wrapped to
    // 705032704.
    const uint64_t ms = uint64_t(std::max(seconds, kMinimumKeepAliveSeconds)) * unitMs;
    return static_cast<DWORD>(std::min(ms, kLongest));
}

// Any status without a case of its own goes out as 1, the code for online.
uint32_t StatusCode(int32_t status) {
    switch (status) {
        case ImStatusOffline:
            return 0;
        case ImStatusAway:
            return 2;
        case ImStatusInvisible:
            return 0x80000001u;
        default:
            return 1;
    }
}
}  // namespace

// Takes one whole packet. The session's own codes are handled here and the rest go to
// DispatchOtherPacket; the result is 0 for every code.
int CVelotakConnectionThread::DispatchPacket(const unsigned char* packet) {
    const OvtpPacketHeader header = OvtpPacketHeader::Parse(packet);
    const unsigned char* body = packet + kOvtpHeaderSize;
    switch (header.messageCode) {
        case OvtpCode::HelloAck: {
            COvtpMessage record(COvtpMessage::Kind{kHelloAckRecord});
            record.body.Write(body, static_cast<int>(header.bodyLength));
            HandleHelloAck(record);
            connectionStage = ImStageConnected;
            break;
        }
        case OvtpCode::LoginAccepted:
            HandleLoginAccepted();
            break;
        case OvtpCode::LoginRejected: {
            COvtpMessage record(COvtpMessage::Kind{kLoginRejectedRecord});
            record.body.Write(body, static_cast<int>(header.bodyLength));
            HandleLoginRejected(record);
            break;
        }
        case OvtpCode::Logout:
            HandleLogout(body, header.bodyLength);
            break;
        case OvtpCode::KeepAlivePeriod:
            HandleKeepAlivePeriod(body, header.bodyLength);
            break;
        default:
            DispatchOtherPacket(header.messageCode, packet);
            break;
    }
    return 0;
}

// A body too short for the period counts as 0 seconds, which PeriodMs raises to two. The login
// goes out only now, once the server has answered the hello.
void CVelotakConnectionThread::HandleHelloAck(COvtpMessage& record) {
    int ok = 0;
    uint32_t seconds = record.body.ReadUInt32(&ok);
    if (!ok) {
        seconds = 0;
    }
    keepAlivePeriod = PeriodMs(seconds, timings_.keepAliveUnitMs);
    SendLogin();
    connectionStage = ImStageConnected;
}

// Changes the period alone and leaves lastKeepAlive as it is. A body under four bytes gives the
// two-second minimum.
void CVelotakConnectionThread::HandleKeepAlivePeriod(const unsigned char* body,
                                                     uint32_t bodyLength) {
    uint32_t seconds = bodyLength >= 4 ? ReadWord(body) : 0;
    keepAlivePeriod = PeriodMs(seconds, timings_.keepAliveUnitMs);
}

// Setting lastKeepAlive one period back may wrap below zero, which is harmless in unsigned
// arithmetic: at tick 1000 with a period of 30000, the difference still comes out as 30000.
// loginAccepted_ is set before the semaphore is released, so that a woken loop finds it set.
void CVelotakConnectionThread::HandleLoginAccepted() {
    // The first keep-alive is due at once.
    lastKeepAlive = GetTickCount() - keepAlivePeriod;
    keepAliveRunning = true;
    loginAccepted_ = true;
    ReportLoginAccepted();
    // Requests queued while connecting waited for this; wake the loop once
    // for each of them.
    const size_t held = QueuedPacketCount();
    // ReleaseSemaphore refuses a count of zero, hence the test. One call adds at most 1000 wakes:
    // 1500 held packets give 1000.
    if (held > 0) {
        ReleaseSemaphore(sendSemaphore, static_cast<LONG>(std::min<size_t>(held, 1000)), nullptr);
    }
    SendStatus();
}

// The server refused the account. Trying again by itself would only get the
// account locked, so the session ends here and waits to be asked again.
void CVelotakConnectionThread::HandleLoginRejected(COvtpMessage& record) {
    std::u16string text;
    int ok = 0;
    const uint32_t length = record.body.ReadUInt32(&ok);
    // The body is a four-byte length followed by the text. With a buffer size of 20, left is 16,
    // so a length of 17 is refused before any memory is taken for it, and the text stays empty.
    const int left = record.body.GetBufferSize() - 4;
    if (ok && left >= 0 && length <= static_cast<uint32_t>(left)) {
        std::string bytes(length, '\0');
        // An empty text is valid and needs no read. Otherwise the read must deliver the full
        // length, or the text is dropped.
        if (length == 0 ||
            record.body.Read(bytes.data(), static_cast<int>(length)) == static_cast<int>(length)) {
            text = ZENTO_CString(bytes.c_str()).ToStdString();
        }
    }
    // Reached whether or not the text could be read: a refusal ends the session even without a
    // reason to show.
    bReconnect = 0;
    bTxLoop = 0;
    ReportLoginRejected(text);
}

void CVelotakConnectionThread::HandleLogout(const unsigned char* body, uint32_t bodyLength) {
    // A shorter body carries no flags and leaves disconnectReason as it was, but the steps at the
    // end still run.
    if (bodyLength >= 4) {
        disconnectReason = ImDisconnectNone;
        const uint32_t flags = ReadWord(body);
        // Flags 0x30 end the session as anti-spam and 0x10 as used elsewhere. 0x20 alone leaves
        // the reason at none and both loop flags untouched.
        if (flags & kLogoutEnds) {
            bTxLoop = 0;
            bReconnect = 0;
            disconnectReason =
                (flags & kLogoutAntiSpam) ? ImDisconnectAntiSpam : ImDisconnectUsedElsewhere;
        }
    }
    // The stage changes before the event is signalled, so that whoever reacts to the event already
    // reads the idle stage.
    connectionStage = ImStageIdle;
    SignalEvent(ImEventConnectionStateChanged);
    SetAllContactsOffline();
}

// ---- senders ----

void CVelotakConnectionThread::SendLogin() {
    ZENTO_CString loginText = ZENTO_CIMConnectionThread::GetLogin();
    ZENTO_CString passwordText = ZENTO_CIMConnectionThread::GetPassword();
    const int loginLength = loginText.GetLength();
    const int passwordLength = passwordText.GetLength();
    // A login of 1 to 127 and a password of 1 to 63 characters are accepted. Outside that no
    // packet is queued, and bReconnect is cleared so that the same unusable account is not tried
    // again.
    if (loginLength < 1 || loginLength > kMaxLoginLength || passwordLength < 1 ||
        passwordLength > kMaxPasswordLength) {
        bReconnect = 0;
        return;
    }
    auto* packet = new COvtpMessage(static_cast<int32_t>(sourceId));
    packet->messageCode = OvtpCode::Login;
    WriteLoginBody(packet->body, loginText, passwordText, GetClientInfo());
    QueueMessage(packet);
}

int CVelotakConnectionThread::SendStatus() {
    StatusList current = GetStatus();
    // The first entry of the status list decides; an empty list counts as online.
    const int32_t id = current.empty() ? ImStatusOnline : current.front().id;
    auto* packet = new COvtpMessage(static_cast<int32_t>(sourceId));
    packet->messageCode = OvtpCode::ChangeStatus;
    packet->presetSequence = TakeRequestSequence();
    WriteStatusBody(packet->body, StatusCode(id));
    QueueMessage(packet);
    // Signalled by every call, right after the packet is queued and without waiting for an answer
    // from the server.
    SignalEvent(ImEventLoginSucceeded);
    return 1;
}

// Sets no preset sequence, unlike SendStatus.
void CVelotakConnectionThread::SendMicroblogText(ZENTO_CString text) {
    auto* packet = new COvtpMessage(static_cast<int32_t>(sourceId));
    packet->messageCode = OvtpCode::MicroblogText;
    WriteMicroblogBody(packet->body, text);
    QueueMessage(packet);
}
