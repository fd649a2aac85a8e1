#pragma once
// An engine on the fake service server that writes every callback of the
// incoming side into one log, in order, and a pump that runs the socket
// loop's dispatch until the log holds what a test waits for.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "icq/oscar/ICQLib.h"
#include "tests/icq/oscar/EngineTestSupport.h"
#include "tests/icq/oscar/ServiceServer.h"
#include "tests/peers/OscarServerBodies.h"

namespace oscartest {

class MessagingEngine : public RecordingEngine {
public:
    void OnMessage(ICQLibMsg message) override {
        log.push_back("message " + message.uin + " " + message.text);
        messages.push_back(std::move(message));
    }
    void OnTypingNotification(std::string from, std::uint16_t state) override {
        log.push_back("typing " + from + " " + std::to_string(state));
    }
    void OnAuthorizationRequest(std::string from, std::string reason) override {
        log.push_back("auth-request " + from + " " + reason);
    }
    void OnAuthorizationReply(std::string from, std::string reason,
                              std::uint8_t accepted) override {
        log.push_back("auth-reply " + from + " " + reason + " " + std::to_string(accepted));
    }
    void OnAddedByUser(std::string from) override { log.push_back("added " + from); }
    void OnContactStatus(std::string from, std::uint32_t flags, std::uint16_t status,
                         std::uint8_t invisible) override {
        log.push_back("status " + from + " " + std::to_string(flags) + " " +
                      std::to_string(status) + " " + std::to_string(invisible));
    }
    void OnContactListChanged() override { log.push_back("list"); }
    void OnAutoResponse(ICQLibMsg message, std::uint8_t type) override {
        log.push_back("auto " + message.uin + " " + std::to_string(type) + " " + message.text);
        messages.push_back(std::move(message));
    }
    void OnContactStatusTexts(std::string from, std::string mood, std::string note,
                              std::string extra) override {
        log.push_back("texts " + from + " [" + mood + "] [" + note + "] [" + extra + "]");
    }

    bool OnSnacArrived(const SNACData& snac) override {
        arrived.push_back({snac.family, snac.subtype, snac.requestId});
        return true;
    }

    std::vector<std::string> log;
    std::vector<ICQLibMsg> messages;
    struct Arrival {
        std::uint16_t family, subtype;
        std::uint32_t requestId;
        bool operator==(const Arrival&) const = default;
    };
    std::vector<Arrival> arrived;
};

inline SSIUINEntry Contact(const std::string& uin, std::uint16_t itemId = 1) {
    SSIUINEntry e;
    e.uin = uin;
    e.itemId = itemId;
    e.groupId = 1;
    return e;
}

// A service connection with an engine that is signed on and paced loosely.
class MessagingFixture : public ::testing::Test {
protected:
    void SetUp() override { Start(peer::MakeScenario("empty")); }

    void Start(peer::Scenario scenario) {
        service.emplace(std::move(scenario));
        ASSERT_TRUE(service->Connect(engine));
        GovernAllSnacs(engine);
    }

    bool Push(const peer::SnacOut& snac) {
        return service->Server().Push(service->ConnectionId(), snac);
    }

    // Runs the dispatch as the socket loop does until the log has count
    // entries (or five seconds pass); the results of every call, in order.
    std::vector<int> Pump(std::size_t count) {
        std::vector<int> results;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (engine.log.size() < count && std::chrono::steady_clock::now() < deadline) {
            int result = engine.OnSnacReceived();
            if (result != OscarResult::TimedOut || engine.snacQueue->GetCount() > 0) {
                results.push_back(result);
            }
            if (result != OscarResult::Ok && result != OscarResult::TimedOut) {
                break;
            }
            if (result == OscarResult::TimedOut) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        return results;
    }

    // The data of the index-th (family, subtype) that the client sent.
    peer::Bytes Sent(std::uint16_t family, std::uint16_t subtype, std::size_t index = 0) {
        auto s = service->Server().WaitForSnac(family, subtype, 5s, index);
        return s ? s->data : peer::Bytes{};
    }

    std::size_t CountSent(std::uint16_t family, std::uint16_t subtype) {
        return service->Server().SnacsOf(family, subtype).size();
    }

    // Sends a marker SNAC that the server ignores and waits until it is
    // recorded: whatever the client sent before it has then arrived too.
    void Settle() {
        std::size_t before = CountSent(0x0F, 0x7F);
        ASSERT_EQ(engine.SendSnac(0x0F, 0x7F), OscarResult::Ok);
        ASSERT_TRUE(
            service->Server().WaitUntil([&] { return CountSent(0x0F, 0x7F) > before; }, 5s));
    }

    MessagingEngine engine;
    std::optional<ServiceServer> service;
};

}  // namespace oscartest
