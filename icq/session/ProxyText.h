#pragma once
// A one-line proxy description, "host=..;port=..;type=..", into the proxy
// record of a connection.
#include <string>

#include "foundation/ProxySettings.h"

// Reads the first four "key=value" pieces; fields no piece names keep their
// values. Values longer than their field are cut to fit.
void ParseProxyText(std::u16string text, ProxySettings* settings);
