/*
 * Checks proxy records as values (copying, comparing, cutting long text, removing duplicates), how
 * they are read from the environment, and the encoding of Basic credentials. Expected records come
 * from one builder and are compared with the record's own equality, so the first test's equality
 * rules underlie the later ones. The environment tests change variables of the whole process and
 * rely on a scope guard to put them back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/ProxySettings.h"

namespace {

// Leaves authorise as the constructor set it. 512 and 256 are the field sizes in char16_t units,
// terminator included.
ProxySettings Record(int type, const char16_t* host, int port, const char16_t* user = u"",
                     const char16_t* pw = u"") {
    ProxySettings record;
    record.type = type;
    ProxySettings::SetField(record.host, 512, host);
    record.port = port;
    ProxySettings::SetField(record.user, 256, user);
    ProxySettings::SetField(record.password, 256, pw);
    return record;
}

// Sets the proxy variables of one case and clears every other, in both
// cases of their names, whatever the machine had.
class ProxyEnvironment {
public:
    ProxyEnvironment(const char* http, const char* https, const char* all) {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            // The flag tells an unset variable from one set to an empty string. The value is
            // copied before unsetenv, which may invalidate the pointer from getenv.
            saved_.emplace_back(name, value != nullptr, value != nullptr ? value : "");
            unsetenv(name);
        }
        if (http != nullptr)
            setenv("http_proxy", http, 1);
        if (https != nullptr)
            setenv("https_proxy", https, 1);
        if (all != nullptr)
            setenv("all_proxy", all, 1);
    }
    // Covers all six names, so a variable that a test sets by itself inside the scope is also
    // undone.
    ~ProxyEnvironment() {
        for (const auto& [name, had, value] : saved_) {
            if (had)
                setenv(name.c_str(), value.c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    static constexpr const char* kNames[] = {"http_proxy", "https_proxy", "all_proxy",
                                             "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"};
    std::vector<std::tuple<std::string, bool, std::string>> saved_;
};

// Turns a terminated field into a string so that EXPECT_EQ compares characters, not addresses.
std::u16string Text(const char16_t* field) {
    return std::u16string(field);
}

TEST(ProxySettingsTest, CopyKeepsEveryFieldAndEqualityIgnoresOnlyTheHostCase) {
    ProxySettings a = Record(5, u"Proxy.Example", 1080, u"user", u"pw");
    a.authorise = 1;
    ProxySettings b;
    b = a;
    EXPECT_EQ(Text(b.host), u"Proxy.Example");
    EXPECT_EQ(b.port, 1080);
    EXPECT_EQ(b.authorise, 1);
    EXPECT_TRUE(a == b);
    ProxySettings::SetField(b.host, 512, u"proxy.example");
    EXPECT_TRUE(a == b);
    ProxySettings::SetField(b.user, 256, u"User");
    EXPECT_FALSE(a == b);
}

TEST(ProxySettingsTest, TooLongTextsAreCutToTheirFields) {
    // 700 units go into a 512-unit field: 511 are kept and the last holds the terminator.
    std::u16string longHost(700, u'h');
    ProxySettings record = Record(1, longHost.c_str(), 80);
    EXPECT_EQ(Text(record.host).size(), 511u);
}

TEST(ProxySettingsTest, RemoveDuplicatesKeepsTheFirstOfEach) {
    ProxySettings a = Record(1, u"p1", 3128);
    ProxySettings b = Record(4, u"p2", 1080);
    ProxySettings aUpper = Record(1, u"P1", 3128);
    // aUpper differs from a only in host case, so it counts as a duplicate just like the second a.
    std::vector<ProxySettings> list = {a, b, aUpper, a};
    EXPECT_EQ(RemoveDuplicateProxySettings(list), 2);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(Text(list[0].host), u"p1");
    EXPECT_EQ(list[1].type, 4);
}

// A null pointer leaves that variable unset; expected lists the records in the order they must
// come back.
struct SystemCase {
    const char* http;
    const char* https;
    const char* all;
    std::vector<ProxySettings> expected;
};

TEST(ProxySettingsTest, SystemSettingsComeFromTheProxyVariables) {
    // With nothing set, one type 0 record comes back. A socks address gives a type 4 and a type 5
    // record, with port 1080 if none is named; an http proxy without a port gets 3128. In the last
    // case %40 decodes to @, and the http credentials carry over to the type 4 record but not to
    // type 5.
    const std::vector<SystemCase> cases = {
        {nullptr, nullptr, nullptr, {Record(0, u"", 0)}},
        {"http://p1:8080",
         nullptr,
         "socks5://p2",
         {Record(1, u"p1", 8080), Record(4, u"p2", 1080), Record(5, u"p2", 1080)}},
        {"p3", nullptr, nullptr, {Record(1, u"p3", 3128)}},
        {nullptr, "https://p4:443/", nullptr, {Record(1, u"p4", 443)}},
        {"http://u%40x:pw@p1:8080",
         nullptr,
         "socks://p2:9050",
         {Record(1, u"p1", 8080, u"u@x", u"pw"), Record(4, u"p2", 9050, u"u@x", u"pw"),
          Record(5, u"p2", 9050)}},
    };
    for (const SystemCase& c : cases) {
        ProxyEnvironment environment(c.http, c.https, c.all);
        std::vector<ProxySettings> got = GetSystemProxySettings();
        // Stops before indexing past the shorter list; the guard's destructor still runs on this
        // early return.
        ASSERT_EQ(got.size(), c.expected.size()) << (c.http ? c.http : "-");
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_TRUE(got[i] == c.expected[i])
                << "entry " << i << " of " << (c.http ? c.http : "-");
            EXPECT_EQ(got[i].authorise, 0);
        }
    }
}

TEST(ProxySettingsTest, UpperCaseVariablesCountWhenLowerCaseAreUnset) {
    ProxyEnvironment environment(nullptr, nullptr, nullptr);
    setenv("HTTP_PROXY", "http://upper:3129", 1);
    std::vector<ProxySettings> got = GetSystemProxySettings();
    unsetenv("HTTP_PROXY");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0] == Record(1, u"upper", 3129));
}

TEST(ProxySettingsTest, BasicAuthorizationCoversUserColonAndPassword) {
    // The encoded bytes are "user:pass"; with an empty password the colon stays, as the next check
    // shows.
    EXPECT_EQ(MakeBasicAuthorization(u"user", u"pass").ToStdString(), u"dXNlcjpwYXNz");
    EXPECT_EQ(MakeBasicAuthorization(u"user", u"").ToStdString(), u"dXNlcjo=");
    // Cyrillic goes out in code page 1251: "я" is 0xFF.
    EXPECT_EQ(MakeBasicAuthorization(u"я", u"").ToStdString(), u"/zo=");
}

}  // namespace
