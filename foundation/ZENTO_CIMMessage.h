#pragma once
// The record that passes through a session thread: an outgoing request in the
// send queue, an incoming packet with its body and the values read from it,
// or a labelled event. A header, then blocks of typed slots that each client
// fills for its kinds. Slots that carry pointers are pointer-sized; heap
// buffers (malloc'd texts and blobs) are owned by the record and freed by it.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "foundation/ZENTO_CLazyList.h"
#include "foundation/ZENTO_CList.h"
#include "foundation/ZENTO_CObject.h"
#include "foundation/ZENTO_CString.h"
#include "foundation/ZENTO_CVector.h"
#include "platform/Time.h"

struct ZENTO_FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};

// A block from the C heap (malloc), freed with free.
template <typename T>
using ZENTO_HeapPtr = std::unique_ptr<T, ZENTO_FreeDeleter>;

class ZENTO_CCLContact;
class ZENTO_CCLGroup;

class ZENTO_CIMMessage : public ZENTO_CObject {
public:
    struct _icq_avatar_short {
        int32_t value1 = 0;
        int32_t value2 = 0;
        ZENTO_CVector<unsigned char> data;
    };

    // Kind-specific texts and integers.
    struct UserBlock {
        int32_t integer1 = 0, integer2 = 0, integer3 = 0, integer4 = 0;
        ZENTO_CString string1, string2, string3, string4;
        int32_t integer5 = 0, integer6 = 0, integer7 = 0, integer8 = 0;
        ZENTO_CString string5;
        int32_t integer9 = 0;
        ZENTO_CVector<uint32_t> values;
        ZENTO_CString string6, string7;
        int32_t integer10 = 0, integer11 = 0, integer12 = 0, integer13 = 0;
        ZENTO_CString string8, string9;
        ZENTO_CLazyList<ZENTO_CString> strings;
        ZENTO_CString string10;
    };

    struct ByteBufferBlock {
        uint16_t value1 = 0, value2 = 0;
        ZENTO_CVector<unsigned char> bytes1;
        ZENTO_CString string1, string2, string3;
        ZENTO_CVector<unsigned char> bytes2;
        int32_t integer = 0;
    };

    struct ContactListBlock {
        ZENTO_CLazyList<ZENTO_CCLContact*> contacts;  // never filled
        ZENTO_CLazyList<ZENTO_CCLGroup*> groups;      // never filled
    };

    // An outgoing chat message of the ICQ client.
    struct MessageBlock {
        static constexpr int32_t kSendUtf8 = 0x80;
        ZENTO_CString recipient;
        int32_t flags = 0;
        ZENTO_CString text;
        ZENTO_CString utf8Text;
        int32_t integer2 = 0, integer3 = 0;
        ZENTO_CString string4;
    };

    // An incoming OVTP packet.
    struct PacketBlock {
        uint32_t header[11] = {};
        uint32_t messageCode = 0;
        uint32_t bodyLength = 0;
        ZENTO_HeapPtr<unsigned char> body;
        ZENTO_HeapPtr<char16_t> fromText;
        uint32_t messageId = 0;
        uint32_t messageFlags = 0;
        uint32_t status = 0;  // the status word in a record of kind 10
        platform::SYSTEMTIME arrivalTime{};
        uint32_t value23 = 0;
        ZENTO_HeapPtr<char16_t> text24;
        uint32_t value25 = 0;
        uint32_t multichatType = 0;
        ZENTO_CString multichatSender;
    };

    // Texts and blobs that the OVTP body readers fill.
    struct BufferBlock {
        ZENTO_HeapPtr<char16_t> messageText;
        // Working buffers of the rich-text part.
        ZENTO_HeapPtr<char> richTextBase64;
        uint32_t richTextBase64Length = 0;
        ZENTO_HeapPtr<unsigned char> richTextBytes;
        uint32_t richTextBytesLength = 0;
        ZENTO_HeapPtr<char16_t> richText;
        uint32_t richTextColor = 0;
        // 2 × pointerCount malloc'd entries, each freed with the array.
        ZENTO_HeapPtr<void*> pointerArray;
        uint32_t pointerCount = 0;
        ZENTO_HeapPtr<char16_t> requesterNick;
        ZENTO_HeapPtr<char16_t> richTextExtra;
        // Further texts and blobs for the other body readers.
        ZENTO_HeapPtr<void> otherBuffers[14];
        uint32_t otherValues[28] = {};
    };

    struct SixStringBlock {
        ZENTO_CString string1, string2, string3, string4, string5, string6;
        int32_t integer1 = 0, integer2 = -1, integer3 = 0, integer4 = 1;
    };

    ZENTO_CIMMessage(int32_t sourceId, int32_t kind, intptr_t firstValue, intptr_t secondValue,
                     ZENTO_CString text);
    ~ZENTO_CIMMessage() override;

    // Frees every heap buffer of the record (0 for a null record, else 1);
    // with deleteRecord set, then deletes the record.
    static int FreeBuffers(ZENTO_CIMMessage* record, bool deleteRecord);

    // Header.
    int32_t sourceId;
    int32_t kind;
    intptr_t firstValue;   // kind-specific; some kinds hand a pointer over
    intptr_t secondValue;  // likewise
    ZENTO_CString text;
    int32_t reserved = 0;
    int32_t queued = 0;      // 1 while the record sits in a send queue
    void* origin = nullptr;  // the record this request was made for
    int32_t values[4] = {};

    UserBlock user;
    ByteBufferBlock byteBuffers;
    ZENTO_CVector<_icq_avatar_short> avatars;
    ContactListBlock contactList;
    MessageBlock message;
    PacketBlock packet;
    BufferBlock buffers;
    SixStringBlock sixStrings;
    int32_t pairValues[2] = {};
    ZENTO_CString eightStrings[8];
    unsigned char noticeValue[8] = {};

    // The OVTP message reader's names for user-block slots.
    ZENTO_CString& multichatTitle() { return user.string2; }
    ZENTO_CList<ZENTO_CString>& multichatMembers() { return user.strings.List(); }
    ZENTO_CString& multichatExtra() { return user.string10; }
};
