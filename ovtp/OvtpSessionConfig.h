#pragma once
// Addresses of the maker's network that the installation may change:
// VELOTAK_OVTP_REDIRECT_HOST, VELOTAK_OVTP_REDIRECT_PORTS (tests),
// VELOTAK_OVTP_SMS_SERVICE.
#include <vector>

#include "foundation/ZENTO_CString.h"

// The one redirect server, tried on every redirect port.
ZENTO_CString OvtpRedirectHost();
// The redirect ports in the order they are tried. Through a proxy 443 goes
// first, as proxies let it through most often. A configured list (comma or
// ';' separated) replaces the built-in one and is kept in its own order.
std::vector<int> OvtpRedirectPorts(int proxyType);
// The sender that receipts of SMS messages name.
ZENTO_CString OvtpSmsServiceAddress();
