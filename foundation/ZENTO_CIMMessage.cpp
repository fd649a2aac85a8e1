#include "foundation/ZENTO_CIMMessage.h"

#include <utility>

ZENTO_CIMMessage::ZENTO_CIMMessage(int32_t sourceId_, int32_t kind_, intptr_t firstValue_,
                                   intptr_t secondValue_, ZENTO_CString text_)
    : sourceId(sourceId_),
      kind(kind_),
      firstValue(firstValue_),
      secondValue(secondValue_),
      text(std::move(text_)) {}

namespace {

// The blocks the pointer array's entries point to: the one kind of buffer
// that its owning pointer alone does not free.
void FreePointerArray(ZENTO_CIMMessage::BufferBlock& buffers) {
    if (buffers.pointerArray != nullptr) {
        void** entries = buffers.pointerArray.get();
        for (uint64_t i = 0; i < 2ull * buffers.pointerCount; ++i) {
            std::free(entries[i]);
            entries[i] = nullptr;
        }
        buffers.pointerArray.reset();
    }
    buffers.pointerCount = 0;
}

}  // namespace

// Every other buffer is freed by its own member: one record is made and
// dropped per packet, and going over them twice is measurable there.
ZENTO_CIMMessage::~ZENTO_CIMMessage() {
    FreePointerArray(buffers);
}

int ZENTO_CIMMessage::FreeBuffers(ZENTO_CIMMessage* record, bool deleteRecord) {
    if (record == nullptr) {
        return 0;
    }
    PacketBlock& packet = record->packet;
    packet.body.reset();
    packet.fromText.reset();
    packet.text24.reset();

    BufferBlock& buffers = record->buffers;
    buffers.messageText.reset();
    buffers.richTextBase64.reset();
    buffers.richTextBytes.reset();
    buffers.richText.reset();
    buffers.requesterNick.reset();
    buffers.richTextExtra.reset();
    for (ZENTO_HeapPtr<void>& buffer : buffers.otherBuffers) {
        buffer.reset();
    }
    FreePointerArray(buffers);
    if (deleteRecord) {
        delete record;
    }
    return 1;
}
