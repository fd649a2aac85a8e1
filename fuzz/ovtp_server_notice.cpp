// Server notices (0x1073, 0x1074) and the LPS lists of the same bodies.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/ZENTO_CIMMessage.h"
#include "ovtp/OvtpBodyRecords.h"

// One input takes two separate paths: a heap copy becomes the record's packet body for the notice
// reader, while a stream over the original bytes goes to the list reader and then the Base64
// reader.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZENTO_CIMMessage record(1, 9, 0, 0, ZENTO_CString());
    // The extra byte keeps the request above zero for empty input.
    auto* body = static_cast<unsigned char*>(std::malloc(size + 1));
    std::memcpy(body, data, size);
    record.packet.body.reset(body);
    record.packet.bodyLength = static_cast<uint32_t>(size);
    ReadServerNoticeBody(record);
    ZENTO_CBufferInputStream in(data, static_cast<int>(size));
    ZENTO_CVector<ZENTO_CReaderWriter> entries;
    ReadLpsList(in, entries);
    ZENTO_CString text;
    ReadBase64TextPart(in, text);
    return 0;
}
