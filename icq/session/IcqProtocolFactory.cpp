/*
 * Enters a factory that makes CICQConnectionThread sessions into the protocol table under
 * kProtocolIcq.
 */
#include "icq/session/IcqProtocolFactory.h"

#include "icq/session/CICQConnectionThread.h"
#include "imcore/ProtocolFactory.h"

void RegisterIcqProtocolFactory() {
    SetProtocolFactory(kProtocolIcq, std::make_unique<ProtocolFactory<CICQConnectionThread>>());
}
