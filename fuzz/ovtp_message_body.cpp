// The incoming chat-message body as any server or user may send it, and the
// smile tags of whatever text it yields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/ZENTO_CIMMessage.h"
#include "ovtp/OvtpBodyRecords.h"
#include "imcore/SmileCodes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZENTO_CIMMessage record(1, 9, 0, 0, ZENTO_CString());
    auto* body = static_cast<unsigned char*>(std::malloc(size + 1));
    std::memcpy(body, data, size);
    record.packet.body.reset(body);
    record.packet.bodyLength = static_cast<uint32_t>(size);
    if (!ReadMessageBody(record) || record.buffers.messageText == nullptr) {
        return 0;
    }
    COvtpSmileParser parser{std::u16string(record.buffers.messageText.get())};
    for (;;) {
        SmileCodeEntry smile;
        if (parser.GetNextToken(smile).empty() && smile.id == 0) {
            break;
        }
    }
    return 0;
}
