#pragma once
// Puts the ICQ session's factory into the protocol table (slot 1). The
// program calls it once at start-up, before the account list loads.
void RegisterIcqProtocolFactory();
