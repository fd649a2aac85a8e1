// A one-line proxy description into a proxy record.
#include <gtest/gtest.h>

#include <string>

#include "icq/session/ProxyText.h"

namespace {

// Every case starts from this record, so an expected value equal to one set here means the text
// left that field alone. The type must be Http, which the cases below compare as 1.
ProxySettings Filled() {
    ProxySettings settings;
    settings.type = ProxySettings::Http;
    settings.port = 8080;
    settings.authorise = 0;
    ProxySettings::SetField(settings.host, 512, u"old-host");
    ProxySettings::SetField(settings.user, 256, u"old-user");
    ProxySettings::SetField(settings.password, 256, u"old-password");
    return settings;
}

// Each text is parsed over a freshly filled record, so no row depends on the one before it.
TEST(ProxyText, NamedFieldsChangeAndTheOthersStay) {
    struct Case {
        const char16_t* text;
        const char16_t* host;
        int port;
        int type;
        int authorise;
        const char16_t* user;
        const char16_t* password;
    };
    // Numbers are read by their leading digits: 12ab gives 12, x gives 0, and a value past the int
    // range stops at 2147483647. An empty host, a piece without a name and a name without a value
    // change nothing. In the row giving both username and password, authorise turns from 0 to 1.
    const Case cases[] = {
        {u"host=proxy;port=1080;type=socks5", u"proxy", 1080, 5, 0, u"old-user", u"old-password"},
        // Only four pieces are read: the type is the fifth.
        {u"host=h;port=3128;username=u;password=p;type=socks4", u"h", 3128, 1, 1, u"u", u"p"},
        {u"type=SOCKS5", u"old-host", 8080, 1, 0, u"old-user", u"old-password"},
        {u"type=https;port=12ab", u"old-host", 12, 2, 0, u"old-user", u"old-password"},
        {u"port=x;host=;=v;type", u"old-host", 0, 1, 0, u"old-user", u"old-password"},
        {u"port=99999999999999", u"old-host", 2147483647, 1, 0, u"old-user", u"old-password"},
    };
    for (const auto& c : cases) {
        ProxySettings settings = Filled();
        ParseProxyText(c.text, &settings);
        EXPECT_EQ(std::u16string(settings.host), c.host);
        EXPECT_EQ(settings.port, c.port);
        EXPECT_EQ(settings.type, c.type);
        EXPECT_EQ(settings.authorise, c.authorise);
        EXPECT_EQ(std::u16string(settings.user), c.user);
        EXPECT_EQ(std::u16string(settings.password), c.password);
    }
}

// The limits are one unit less than the 512 and 256 passed to SetField, which leaves room for the
// terminating zero: 600 units become 511, and 300 become 255.
TEST(ProxyText, ValuesLongerThanTheirFieldsAreCutToFit) {
    ProxySettings settings = Filled();
    const std::u16string longHost(600, u'h');
    const std::u16string longUser(300, u'u');
    ParseProxyText(u"host=" + longHost + u";username=" + longUser + u";password=" + longUser,
                   &settings);
    EXPECT_EQ(std::u16string(settings.host), longHost.substr(0, 511));
    EXPECT_EQ(std::u16string(settings.user), longUser.substr(0, 255));
    EXPECT_EQ(std::u16string(settings.password), longUser.substr(0, 255));
    // Cutting the long values must not spill into a field the text never named.
    EXPECT_EQ(settings.port, 8080);
}

}  // namespace
