// The OVTP session thread against the fake OVTP deployment on loopback:
// redirect, login, keep-alive, logout, reconnection and stopping. Waits of
// seconds are shortened through the session's timings (keep-alive periods
// count in tenths of a second here).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CEvent.h"
#include "foundation/CObjectWaiter.h"
#include "ovtp/COvtpMessage.h"
#include "ovtp/CVelotakConnectionThread.h"
#include "ovtp/OvtpSessionConfig.h"
#include "platform/Config.h"
#include "platform/Socket.h"
#include "tests/ovtp/OvtpLoopbackFixture.h"
#include "tests/peers/FakeOvtpServer.h"
#include "tests/support/OvtpLoopbackSession.h"

namespace {

using namespace std::chrono_literals;
namespace ov = peers::ovtp;
using Clock = std::chrono::steady_clock;

constexpr platform::DWORD kUnitMs = 100;  // one "second" of the server's periods

// The condition is tried before the clock is looked at, so it runs at least once, and one that
// already holds passes even with a limit of zero. Between tries the caller sleeps 5 ms, so a
// change is noticed slightly late.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// One account is let in and the other is refused with a text the session must report. The
// keep-alive period of 30 is three seconds at kUnitMs, long enough to stay out of the way of tests
// that do not look at it.
ov::Scenario Accounts() {
    ov::Scenario s;
    s.accounts["user@example.ru"] = ov::Account{"secret", true, {}};
    s.accounts["blocked@example.ru"] =
        ov::Account{"secret", false, u"Учётная запись заблокирована"};
    s.keepAlivePeriod = 30;
    return s;
}

// The server and the session live in the fixture's base. StartServer goes first, because it also
// points the redirect at the new server; MakeSession only builds a session, which stays idle until
// Connect or SetStatus.
class OvtpSession : public ovtploopback::OvtpLoopback {
protected:
    // portsBefore is put ahead of the server's own redirect port, so "1," makes the session try
    // port 1 first. A failed ASSERT here leaves only this helper, not the test that called it.
    void StartServer(ov::Scenario scenario, const std::string& portsBefore = "") {
        server = std::make_unique<ov::FakeOvtpServer>(std::move(scenario));
        ASSERT_TRUE(server->Start());
        testsupport::PointRedirectAt(*server, portsBefore);
    }

    // The new session replaces the one the fixture held, so the returned reference is good only
    // until the next MakeSession or session.reset().
    CVelotakConnectionThread& MakeSession(const std::u16string& login = u"user@example.ru",
                                          const std::u16string& password = u"secret") {
        CVelotakConnectionThread::Timings t = testsupport::LoopbackTimings();
        t.keepAliveUnitMs = kUnitMs;
        session = testsupport::MakeLoopbackSession(waiter, t, login, password);
        return *session;
    }

    bool EventSet(ImEvent e) { return session->events[e]->IsSet() != 0; }
    // Compares for equality: a session that went on to ImStageListReceived would read as not
    // logged in. The scenarios of these tests set no contact list.
    bool LoggedIn() { return session->GetConnectionStage() == ImStageLoggedIn; }
};

// ---- through the redirect to a login ----

TEST_F(OvtpSession, LogsInThroughTheRedirectOnAChosenPort) {
    // Port 1 refuses; the next redirect port answers.
    StartServer(Accounts(), "1,");
    auto& s = MakeSession();
    s.Connect(nullptr);
    ASSERT_TRUE(server->WaitForLogin("user@example.ru", 20s));
    // The stage is set just before the event that tells of it: once the
    // event is up, the stage reads signed in.
    ASSERT_TRUE(WaitUntil([&] { return EventSet(ImEventLoginSucceeded); }));
    EXPECT_TRUE(LoggedIn());
    EXPECT_TRUE(s.IsConnected());
    // The refused try on port 1 never reached the server, so only one redirect is counted.
    EXPECT_EQ(server->RedirectCount(), 1u);

    auto status = server->WaitForPacket(ov::code::kOwnStatus, 2s);
    ASSERT_TRUE(status.has_value());
    // The own status has arrived by now, and the hello and the login went before it, so at least
    // three packets are on record.
    auto packets = server->Packets();
    ASSERT_GE(packets.size(), 3u);
    EXPECT_EQ(packets[0].header.code, ov::code::kHello);
    EXPECT_TRUE(packets[0].body.empty());
    EXPECT_EQ(packets[0].header.sequence, 1u);  // the session's first packet
    EXPECT_EQ(packets[1].header.code, ov::code::kLogin);
    EXPECT_EQ(server->ConnectionCount(), 1u);
}

// Whether each write of the session left on a socket with TCP_NODELAY,
// seen on the sending thread.
std::mutex g_noDelayMutex;
// Filled by the sending thread and read by the test, hence touched only under g_noDelayMutex.
std::vector<int> g_noDelay;

void NoteNoDelay(platform::SOCKET socket, const void*, int) {
    const int noDelay = platform::GetSocketNoDelay(socket);
    std::lock_guard lock(g_noDelayMutex);
    g_noDelay.push_back(noDelay);
}

TEST_F(OvtpSession, PacketsLeaveOnASocketThatSendsAtOnce) {
    StartServer(Accounts());
    {
        std::lock_guard lock(g_noDelayMutex);
        // Emptied before the watch is set, so that writes noted by an earlier run are not counted.
        g_noDelay.clear();
    }
    platform::SetSocketSendWatchForTests(&NoteNoDelay);
    auto& s = MakeSession();
    s.Connect(nullptr);
    // The outcome is kept and asserted further down: an ASSERT here would leave the test with the
    // watch still set.
    const bool statusSent = server->WaitForPacket(ov::code::kOwnStatus, 20s).has_value();
    // The session goes first, and its thread with it, so no write is under way when the watch is
    // taken off and the list is judged.
    session.reset();
    platform::SetSocketSendWatchForTests(nullptr);
    ASSERT_TRUE(statusSent);
    std::lock_guard lock(g_noDelayMutex);
    EXPECT_GE(g_noDelay.size(), 3u);
    // Every noted write must have read the option as 1; a single other value makes the count fall
    // short of the size.
    EXPECT_EQ(std::count(g_noDelay.begin(), g_noDelay.end(), 1),
              static_cast<std::ptrdiff_t>(g_noDelay.size()));
}

TEST_F(OvtpSession, RedirectLineKeepsOnlyAddresses) {
    // An entry with a host name is dropped, and each address kept ends in a semicolon. A line of
    // names alone gives an empty string.
    EXPECT_EQ(CVelotakConnectionThread::ParseRedirectLine("10.0.0.1:2041;chat.example.ru:2041"),
              ZENTO_CString(u"10.0.0.1:2041;"));
    EXPECT_EQ(CVelotakConnectionThread::ParseRedirectLine("name:1;other:2"), ZENTO_CString());
    EXPECT_EQ(CVelotakConnectionThread::ParseRedirectLine("1.2.3.4:5;6.7.8.9:10;"),
              ZENTO_CString(u"1.2.3.4:5;6.7.8.9:10;"));
}

TEST_F(OvtpSession, RedirectPortsPutHttpsFirstBehindAProxy) {
    // An override would hide the built-in order that the next two checks compare.
    platform::ClearConfigOverride("OVTP_REDIRECT_PORTS");
    EXPECT_EQ(OvtpRedirectPorts(0), (std::vector<int>{2042, 443, 80, 5190, 1863, 25, 110}));
    // A non-zero argument stands for the proxy: 443 moves to the front and the other ports keep
    // their order.
    EXPECT_EQ(OvtpRedirectPorts(5), (std::vector<int>{443, 2042, 80, 5190, 1863, 25, 110}));
    // Both separators are taken in one list. "x" is no number and 70000 is above 65535, the
    // highest port, so both are left out.
    platform::SetConfigOverride("OVTP_REDIRECT_PORTS", "7000;x;70000,7001");
    EXPECT_EQ(OvtpRedirectPorts(5), (std::vector<int>{7000, 7001}));
}

// ---- login rejected: no reconnection on its own ----

TEST_F(OvtpSession, RejectedLoginIsReportedAndNotRetried) {
    // The outcome must be the same whether the server closes the link after refusing or leaves
    // that to the session.
    for (bool closeAfterReject : {false, true}) {
        SCOPED_TRACE(closeAfterReject);
        auto scenario = Accounts();
        scenario.closeAfterReject = closeAfterReject;
        StartServer(scenario);
        auto& s = MakeSession(u"blocked@example.ru");
        s.Connect(nullptr);
        // Nobody calls Disconnect here: the thread has to end by itself once the login is refused.
        ASSERT_TRUE(WaitUntil([&] { return !s.IsRunning(); }));
        EXPECT_EQ(s.GetLastErrorText(), u"Учётная запись заблокирована");
        EXPECT_EQ(s.GetDisconnectReason(), ImDisconnectLoginRejected);
        EXPECT_EQ(s.GetConnectionStage(), ImStageIdle);
        EXPECT_TRUE(EventSet(ImEventLoginFailed));
        EXPECT_FALSE(s.IsConnected());
        // Several retry waits later still the one connection.
        std::this_thread::sleep_for(400ms);
        EXPECT_EQ(server->ConnectionCount(), 1u);
        // Asked again, it tries again.
        s.Connect(nullptr);
        // The index counts from zero, so 1 asks for the second connection.
        ASSERT_NE(server->WaitForConnection(5s, 1), nullptr);
        // The session goes before its server, and the next pass starts with a fresh server whose
        // connection count is zero again.
        session.reset();
        server->Stop();
        server.reset();
    }
}

TEST_F(OvtpSession, OverlongLoginIsNeverSentAndNotRetried) {
    auto scenario = Accounts();
    StartServer(scenario);
    // 128 characters are over what the session sends as a login. The hello still goes out, since
    // its body is empty.
    auto& s = MakeSession(std::u16string(128, u'a'));
    s.Connect(nullptr);
    auto first = server->WaitForConnection(5s);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(server->WaitForPacket(ov::code::kHello, 2s).has_value());
    // That no login comes can only be judged after leaving time for one.
    std::this_thread::sleep_for(200ms);
    // After a login, a closed link makes the session connect again; here it must end instead,
    // leaving the count at one.
    first->Close();
    ASSERT_TRUE(WaitUntil([&] { return !s.IsRunning(); }));
    EXPECT_TRUE(server->PacketsWithCode(ov::code::kLogin).empty());
    EXPECT_EQ(server->ConnectionCount(), 1u);
}

// ---- a server that says nothing ----

TEST_F(OvtpSession, ASessionAskedToConnectCountsAsConnectingAtOnce) {
    auto scenario = Accounts();
    // With the hello unanswered the session cannot get past ImStageConnected, which makes the
    // upper bound below hold at any moment.
    scenario.answerHello = false;
    StartServer(scenario);
    auto& s = MakeSession();
    EXPECT_EQ(s.GetConnectionStage(), ImStageIdle);
    s.SetStatus({StatusEntry(ImStatusOnline)});
    // Whether or not its thread has run yet, never idle; the server is silent.
    EXPECT_GE(s.GetConnectionStage(), ImStageConnecting);
    EXPECT_LE(s.GetConnectionStage(), ImStageConnected);
    ASSERT_NE(server->WaitForConnection(5s), nullptr);
    EXPECT_TRUE(WaitUntil([&] { return s.GetConnectionStage() == ImStageConnected; }));
}

TEST_F(OvtpSession, SilentServerIsGivenUpOnAndRetried) {
    auto scenario = Accounts();
    scenario.answerHello = false;
    StartServer(scenario);
    auto& s = MakeSession();
    // This replaces all the timings MakeSession had set; fields not assigned here keep the
    // defaults of Timings. The session gives up after 300 ms without an answer and tries again 100
    // ms later.
    CVelotakConnectionThread::Timings t;
    t.retryWaitMs = 100;
    t.keepAliveUnitMs = kUnitMs;
    t.loginAnswerMs = 300;
    s.SetTimings(t);
    s.Connect(nullptr);
    auto first = server->WaitForConnection(5s);
    ASSERT_NE(first, nullptr);
    // The server only stays silent in this scenario, so the close it sees is the session giving
    // up.
    ASSERT_TRUE(server->WaitForClose(*first, 3s));
    ASSERT_TRUE(WaitUntil([&] { return s.GetConnectionStage() == ImStageFailed; }, 2s));
    // The server starts answering only after a failure has been seen, so the login must come from
    // a retry. More than one retry may have gone by, hence at least two connections.
    server->UpdateScenario([](ov::Scenario& sc) { sc.answerHello = true; });
    ASSERT_TRUE(server->WaitForLogin("user@example.ru", 20s));
    ASSERT_TRUE(WaitUntil([&] { return LoggedIn(); }));
    EXPECT_GE(server->ConnectionCount(), 2u);
}

// ---- keep-alive ----

struct KeepAliveCase {
    // Counted in units of kUnitMs, while expectedMs is in milliseconds.
    uint32_t serverPeriod;
    platform::DWORD expectedMs;
};

TEST_F(OvtpSession, KeepAliveFollowsThePeriodTheServerGives) {
    // A period of 0 is raised to two units, 200 ms; a period of 3 is used as given, 300 ms.
    for (KeepAliveCase c : {KeepAliveCase{0, 2 * kUnitMs}, KeepAliveCase{3, 3 * kUnitMs}}) {
        SCOPED_TRACE(c.serverPeriod);
        auto scenario = Accounts();
        scenario.keepAlivePeriod = c.serverPeriod;
        StartServer(scenario);
        auto& s = MakeSession();
        s.Connect(nullptr);
        // Index 3 is the fourth keep-alive, which gives three whole gaps to measure.
        ASSERT_TRUE(server->WaitForPacket(ov::code::kKeepAlive, 5s, 3).has_value());
        EXPECT_EQ(s.KeepAlivePeriodMs(), c.expectedMs);
        auto login = server->PacketsWithCode(ov::code::kLogin);
        auto alive = server->PacketsWithCode(ov::code::kKeepAlive);
        ASSERT_EQ(login.size(), 1u);
        ASSERT_GE(alive.size(), 4u);
        // None before the login; the first one at once after its acceptance.
        EXPECT_GT(alive[0].received, login[0].received);
        // The limit is 150 ms for a period of 200 and 200 ms for one of 300: a session that let a
        // whole period pass first would fail.
        EXPECT_LT(alive[0].received - login[0].received,
                  std::chrono::milliseconds(c.expectedMs / 2 + 50));
        // The server's clock reads each packet late by its own poll step, so
        // the gaps are judged over three periods.
        auto span = std::chrono::duration_cast<std::chrono::milliseconds>(alive[3].received -
                                                                          alive[0].received);
        // For a period of 300 ms the three gaps make 900 ms, and from 720 up to just under 1800 is
        // accepted.
        EXPECT_GE(span.count(), static_cast<long>(3 * c.expectedMs * 8 / 10));
        EXPECT_LT(span.count(), static_cast<long>(3 * c.expectedMs * 2));
        session.reset();
        EXPECT_TRUE(server->Violations().empty());
        server->Stop();
        server.reset();
    }
}

TEST_F(OvtpSession, PeriodsFromTheServerAreAtLeastTwoSeconds) {
    // No connection is needed, as packets are handed straight to DispatchPacket. The timings are
    // the defaults, so a unit is a whole second and a period of 30 gives 30000 ms.
    CVelotakConnectionThread s;
    struct Row {
        uint32_t code;
        std::vector<uint8_t> body;
        platform::DWORD expected;
    };
    // The periods are little-endian words. The last one is 0x20000000; times 1000 it is an exact
    // multiple of 2^32, so a 32-bit product would be 0 and end up at the two-second floor instead
    // of the long period expected.
    const Row rows[] = {
        {0x1002, {0, 0, 0, 0}, 2000},
        {0x1002, {1, 0, 0, 0}, 2000},
        {0x1002, {30, 0, 0, 0}, 30000},
        {0x1014, {0, 0, 0, 0}, 2000},
        {0x1014, {1, 0, 0, 0}, 2000},
        {0x1014, {45, 0, 0, 0}, 45000},
        {0x1014, {}, 2000},
        // A period that would wrap the millisecond count stays long.
        {0x1014, {0, 0, 0, 0x20}, 0x7FFFFFFF},
    };
    // One session takes all the rows in turn, so each must overwrite the last: the empty body
    // brings 45000 back to 2000 and does not leave it standing.
    for (const Row& row : rows) {
        ov::Bytes packet = ov::BuildPacket(row.code, 1, row.body);
        s.DispatchPacket(packet.data());
        EXPECT_EQ(s.KeepAlivePeriodMs(), row.expected) << std::hex << row.code;
    }
}

// The groups the session makes for itself take no contact on the server; a
// contact in no group is added as one of "Без группы".
TEST_F(OvtpSession, OnlyTheServersGroupsTakeAContact) {
    CVelotakConnectionThread s;
    const struct {
        // 1000002 lies between the session's own ids and still counts as the server's, so a plain
        // range check would not do.
        int32_t id;
        bool server;
    } rows[] = {{0, true},       {1, true},        {999999, true},  {1000001, false},
                {1000002, true}, {1000003, false}, {1000004, false}};
    for (const auto& row : rows) {
        EXPECT_EQ(s.IsServerGroup(row.id), row.server) << row.id;
    }
    EXPECT_EQ(s.GetNoGroupId(), 1000001);
}

// ---- framing on the socket ----

TEST_F(OvtpSession, PacketsSplitByteByByteAndJoinedInOneSegmentAreRead) {
    StartServer(Accounts());
    auto& s = MakeSession();
    s.Connect(nullptr);
    auto c = server->WaitForLogin("user@example.ru", 5s);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return LoggedIn(); }));

    // One byte at a time, a millisecond apart, so header and body reach the session in pieces. The
    // new period of 600 ms shows that the packet was put together.
    ASSERT_TRUE(c->SendSplit(c->MakePacket(ov::code::kKeepAlivePeriod, ov::BuildWord(6)), 1, 1ms));
    ASSERT_TRUE(WaitUntil([&] { return s.KeepAlivePeriodMs() == 6 * kUnitMs; }));

    // A logout that keeps the connection, and a new period, in one write.
    ASSERT_TRUE(c->SendJoined({c->MakePacket(ov::code::kLogout, ov::BuildWord(0)),
                               c->MakePacket(ov::code::kKeepAlivePeriod, ov::BuildWord(9))}));
    // The period stands behind the logout in the same write, so once it has taken effect the
    // logout has been handled too, and the stage can be checked without a wait.
    ASSERT_TRUE(WaitUntil([&] { return s.KeepAlivePeriodMs() == 9 * kUnitMs; }));
    EXPECT_EQ(s.GetConnectionStage(), ImStageIdle);
    EXPECT_TRUE(s.IsRunning());
    EXPECT_FALSE(c->closed());
}

// ---- server logout ----

struct LogoutCase {
    // Sent as the one word of the logout packet; ends tells whether the session's thread must
    // finish and close the link.
    uint32_t flags;
    int reason;
    bool ends;
};

TEST_F(OvtpSession, ServerLogoutFlags) {
    // 0x30 contains the bit of 0x10 but has a reason of its own, so the two must be told apart.
    // With no flags only the stage falls back to idle.
    for (LogoutCase c : {LogoutCase{0x00, ImDisconnectNone, false},
                         LogoutCase{0x10, ImDisconnectUsedElsewhere, true},
                         LogoutCase{0x30, ImDisconnectAntiSpam, true}}) {
        SCOPED_TRACE(c.flags);
        StartServer(Accounts());
        auto& s = MakeSession();
        s.Connect(nullptr);
        auto conn = server->WaitForLogin("user@example.ru", 5s);
        ASSERT_NE(conn, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return LoggedIn(); }));
        // The login may have raised this event already; without the reset the wait below could
        // pass before the logout is handled.
        session->events[ImEventConnectionStateChanged]->Reset();
        conn->Send(ov::code::kLogout, ov::BuildWord(c.flags));
        // The stage is set just before the event, as at the login.
        ASSERT_TRUE(WaitUntil([&] { return EventSet(ImEventConnectionStateChanged); }));
        EXPECT_EQ(s.GetConnectionStage(), ImStageIdle);
        if (c.ends) {
            ASSERT_TRUE(WaitUntil([&] { return !s.IsRunning(); }));
            EXPECT_TRUE(server->WaitForClose(*conn, 2s));
            // Leaves time for a reconnection that must not come.
            std::this_thread::sleep_for(300ms);
            EXPECT_EQ(server->ConnectionCount(), 1u);
        } else {
            // Leaves time for the thread to end or the link to close, neither of which may happen.
            std::this_thread::sleep_for(200ms);
            EXPECT_TRUE(s.IsRunning());
            EXPECT_FALSE(conn->closed());
        }
        EXPECT_EQ(s.GetDisconnectReason(), c.reason);
        session.reset();
        EXPECT_TRUE(server->Violations().empty());
        server->Stop();
        server.reset();
    }
}

// ---- lost connection ----

TEST_F(OvtpSession, ServerClosingTheSocketReconnectsAndNumberingContinues) {
    StartServer(Accounts());
    auto& s = MakeSession();
    s.Connect(nullptr);
    auto first = server->WaitForLogin("user@example.ru", 5s);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return LoggedIn(); }));
    first->Close();
    ASSERT_TRUE(WaitUntil([&] { return server->ConnectionCount() >= 2; }));
    auto second = server->WaitForConnection(5s, 1);
    ASSERT_NE(second, nullptr);
    // The second login is waited for first, so that the stage read next belongs to the new
    // connection.
    ASSERT_TRUE(server->WaitForPacket(ov::code::kLogin, 5s, 1).has_value());
    ASSERT_TRUE(WaitUntil([&] { return LoggedIn(); }));
    auto hellos = server->PacketsWithCode(ov::code::kHello);
    ASSERT_GE(hellos.size(), 2u);
    // The first connection used one number for its hello and at least one more for its login, so
    // the second hello is more than one higher. Numbering that began again at 1 would fail here.
    EXPECT_GT(hellos[1].header.sequence, hellos[0].header.sequence + 1);
    EXPECT_EQ(hellos[1].connection, second->id());
}

// ---- requests made while connecting ----

TEST_F(OvtpSession, StatusTextSetWhileConnectingReachesTheServerAfterLogin) {
    auto scenario = Accounts();
    scenario.answerHello = false;  // the first connection never gets anywhere
    StartServer(scenario);
    auto& s = MakeSession();
    CVelotakConnectionThread::Timings t;
    t.retryWaitMs = 100;
    t.keepAliveUnitMs = kUnitMs;
    t.loginAnswerMs = 300;
    s.SetTimings(t);
    // Setting a status starts the connection without a call to Connect. The first entry gives the
    // status sent after the login, and the text of the second travels in a microblog packet.
    s.SetStatus({StatusEntry(ImStatusAway), StatusEntry(ImStatusOnline, u"на работе")});
    auto first = server->WaitForConnection(5s);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(server->WaitForClose(*first, 3s));
    server->UpdateScenario([](ov::Scenario& sc) { sc.answerHello = true; });
    auto text = server->WaitForPacket(ov::code::kMicroblog, 5s);
    ASSERT_TRUE(text.has_value());
    auto login = server->PacketsWithCode(ov::code::kLogin);
    // The first connection got no answer to its hello, so it sent no login: the only one is from
    // the retry.
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(text->connection, login[0].connection);
    // The text must follow the login on the same connection, both by arrival and by number.
    EXPECT_GT(text->received, login[0].received);
    EXPECT_GT(text->header.sequence, login[0].header.sequence);
    auto status = server->WaitForPacket(ov::code::kOwnStatus, 2s);
    ASSERT_TRUE(status.has_value());
    auto decoded = ov::DecodeOwnStatus(status->body);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->status, 2u);
}

// ---- stopping ----

enum class StopPoint { RedirectSilent, ChatStalled, RetryWait };

TEST_F(OvtpSession, DisconnectEndsEveryWaitWithinTheStopTime) {
    // Each point holds the thread in another wait: for the redirect's answer, for a chat server
    // that does not go on, and for the pause before a retry.
    for (StopPoint point :
         {StopPoint::RedirectSilent, StopPoint::ChatStalled, StopPoint::RetryWait}) {
        SCOPED_TRACE(static_cast<int>(point));
        auto scenario = Accounts();
        if (point == StopPoint::RedirectSilent)
            scenario.redirectMode = ov::Scenario::RedirectMode::Silent;
        if (point == StopPoint::ChatStalled)
            scenario.stallNewConnections = true;
        if (point == StopPoint::RetryWait)
            scenario.redirectMode = ov::Scenario::RedirectMode::Close;
        StartServer(scenario);
        auto& s = MakeSession();
        CVelotakConnectionThread::Timings t;  // the real waits: a stop must cut them short
        s.SetTimings(t);
        s.Connect(nullptr);
        // Only the stalled chat server is reached past the redirect; in the other two cases the
        // redirect is the last thing the server sees.
        if (point == StopPoint::ChatStalled) {
            ASSERT_NE(server->WaitForConnection(5s), nullptr);
        } else {
            ASSERT_TRUE(WaitUntil([&] { return server->RedirectCount() >= 1; }));
        }
        // The server notices the session slightly before the thread settles in its wait, so the
        // stop is held back a little.
        std::this_thread::sleep_for(100ms);
        const auto start = Clock::now();
        s.Disconnect();
        EXPECT_LT(Clock::now() - start, 2s);
        // Checked without waiting: Disconnect returns only when the thread has ended.
        EXPECT_FALSE(s.IsRunning());
        EXPECT_EQ(s.GetConnectionStage(), ImStageIdle);
        EXPECT_EQ(s.GetDisconnectReason(), ImDisconnectByUser);
        session.reset();
        server->Stop();
        server.reset();
    }
}

TEST_F(OvtpSession, DisconnectRightAfterConnectEndsAtOnce) {
    // Stops land wherever the thread is: the lookup, the redirect, the connect.
    StartServer(Accounts());
    auto& s = MakeSession();
    // The pause grows from 0 to 9 ms, so the stops fall at different steps. The same session is
    // used throughout, so it must also start again after each stop.
    for (int i = 0; i < 10; ++i) {
        s.Connect(nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(i));
        const auto start = Clock::now();
        s.Disconnect();
        EXPECT_LT(Clock::now() - start, 2s);
        EXPECT_FALSE(s.IsRunning());
    }
}

// A session whose thread, once its work is over, waits until the test lets
// it end: the moment between giving up and being gone, held open.
class CHeldAtTheEndSession : public CVelotakConnectionThread {
public:
    // Release comes first, or the wait would hang on a thread still held in Run. The wait belongs
    // in this destructor, because the thread uses this class's mutex and flags, which are gone by
    // the time the base is destroyed.
    ~CHeldAtTheEndSession() override {
        Release();
        StopAndWaitForThread();
    }
    // Lets the real work finish, reports that it is held, then sleeps until Release. The condition
    // variable gives up the mutex while it waits, so WaitHeld and Release can get in.
    int Run() override {
        const int result = CVelotakConnectionThread::Run();
        std::unique_lock<std::mutex> guard(m_mutex);
        m_held = true;
        m_changed.notify_all();
        m_changed.wait(guard, [this] { return m_released; });
        m_held = false;
        return result;
    }
    // False means that the thread did not get to the end of its work within 20 seconds.
    bool WaitHeld() {
        std::unique_lock<std::mutex> guard(m_mutex);
        return m_changed.wait_for(guard, 20s, [this] { return m_held; });
    }
    void Release() {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    // Never set back to false, so a Run that starts after Release passes straight through.
    bool m_released = false;
};

// The server ends the connection for good, and the user picks a status just
// as the thread is about to go: the session signs in again for it.
TEST_F(OvtpSession, AStatusChosenAsTheSessionEndsConnectsAgain) {
    StartServer(Accounts());
    // Built by hand, since MakeSession makes its own session; the events, the account and the
    // timings are therefore installed one by one.
    CHeldAtTheEndSession s;
    s.InstallEvents(&waiter);
    s.SetCredentials(u"user@example.ru", u"secret");
    s.SetTimings(testsupport::LoopbackTimings());
    s.SetStatus({StatusEntry(ImStatusOnline)});
    auto first = server->WaitForLogin("user@example.ru", 5s);
    ASSERT_NE(first, nullptr);
    // 0x10 is a logout after which the session does not reconnect by itself, so a second
    // connection can only come from the new status.
    first->Send(ov::code::kLogout, ov::BuildWord(0x10));
    ASSERT_TRUE(s.WaitHeld());
    // The base's Run is over but the thread is still there. If the session merely saw a thread and
    // left the status to it, nobody would act on it.
    s.SetStatus({StatusEntry(ImStatusAway)});
    s.Release();
    EXPECT_NE(server->WaitForConnection(5s, 1), nullptr);
    EXPECT_TRUE(WaitUntil([&] { return s.GetConnectionStage() == ImStageLoggedIn; }));
    s.Disconnect();
}

TEST_F(OvtpSession, PacketsQueuedFromAnotherThreadWhileTheSessionComesAndGoes) {
    // The queue and its semaphore must outlive every thread that touches them.
    auto scenario = Accounts();
    // The logins round0 to round2 are in no account list, so the server has to take any.
    scenario.acceptAnyLogin = true;
    StartServer(scenario);
    for (int round = 0; round < 3; ++round) {
        // A new session numbers from 1 again: a login of its own for each.
        const std::u16string login =
            u"round" + std::u16string(1, char16_t(u'0' + round)) + u"@example.ru";
        auto& s = MakeSession(login);
        std::atomic<bool> stop{false};
        // Queues packets from before the first Connect until after the second, so they meet the
        // session idle, connecting and stopping.
        std::thread gui([&] {
            while (!stop) {
                s.SendMicroblogText(ZENTO_CString(u"text"));
                std::this_thread::sleep_for(1ms);
            }
        });
        s.Connect(nullptr);
        // 0, 50 and 100 ms put the stop at another point in each round.
        std::this_thread::sleep_for(std::chrono::milliseconds(50 * round));
        s.Disconnect();
        s.Connect(nullptr);
        stop = true;
        // The helper thread uses the session, so it must be gone before the session is destroyed.
        gui.join();
        session.reset();  // destroyed with its thread running
    }
}

}  // namespace

namespace {

TEST(OvtpSessionRedirect, ListOfTheRedirectHostOnEveryPortUnlessStopped) {
    platform::SetConfigOverride("OVTP_REDIRECT_HOST", "127.0.0.1");
    platform::SetConfigOverride("OVTP_REDIRECT_PORTS", "2042,443");
    CVelotakConnectionThread s;
    // A manual-reset event: once set it stays set, however often it is looked at.
    platform::HANDLE stop =
        platform::CreateEvent(nullptr, platform::TRUE, platform::FALSE, nullptr);
    EXPECT_EQ(s.BuildDefaultRedirectList(0, stop), ZENTO_CString(u"127.0.0.1:2042;127.0.0.1:443;"));
    // A null handle means that there is no stop to watch for, and the list is the same.
    EXPECT_EQ(s.BuildDefaultRedirectList(0, nullptr),
              ZENTO_CString(u"127.0.0.1:2042;127.0.0.1:443;"));
    platform::SetConfigOverride("OVTP_REDIRECT_HOST", "localhost");  // a name is looked up
    EXPECT_EQ(s.BuildDefaultRedirectList(0, stop), ZENTO_CString(u"127.0.0.1:2042;127.0.0.1:443;"));
    platform::SetEvent(stop);
    // With the stop set the result is empty, although the same host gave two entries just before.
    EXPECT_EQ(s.BuildDefaultRedirectList(0, stop), ZENTO_CString());
    // The checks above are EXPECTs, so the handle and the overrides are cleared away even after a
    // failure.
    platform::CloseHandle(stop);
    testsupport::ClearRedirect();
}

TEST(OvtpSessionStatus, OfflineWhileNotConnectedOnlyNotesTheReason) {
    platform::SetConfigOverride("OVTP_REDIRECT_HOST", "127.0.0.1");
    platform::SetConfigOverride("OVTP_REDIRECT_PORTS", "1");  // refused: nothing to reach
    CVelotakConnectionThread s;
    s.SetStatus({StatusEntry(ImStatusAway)});  // stored, and starts connecting
    // Ends the attempt and its thread, so the offline status below meets a session that is not
    // connected.
    s.Disconnect();
    testsupport::ClearRedirect();
    s.SetStatus({StatusEntry(ImStatusOffline)});
    EXPECT_EQ(s.GetDisconnectReason(), ImDisconnectByUser);
    // Offline is not stored in place of the status: the one chosen before stays.
    EXPECT_EQ(s.GetStatus(), (StatusList{StatusEntry(ImStatusAway)}));
    EXPECT_FALSE(s.IsRunning());
    EXPECT_FALSE(s.IsConnected());
}

}  // namespace
