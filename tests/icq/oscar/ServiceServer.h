#pragma once
// Puts an OSCAR engine on the fake service server the way the set-up
// sequence opens its connection (a new non-blocking socket on the owner's
// stop event, a direct connect, the server's hello, the cookie frame, the
// family list) and marks it signed on, so that suites of the engine's
// operations can run before a real sign-on exists.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "icq/oscar/FLAPFrame.h"
#include "icq/oscar/ICQLib.h"
#include "icq/oscar/TLVPack.h"
#include "platform/Kernel.h"
#include "tests/peers/FakeOscarServer.h"

namespace oscartest {

using namespace std::chrono_literals;
namespace peer = peers::oscar;

// The families the fake server offers, each governed by its one class.
inline constexpr std::uint16_t kServiceFamilies[] = {0x0001, 0x0002, 0x0003, 0x0004,
                                                     0x0009, 0x0010, 0x0013, 0x0015};

// The class the fake server holds every connection to, over every SNAC of
// those families, as the rate reply would have given it: the engine paces
// itself as it does against a real server.
inline void GovernAllSnacs(ICQLib& engine,
                           const peer::RateClassLevels& levels = peer::kPublicRateClass) {
    ICQRateClass rate;
    rate.classId = levels.id;
    rate.windowSize = levels.window;
    rate.clearLevel = levels.clear;
    rate.alertLevel = levels.alert;
    rate.limitLevel = levels.limit;
    rate.disconnectLevel = levels.disconnect;
    rate.currentLevel = levels.current;
    rate.maxLevel = levels.max;
    engine.rateClasses[levels.id] = rate;
    for (std::uint16_t family : kServiceFamilies) {
        for (std::uint16_t subtype = 1; subtype <= 0x21; ++subtype) {
            engine.rateClassBySnac[family][subtype] = levels.id;
        }
    }
}

class ServiceServer {
public:
    explicit ServiceServer(peer::Scenario scenario = peer::MakeScenario("empty"))
        : m_server(std::move(scenario)),
          m_stop(platform::CreateEvent(nullptr, platform::TRUE, platform::FALSE, nullptr)) {
        m_started = m_server.Start();
    }
    ~ServiceServer() {
        m_server.Stop();
        platform::CloseHandle(m_stop);
    }
    ServiceServer(const ServiceServer&) = delete;
    ServiceServer& operator=(const ServiceServer&) = delete;

    peer::FakeOscarServer& Server() { return m_server; }
    platform::HANDLE StopEvent() const { return m_stop; }
    // The service connection of the last Connect.
    std::uint64_t ConnectionId() const { return m_connection; }

    // Connects engine, signs it on with a granted cookie for uin and waits
    // for the server's family list; true when all of it went through.
    bool Connect(ICQLib& engine, const std::string& uin = "111111") {
        if (!m_started) {
            return false;
        }
        engine.SetConnectionOwner(m_stop);
        engine.CloseSession();
        engine.ResetReceiveState();
        if (!engine.socket.Create(0, m_stop, platform::INVALID_SOCKET, 0)) {
            return false;
        }
        std::u16string address = u"127.0.0.1:";
        for (char c : std::to_string(m_server.ServicePort())) {
            address.push_back(static_cast<char16_t>(c));
        }
        if (!engine.socket.ConnectThroughProxy(ProxySettings(), address.c_str(), 10000, 10000, 1)) {
            return false;
        }
        FLAPFrame hello;
        if (!hello.Receive(&engine.socket, 10000) || hello.channel != FlapChannel::SignOn) {
            return false;
        }
        if (!SendCookie(engine, m_server.GrantServiceCookie(uin))) {
            return false;
        }
        SNACData families;
        families.family = 0x0001;
        families.subtype = 0x0003;
        if (engine.WaitSnac(&families, 10000) != OscarResult::Ok) {
            return false;
        }
        engine.uin = uin;
        engine.signedOn = 1;
        engine.signOnTick = platform::GetTickCount();
        return FindConnection(uin);
    }

private:
    static bool SendCookie(ICQLib& engine, const peer::Bytes& cookie) {
        SignOnPacket packet;
        OscarBytes bytes(cookie.data(), cookie.data() + cookie.size());
        packet.fields.push_back(TLVField(&bytes, 0x0006));
        FLAPFrame frame;
        frame.channel = FlapChannel::SignOn;
        frame.sequence = engine.flapSequence++;
        return packet.Write(frame.data, 0) && frame.Send(&engine.socket, 0) == 1;
    }

    bool FindConnection(const std::string& uin) {
        return m_server.WaitUntil(
            [&] {
                for (const auto& info : m_server.Connections()) {
                    if (info.role == peer::Server::Service && info.signedOn && !info.closed &&
                        info.uin == uin && info.id > m_connection) {
                        m_connection = info.id;
                        return true;
                    }
                }
                return false;
            },
            5s);
    }

    peer::FakeOscarServer m_server;
    platform::HANDLE m_stop;
    bool m_started = false;
    std::uint64_t m_connection = 0;
};

}  // namespace oscartest
