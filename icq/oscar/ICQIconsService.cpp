#include "icq/oscar/ICQIconsService.h"

int ICQIconsService::RequestIcon(std::string uin, std::uint16_t iconType, OscarBytes hash,
                                 std::uint8_t flags, OscarBytes* image) {
    ZENTO_CAutoCriticalSection guard(&lock);
    int result = ICQLib::RequestIcon(std::move(uin), iconType, std::move(hash), flags, image);
    if (result == 1) {
        lastActivityTick = Clock().Now();
    } else {
        active = 0;
    }
    return result;
}

void ICQIconsService::CloseSession() {
    active = 0;
    ICQLib::CloseSession();
}

void ICQIconsService::SetServer(ZENTO_CString address) {
    loginServers.clear();
    loginServers.push_back(std::move(address));
}
