#pragma once
// One mail or server notice, as the sessions queue it for the mail tab.
// Declared here because the protocol base owns the queues that carry it.
#include <array>
#include <cstdint>
#include <string>

struct NewMailRecord {
    int32_t reserved = 0;
    uint32_t leadingValue = 0;  // leading value of the new-mail body; 0 in server notices
    std::u16string sender;
    std::u16string subject;
    std::array<uint8_t, 8> letterId{};  // opaque; the mail tab compares it bytewise
    bool reservedFlag = false;
    bool noSubject = true;

    bool operator==(const NewMailRecord&) const = default;
};
