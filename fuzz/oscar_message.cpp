// The message readers on arbitrary bytes: the incoming ICBM envelope, then
// each channel's body from its TLVs, the type-2 message on its own and its
// status-message texts.
#include <cstddef>
#include <cstdint>

#include "icq/oscar/Channel1Message.h"
#include "icq/oscar/Channel4Message.h"
#include "icq/oscar/ICQType2Message.h"
#include "icq/oscar/MessageEnvelope.h"
#include "icq/oscar/RendezvousBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OscarBytes bytes(data, data + size);
    BaseIncomingMsg envelope;
    if (envelope.Read(bytes, 0)) {
        Channel1Message plain;
        plain.Read(&envelope.tlvs);
        Channel4Message old;
        old.Read(&envelope.tlvs);
        RendezvousBlock rendezvous;
        if (rendezvous.Read(&envelope.tlvs)) {
            rendezvous.data.message.ParseStatusReply();
            rendezvous.data.message.ParseStatusQuery();
            ZENTO_CVector<TLVField> again;
            rendezvous.WriteTLV(&again);
        }
    }
    ICQType2Message message;
    if (message.Read(bytes, 0)) {
        message.pluginText.assign(reinterpret_cast<const char*>(data), size);
        message.ParseStatusReply();
        message.ParseStatusQuery();
    }
    return 0;
}
