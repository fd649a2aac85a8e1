#pragma once
// An OVTP session pointed at the fake server on loopback: the set-up that
// every end-to-end suite of the OVTP client shares. Header only, so that the
// support library itself stays below the OVTP client.
#include <memory>
#include <string>

#include "foundation/CObjectWaiter.h"
#include "ovtp/CVelotakConnectionThread.h"
#include "platform/Config.h"
#include "tests/peers/FakeOvtpServer.h"

namespace testsupport {

// The redirect goes to the fake server, after any ports listed before it.
inline void PointRedirectAt(const peers::ovtp::FakeOvtpServer& server,
                            const std::string& portsBefore = "") {
    platform::SetConfigOverride("OVTP_REDIRECT_HOST", "127.0.0.1");
    platform::SetConfigOverride("OVTP_REDIRECT_PORTS",
                                portsBefore + std::to_string(server.redirectPort()));
}

inline void ClearRedirect() {
    platform::ClearConfigOverride("OVTP_REDIRECT_HOST");
    platform::ClearConfigOverride("OVTP_REDIRECT_PORTS");
}

// Waits short enough for loopback: a refused attempt is retried at once.
inline CVelotakConnectionThread::Timings LoopbackTimings(int loginAnswerMs = 2000) {
    CVelotakConnectionThread::Timings timings;
    timings.retryWaitMs = 100;
    timings.loginAnswerMs = loginAnswerMs;
    return timings;
}

// A session as the account list hands it over: events made through the
// waiter, the client identification every account sends, its credentials.
inline std::unique_ptr<CVelotakConnectionThread> MakeLoopbackSession(
    CObjectWaiter& waiter, const CVelotakConnectionThread::Timings& timings,
    const std::u16string& login = u"me@example.ru", const std::u16string& password = u"secret") {
    auto session = std::make_unique<CVelotakConnectionThread>();
    session->InstallEvents(&waiter);
    session->SetClientInfo(
        {u"MobileVelotak 3.1.7", u"ru", u"client=\"velotak\" version=\"3.1.7\" build=\"1107\""});
    session->SetCredentials(login, password);
    session->SetTimings(timings);
    return session;
}

}  // namespace testsupport
