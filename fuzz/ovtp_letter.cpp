// A mail letter as the server passes it on from anyone: the parser and the
// lookups a reader makes on what it accepts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ovtp/OvtpBodyRecords.h"
#include "ovtp/ZENTO_CPop3Letter.h"
#include "platform/CodePage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text;
    text.reserve(size);
    for (size_t i = 0; i < size; ++i) text.push_back(platform::Cp1251ToUnicode(data[i]));
    ZENTO_CPop3Letter letter;
    if (!letter.Parse(CrLfToLf(ZENTO_CString(text)))) {
        return 0;
    }
    for (const ZENTO_CPop3Letter::CMultipartBlock* part : letter.parts) {
        if (letter.FindPart(part->contentType) == nullptr)
            __builtin_trap();
    }
    return 0;
}
