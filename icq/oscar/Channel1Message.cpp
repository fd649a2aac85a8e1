/*
 * Converts between a plain message and its TLV list. Read looks up the message TLV, checks every
 * length in it and only then fills the fields, so a refused list leaves the object as it was.
 * WriteTLV builds the same layout in a local TLV and replaces the caller's list last.
 */
#include "icq/oscar/Channel1Message.h"

using namespace oscar;

namespace {

constexpr std::uint16_t kTlvFragments = 2;
constexpr std::uint16_t kTlvStored = 6;
constexpr std::uint16_t kTlvSendTime = 0x16;
// Features fragment, the text fragment's header and the charset words.
constexpr std::size_t kFragmentOverhead = 14;
constexpr unsigned char kFeatures[] = {0x05, 0x01, 0x00, 0x02, 0x01, 0x06, 0x01, 0x01};

// Gives the first TLV of the type, or null; the pointer leads into the caller's list and lasts
// only as long as that list is unchanged.
const TLVField* FindTlv(const ZENTO_CVector<TLVField>* tlvs, std::uint16_t type) {
    for (const TLVField& field : *tlvs) {
        if (field.type == type) {
            return &field;
        }
    }
    return nullptr;
}

}  // namespace

int Channel1Message::Read(const ZENTO_CVector<TLVField>* tlvs) {
    const TLVField* fragments = FindTlv(tlvs, kTlvFragments);
    if (fragments == nullptr) {
        return 0;
    }
    const OscarBytes& d = fragments->data;
    // Twelve bytes are the fixed part with an empty features fragment, and they cover the length
    // word read next.
    if (d.size() < 12) {
        return 0;
    }
    // The features length shifts everything behind it: with 2, the text fragment's length is at
    // byte 8, the charset at 10 and the text at 14.
    std::size_t first = GetU16BE(d.data() + 2);
    if (d.size() < first + 12) {
        return 0;
    }
    // A text fragment shorter than its own 4 charset bytes wraps to a huge
    // length that the check below refuses.
    std::size_t textLength = static_cast<std::uint16_t>(GetU16BE(d.data() + first + 6) - 4);
    if (d.size() < first + textLength + 12) {
        return 0;
    }
    charset = GetU16BE(d.data() + first + 8);
    subset = GetU16BE(d.data() + first + 10);
    text.assign(reinterpret_cast<const char*>(d.data() + first + 12), textLength);
    const TLVField* sendTime = FindTlv(tlvs, kTlvSendTime);
    if (FindTlv(tlvs, kTlvStored) != nullptr && sendTime != nullptr) {
        sendTime->ReadUInt32(&time);
    }
    return 1;
}

bool Channel1Message::WriteTLV(ZENTO_CVector<TLVField>* tlvs) const {
    if (text.size() + kFragmentOverhead > kTlvMaxData) {
        return false;
    }
    TLVField fragments;
    fragments.type = kTlvFragments;
    OscarBytes& d = fragments.data;
    d.assign(kFeatures, kFeatures + sizeof kFeatures);
    d.resize(kFragmentOverhead);
    // The counted length includes the charset and subset words: "Hi" is written as 6, and Read
    // takes the 4 off again.
    PutU16BE(d.data() + 8, static_cast<std::uint16_t>(text.size() + 4));
    PutU16BE(d.data() + 10, charset);
    PutU16BE(d.data() + 12, subset);
    d.insert(d.end(), text.begin(), text.end());
    tlvs->clear();
    tlvs->push_back(TLVField(nullptr, 0, kTlvStored));
    tlvs->push_back(std::move(fragments));
    return true;
}
