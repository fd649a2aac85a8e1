// Outside text through the string and its text functions: 8-bit and UTF-8
// decoding, header blocks, server addresses and port lists.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/HostUrl.h"
#include "foundation/TextFunctions.h"
#include "foundation/ZENTO_CString.h"

// Drives the string class and the text helpers with one input read three ways; results are
// ignored, since only crashes and sanitizer reports matter here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    ZENTO_CString text;
    text.SetUtf8(bytes.c_str(), static_cast<int>(bytes.size()));
    text.GetMultiByte(1251);
    text.GetMultiByte(65001);
    // The length is counted in 16-bit units, so five input bytes give two units and the odd byte
    // is left out.
    text.SetUtf16BE(bytes.c_str(), static_cast<int>(bytes.size() / 2));
    // Decodes the UTF-8 again because the UTF-16 step replaced the text that the functions below
    // work on.
    text.SetUtf8(bytes.c_str(), static_cast<int>(bytes.size()));

    GetHeaderValue(text, ZENTO_CString(u"From"));
    GetHeaderValueCrlf(text, ZENTO_CString(u"Date"));
    GetTokenCount(text, ZENTO_CString(u";"));
    RemoveToken(text, ZENTO_CString(u";"), 1);

    const char16_t* t = text.GetText();
    // The URL functions are given no buffer size, so out has room for the whole text and two units
    // more.
    std::vector<char16_t> out(text.GetLength() + 2);
    GetHostFromUrl(t, out.data());
    GetPathFromUrl(t, out.data());
    GetUrlPathWithoutQuery(t, out.data());
    unsigned short port = 0;
    GetPortFromAddress(t, &port);
    IsIpAddress(t);
    ParsePortList(t);
    return 0;
}
