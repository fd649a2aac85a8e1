/*
 * Checks how host text becomes an address and a port, and how a URL gets a new port. Lookups are
 * answered by overrides that the tests install and TearDown clears, so no real name service is
 * needed. The table test runs each case with no abort event and again with one that stays unset,
 * and both must give the same answer. A further test sets the event in the middle of a slow
 * lookup.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "foundation/SocketResolve.h"
#include "platform/Kernel.h"
#include "platform/Resolver.h"

namespace {

using Clock = std::chrono::steady_clock;

class SocketResolveTest : public ::testing::Test {
protected:
    void TearDown() override { platform::ClearHostOverridesForTests(); }
};

struct ResolveCase {
    const char16_t* text;
    int resolve;
    int result;
    // 1 once the address is known. A name that isn't looked up or isn't found gives 0 here while
    // the result is still 1, so callers must check both.
    int resolved;
    const char16_t* outText;
    unsigned short port;
    const char* address;  // null: left as the caller set it
};

TEST_F(SocketResolveTest, ResolveHostAddressAnswersByTheKindOfHost) {
    platform::SetHostOverrideForTests("known.test", "127.0.0.9");
    platform::SetHostOverrideForTests("unknown.test", "");
    // Dotted addresses count as resolved even when no lookup is asked for, and text without a port
    // gets 80.
    const ResolveCase cases[] = {
        {u"10.1.2.3:5190", 1, 1, 1, u"10.1.2.3", 5190, "10.1.2.3"},
        {u"10.1.2.3:5190", 0, 1, 1, u"10.1.2.3", 5190, "10.1.2.3"},
        {u"known.test", 1, 1, 1, u"127.0.0.9", 80, "127.0.0.9"},
        {u"http://known.test:8080/path", 1, 1, 1, u"127.0.0.9", 8080, "127.0.0.9"},
        {u"known.test:443", 0, 1, 0, u"known.test", 443, nullptr},
        {u"unknown.test:2041", 1, 1, 0, u"unknown.test", 2041, nullptr},
        {u"", 1, 0, 0, u"", 0, nullptr},
    };
    platform::HANDLE abort = platform::CreateEvent(nullptr, 1, 0, nullptr);
    for (const ResolveCase& c : cases) {
        for (platform::HANDLE abortEvent : {static_cast<platform::HANDLE>(nullptr), abort}) {
            ZENTO_CString out;
            unsigned short port = 0;
            sockaddr_in address{};
            // A marker value: when the host stays unresolved, it must still be there afterwards.
            address.sin_addr.s_addr = 0x01020304;
            int resolved = 0;
            int result =
                ResolveHostAddress(c.text, out, &port, &address, &resolved, c.resolve, abortEvent);
            std::string label = ZENTO_CString(c.text).GetMultiByte(65001);
            ASSERT_EQ(result, c.result) << label;
            if (result == 0)
                continue;
            EXPECT_EQ(resolved, c.resolved) << label;
            EXPECT_EQ(out.ToStdString(), c.outText) << label;
            EXPECT_EQ(port, c.port) << label;
            // The port is stored in the address in network order, even when the host itself wasn't
            // resolved.
            EXPECT_EQ(ntohs(address.sin_port), c.port) << label;
            EXPECT_EQ(address.sin_family, AF_INET);
            std::uint32_t expected = 0x01020304;
            if (c.address != nullptr)
                platform::ParseIPv4(c.address, &expected);
            EXPECT_EQ(address.sin_addr.s_addr, expected) << label;
        }
    }
    platform::CloseHandle(abort);
}

TEST_F(SocketResolveTest, StopDuringALookupEndsItAtOnceAndTheWorkerFreesIt) {
    // The lookup takes 600 ms. The stop comes after 50, and the bound of 400 below lies between
    // the two, so only an aborted wait passes.
    platform::SetHostOverrideForTests("slow.test", "127.0.0.1", 600);
    platform::HANDLE abort = platform::CreateEvent(nullptr, 1, 0, nullptr);
    std::thread stopper([abort] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        platform::SetEvent(abort);
    });
    ZENTO_CString out;
    unsigned short port = 0;
    sockaddr_in address{};
    int resolved = 0;
    auto start = Clock::now();
    EXPECT_EQ(ResolveHostAddress(u"slow.test:80", out, &port, &address, &resolved, 1, abort), 0);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(400));
    stopper.join();
    // The abandoned worker still finishes with its object (ASan would see a
    // use after free or a leak).
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    platform::CloseHandle(abort);
}

struct UrlCase {
    const char16_t* url;
    int port;
    const char16_t* expected;
};

TEST(SetUrlPortTest, PutsThePortBehindTheHost) {
    const UrlCase cases[] = {
        {u"http://host/a/b", 8080, u"http://host:8080/a/b"},
        {u"host", 443, u"host:443"},
        {u"host:5190", 2041, u"host:2041"},
        {u"http://host:81/", 80, u"http://host:80"},
        {u"10.0.0.1:2041;10.0.0.2:443;", 2041, u"10.0.0.1:2041"},
        {u"", 80, u""},
    };
    for (const UrlCase& c : cases) {
        EXPECT_EQ(SetUrlPort(c.url, c.port).ToStdString(), c.expected);
    }
}

}  // namespace
