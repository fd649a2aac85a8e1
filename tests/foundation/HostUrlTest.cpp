#include "foundation/HostUrl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::u16string Host(const char16_t* url) {
    std::u16string out(std::u16string(url).size() + 1, u'#');
    EXPECT_EQ(GetHostFromUrl(url, out.data()), 1);
    return out.c_str();
}

std::u16string Path(const char16_t* url) {
    std::u16string out(std::u16string(url).size() + 2, u'#');
    if (!GetPathFromUrl(url, out.data()))
        return u"<fail>";
    return out.c_str();
}

}  // namespace

TEST(HostUrl, Hosts) {
    EXPECT_EQ(Host(u"http://example.com:8080/a"), u"example.com");
    EXPECT_EQ(Host(u"http://user:pass@host/x"), u"user");
    EXPECT_EQ(Host(u"plainhost"), u"plainhost");
    EXPECT_EQ(Host(u"host/x:1"), u"host");
    EXPECT_EQ(Host(u"10.0.0.1:2041"), u"10.0.0.1");
    EXPECT_EQ(Host(u"http://:80/"), u"");
    EXPECT_EQ(Host(u"a/b://c/d"), u"c") << "\"://\" is looked for anywhere";
    char16_t out[4];
    EXPECT_EQ(GetHostFromUrl(nullptr, out), 0);
    EXPECT_EQ(GetHostFromUrl(u"x", nullptr), 0);
}

TEST(HostUrl, Ports) {
    struct Case {
        const char16_t* text;
        int result;
        unsigned short port;
    } cases[] = {
        {u"http://host:8080/a", 1, 8080},
        {u"host", 0, 7},
        {u"host:", 0, 7},
        {u"host:x", 0, 7},
        {u"a:b:25", 1, 25},
        {u"host:0", 1, 0},
        {u"host:65535", 1, 65535},
        {u"host:65536", 0, 7},
        {u"host:70000", 0, 7},  // refused, not wrapped to 4464
        {u"host:99999999999999999999", 0, 7},
        {u"host:443x", 1, 443},
    };
    for (const auto& c : cases) {
        unsigned short port = 7;
        EXPECT_EQ(GetPortFromAddress(c.text, &port), c.result) << std::string(c.text, c.text + 0);
        EXPECT_EQ(port, c.port);
    }
    std::u16string longRun = u"h:" + std::u16string(1024, u'1');
    unsigned short port = 7;
    EXPECT_EQ(GetPortFromAddress(longRun.c_str(), &port), 0);
}

TEST(HostUrl, Paths) {
    EXPECT_EQ(Path(u"host"), u"/");
    EXPECT_EQ(Path(u"http://host/a/b"), u"/a/b");
    EXPECT_EQ(Path(u"http://host:80"), u"/");
    EXPECT_EQ(Path(u""), u"<fail>");
    std::u16string out(64, u'#');
    ASSERT_EQ(GetUrlPathWithoutQuery(u"http://h/a/b?x=1&y=2", out.data()), 1);
    EXPECT_EQ(std::u16string(out.c_str()), u"/a/b");
    ASSERT_EQ(GetUrlPathWithoutQuery(u"http://h/a&b?c", out.data()), 1);
    EXPECT_EQ(std::u16string(out.c_str()), u"/a");
}

TEST(HostUrl, IpAddresses) {
    struct Case {
        const char16_t* text;
        int expected;
    } cases[] = {{u"10.0.0.1", 1},   {u"10.0.0.1:2041", 1}, {u"255.255.255.255", 1},
                 {u"10.0.0.1.5", 0}, {u"a.b.c.d", 0},       {u"1..2.3", 0},
                 {u"1.2.3.4.", 0},   {u"1.2.34", 0},        {u"256.1.1.1", 0},
                 {u"1.2.3.999", 0},  {u"1.2.3.4:99999", 1}, {u"host.example.com", 0},
                 {u"1.2.3", 0},      {u"0001.2.3.4", 1}};
    for (const auto& c : cases) EXPECT_EQ(IsIpAddress(c.text), c.expected) << c.expected;
    EXPECT_EQ(IsIpAddress(nullptr), 0);
}

TEST(HostUrl, SchemesAndPortLists) {
    EXPECT_EQ(IsHttpOrFtpUrl(u"HTTP://x"), 1);
    EXPECT_EQ(IsHttpOrFtpUrl(u"Ftp://x"), 1);
    EXPECT_EQ(IsHttpOrFtpUrl(u"https://x"), 0);
    EXPECT_EQ(IsHttpOrFtpUrl(u"http:/"), 0);
    using Ports = std::vector<unsigned short>;
    EXPECT_EQ(ParsePortList(u"host:{2041;443}"), (Ports{2041, 443}));
    EXPECT_EQ(ParsePortList(u"host:{2041;;443}"), (Ports{2041}));
    EXPECT_EQ(ParsePortList(u"host:{2041;443"), Ports{});
    EXPECT_EQ(ParsePortList(u"host:{80;x;70000;21}"), (Ports{80, 21})) << "non-ports are left out";
    EXPECT_EQ(ParsePortList(u"host:5190"), (Ports{5190}));
    EXPECT_EQ(ParsePortList(u"HTTP://host/a"), (Ports{80}));
    EXPECT_EQ(ParsePortList(u"ftp://host"), (Ports{21}));
    EXPECT_EQ(ParsePortList(u"host"), Ports{});
    EXPECT_EQ(ParsePortList(u"host:70000"), Ports{});
}
