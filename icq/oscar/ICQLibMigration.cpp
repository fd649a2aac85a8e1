// A server about to move the session elsewhere pauses it: the client
// acknowledges with its families, then either resumes where it is or
// migrates to the server that the migration notice names.
#include <cstdint>
#include <string>

#include "icq/oscar/ICQLib.h"
#include "icq/oscar/ServiceAddress.h"

namespace {

constexpr std::uint16_t kServiceFamily = 0x0001;
constexpr std::uint16_t kPauseAck = 0x000C;
constexpr std::uint16_t kResume = 0x000D;
constexpr std::uint16_t kMigration = 0x0012;

constexpr std::uint16_t kPausedFamilies[] = {0x0001, 0x0013, 0x0002, 0x0003,
                                             0x0015, 0x0004, 0x0009, 0x0010};

}  // namespace

int ICQLib::HandleServerPause() {
    OscarBytes families(sizeof kPausedFamilies, 0);
    for (std::size_t i = 0; i < std::size(kPausedFamilies); ++i) {
        oscar::PutU16BE(families.data() + 2 * i, kPausedFamilies[i]);
    }
    if (SendSnac(kServiceFamily, kPauseAck, nullptr, &families) != OscarResult::Ok) {
        return 0;
    }
    ZENTO_CVector<SNACData> answers(2);
    answers[0].family = kServiceFamily;
    answers[0].subtype = kMigration;
    answers[1].family = kServiceFamily;
    answers[1].subtype = kResume;
    std::uint32_t index = 0;
    if (WaitSnac(nullptr, kReplyTimeoutMs, &answers, &index) != OscarResult::Ok) {
        return 0;
    }
    if (index == 1) {
        return 1;
    }
    std::string host;
    std::int32_t port = 0;
    OscarBytes cookie;
    if (!ReadMigrationNotice(answers[0].data, &host, &port, &cookie)) {
        return 0;
    }
    CloseSession();
    ResetReceiveState();
    int moved = OpenServiceConnection(&proxy, host, port, &cookie, 0);
    if (!moved) {
        OnConnectionLost();
    }
    return moved;
}
