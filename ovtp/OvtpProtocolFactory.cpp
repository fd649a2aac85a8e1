/*
 * Registers a factory that makes CVelotakConnectionThread sessions in the protocol table under
 * kProtocolOvtp.
 */
#include "ovtp/OvtpProtocolFactory.h"

#include "imcore/ProtocolFactory.h"
#include "ovtp/CVelotakConnectionThread.h"

void RegisterOvtpProtocolFactory() {
    SetProtocolFactory(kProtocolOvtp,
                       std::make_unique<ProtocolFactory<CVelotakConnectionThread>>());
}
