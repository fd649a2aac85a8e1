/*
 * Converts between the old-style message and TLV 5, whose 8-byte head holds the uin, type, flags
 * and text count. That count includes a closing zero byte, which WriteTLV adds and Read leaves out
 * of text.
 */
#include "icq/oscar/Channel4Message.h"

#include <algorithm>

using namespace oscar;

namespace {

constexpr std::uint16_t kTlvMessage = 5;
constexpr std::size_t kHeadSize = 8;

}  // namespace

int Channel4Message::Read(const ZENTO_CVector<TLVField>* tlvs) {
    auto found = std::find_if(tlvs->begin(), tlvs->end(),
                              [](const TLVField& f) { return f.type == kTlvMessage; });
    if (found == tlvs->end() || found->data.size() <= kHeadSize) {
        return 0;
    }
    const unsigned char* p = found->data.data();
    // The head is stored before the count is checked, so uin, type and flags may have changed even
    // when Read returns 0.
    uin = GetU32LE(p);
    type = p[4];
    flags = p[5];
    std::size_t n = GetU16LE(p + 6);
    if (n == 0 || found->data.size() < n + kHeadSize) {
        return 0;
    }
    text = GetString(p + kHeadSize, n - 1);
    return 1;
}

bool Channel4Message::WriteTLV(ZENTO_CVector<TLVField>* tlvs) const {
    if (text.size() + kHeadSize + 1 > kTlvMaxData) {
        return false;
    }
    TLVField message;
    message.type = kTlvMessage;
    // The zero fill supplies the closing byte, which the copy below does not write: "Hi" takes 11
    // bytes with a count of 3.
    message.data.assign(kHeadSize + text.size() + 1, 0);
    unsigned char* p = message.data.data();
    PutU32LE(p, uin);
    p[4] = type;
    p[5] = flags;
    PutU16LE(p + 6, static_cast<std::uint16_t>(text.size() + 1));
    std::copy(text.begin(), text.end(), p + kHeadSize);
    tlvs->clear();
    tlvs->push_back(std::move(message));
    return true;
}
