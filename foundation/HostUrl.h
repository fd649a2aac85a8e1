#pragma once
// Taking a server text apart: "host[:port]" or "scheme://host[:port][/path]".
// Out buffers must hold the url's length plus one unit.
#include <vector>

int GetHostFromUrl(const char16_t* url, char16_t* out);
// 1 with the port stored; 0 (port untouched) when the text names no port or
// names one outside 0..65535.
int GetPortFromAddress(const char16_t* text, unsigned short* port);
int GetPathFromUrl(const char16_t* url, char16_t* out);
// Dotted IPv4 address with every part at most 255; ":port" may follow.
int IsIpAddress(const char16_t* text);
int IsHttpOrFtpUrl(const char16_t* text);
// Ports named by a connect target: "host:{p1;p2}", "host:port", or the
// scheme's default. Pieces that are not a port number are left out.
std::vector<unsigned short> ParsePortList(const char16_t* target);
int GetUrlPathWithoutQuery(const char16_t* url, char16_t* out);
