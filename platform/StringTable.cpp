#include "platform/StringTable.h"

#include <utility>

namespace platform {
namespace {

struct StringResource {
    unsigned id;
    const char16_t* text;
};

// No code of the program loads a text by id yet; new rows go here, in id order.
constexpr StringResource kStrings[] = {
    {0, nullptr},
};

}  // namespace

const char16_t* LoadStringResource(unsigned id) {
    for (const auto& row : kStrings) {
        if (row.text != nullptr && row.id == id)
            return row.text;
    }
    return nullptr;
}

}  // namespace platform
