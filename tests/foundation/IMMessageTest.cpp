/*
 * Checks the life of a message record: what a fresh one holds, that FreeBuffers can run again on
 * an emptied record, and that deleting through the base class still releases the buffers. The
 * tests fill the owning slots with blocks from malloc or calloc and keep no duty to free them.
 */
#include "foundation/ZENTO_CIMMessage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {

// Returns a malloc block that the receiver has to release with free. The terminator is copied too:
// u"hello" is 5 units plus 1, so 12 bytes.
char16_t* HeapText(const char16_t* text) {
    size_t units = std::char_traits<char16_t>::length(text) + 1;
    auto* copy = static_cast<char16_t*>(std::malloc(units * 2));
    std::memcpy(copy, text, units * 2);
    return copy;
}

static_assert(!std::is_copy_constructible_v<ZENTO_CIMMessage>);
static_assert(!std::is_copy_assignable_v<ZENTO_CIMMessage>);
// The constructor test stores a pointer in firstValue through intptr_t; a narrower field would cut
// it on a 64-bit build.
static_assert(sizeof(ZENTO_CIMMessage::firstValue) == sizeof(void*));

TEST(IMMessage, ConstructionClearsEverySlot) {
    int payload = 0;
    ZENTO_CIMMessage record(7, 3, reinterpret_cast<intptr_t>(&payload), -2, u"");
    EXPECT_EQ(record.sourceId, 7);
    EXPECT_EQ(record.kind, 3);
    EXPECT_EQ(reinterpret_cast<int*>(record.firstValue), &payload);
    EXPECT_EQ(record.secondValue, -2);
    EXPECT_EQ(record.queued, 0);
    EXPECT_EQ(record.origin, nullptr);
    EXPECT_EQ(record.sixStrings.integer1, 0);
    EXPECT_EQ(record.sixStrings.integer2, -1);
    EXPECT_EQ(record.sixStrings.integer3, 0);
    EXPECT_EQ(record.sixStrings.integer4, 1);
    EXPECT_EQ(record.packet.body, nullptr);
    EXPECT_EQ(record.buffers.messageText, nullptr);
    EXPECT_TRUE(record.user.strings.empty());
    EXPECT_TRUE(record.contactList.contacts.empty());
    for (unsigned char b : record.noticeValue) {
        EXPECT_EQ(b, 0);
    }
}

TEST(IMMessage, FreeBuffersReleasesEveryOwnedBlockOnce) {
    auto* record = new ZENTO_CIMMessage(1, 9, 0, 0, u"");
    record->packet.body.reset(static_cast<unsigned char*>(std::malloc(16)));
    record->packet.fromText.reset(HeapText(u"user@example.org"));
    record->buffers.messageText.reset(HeapText(u"hello"));
    record->buffers.richTextExtra.reset(HeapText(u"x"));
    record->buffers.otherBuffers[13].reset(std::malloc(4));
    record->buffers.pointerCount = 2;
    // calloc leaves slots 1 and 2 null, so the array has gaps. One block sits at index 3 although
    // pointerCount is 2, so a walk that stopped at the count would miss it.
    auto* entries = static_cast<void**>(std::calloc(4, sizeof(void*)));
    entries[0] = std::malloc(3);
    entries[3] = std::malloc(5);
    record->buffers.pointerArray.reset(entries);
    record->multichatTitle() = u"conference";

    EXPECT_EQ(ZENTO_CIMMessage::FreeBuffers(record, false), 1);
    EXPECT_EQ(record->packet.body, nullptr);
    EXPECT_EQ(record->buffers.pointerArray, nullptr);
    EXPECT_EQ(record->buffers.pointerCount, 0u);
    EXPECT_EQ(record->multichatTitle(), u"conference");          // texts are not heap buffers
    EXPECT_EQ(ZENTO_CIMMessage::FreeBuffers(record, false), 1);  // nothing left: no double free

    // Refills one slot so that the deleting call has something to free. The record is gone after
    // it and must not be used again.
    record->buffers.richText.reset(HeapText(u"{\\rtf1}"));
    EXPECT_EQ(ZENTO_CIMMessage::FreeBuffers(record, true), 1);  // frees, then deletes
    EXPECT_EQ(ZENTO_CIMMessage::FreeBuffers(nullptr, true), 0);
}

TEST(IMMessage, DestructorReleasesBuffersThroughBasePointer) {
    // Deleting through this pointer type needs a virtual destructor; without one the nick buffer
    // would not be released.
    ZENTO_CObject* object = new ZENTO_CIMMessage(0, 0, 0, 0, u"request");
    static_cast<ZENTO_CIMMessage*>(object)->buffers.requesterNick.reset(HeapText(u"nick"));
    object->Lock();
    object->Unlock();
    delete object;  // the leak checker reports a block left behind
}

}  // namespace
