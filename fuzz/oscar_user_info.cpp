// A contact's user-info block and the own-icon reports on arbitrary bytes,
// and the directory's address and phone blocks and the full-information
// parts, each read into records that already hold values.
#include <cstddef>
#include <cstdint>
#include <string>

#include "icq/oscar/ICQLib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OscarBytes bytes(data, data + size);
    ICQLib engine;
    SSIUINEntry contact;
    contact.uin = "123456";
    contact.moodText = "mood";
    engine.roster.push_back(contact);
    std::string uin;
    std::uint32_t status = 0;
    engine.ReadUserInfo(&uin, &status, bytes);
    engine.ReadOwnIconInfo(&bytes);
    engine.OnOwnIconInfo(bytes);

    ICQUserDetails details;
    details.nickname = "old";
    ICQLib::ParseDirectoryAddress(&details, bytes);
    ICQLib::ParseDirectoryPhones(&details, bytes);
    ICQLib::ParseBasicInfo(bytes, &details);
    ICQLib::ParseWorkInfo(bytes, &details);
    ICQLib::ParseMoreInfo(bytes, &details);
    ICQLib::ParseNotes(bytes, &details);
    ICQLib::ParseEmailInfo(bytes, &details);
    ICQLib::ParseInterests(bytes, &details);
    ICQLib::ParseBackground(bytes, &details);
    ICQLib::ParseHomepageCategory(bytes, &details);
    return 0;
}
