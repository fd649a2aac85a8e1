#pragma once
// One proxy as the options and the connection code pass it around, and the
// reader of the system's own proxy settings.
#include <vector>

#include "foundation/ZENTO_CString.h"

struct ProxySettings {
    enum Type { Direct = 0, Http = 1, DirectToo = 2, Socks4 = 4, Socks5 = 5 };

    ProxySettings();
    ProxySettings(const ProxySettings& other);
    ProxySettings& operator=(const ProxySettings& other);
    // Hosts compare without case, user and password exactly.
    bool operator==(const ProxySettings& other) const;

    // Copies text into one of the fields below, cut to fit with its zero.
    static void SetField(char16_t* field, int capacity, const char16_t* text);

    int type;
    char16_t host[512];
    int port;
    int authorise;
    char16_t user[256];
    char16_t password[256];
};

// Keeps the first of every group of equal entries; the new count.
int RemoveDuplicateProxySettings(std::vector<ProxySettings>& list);
std::vector<ProxySettings> GetSystemProxySettings();
ZENTO_CString GetSystemProxyUser();
ZENTO_CString GetSystemProxyPassword();
// base64 of the user, ':' and the password in the ANSI code page.
ZENTO_CString MakeBasicAuthorization(ZENTO_CString user, ZENTO_CString password);
