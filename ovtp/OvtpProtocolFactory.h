#pragma once
// Puts the OVTP session's factory into the protocol table (slot 0). The
// program calls it once at start-up, before the account list loads.
void RegisterOvtpProtocolFactory();
