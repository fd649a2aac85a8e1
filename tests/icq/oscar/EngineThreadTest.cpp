// The engine has no lock: the thread that drives it is the only one that may
// call it, and a debug build stops at the first call from another thread.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "icq/oscar/ICQIconsService.h"
#include "icq/oscar/ICQLib.h"

namespace {

TEST(EngineThread, TheThreadThatAdoptsTheEngineDrivesItAndItsIconEngine) {
    ICQLib engine;
    engine.iconService = std::make_unique<ICQIconsService>();
    EXPECT_TRUE(engine.OnConnectionThread());
    bool adopted = false;
    bool iconAdopted = false;
    std::thread connection([&] {
        engine.AdoptConnectionThread();
        adopted = engine.OnConnectionThread();
        iconAdopted = engine.iconService->OnConnectionThread();
        // Without a connection it fails, but it runs: this is its thread now.
        EXPECT_EQ(engine.SendKeepAlive(), OscarResult::ConnectionFailed);
    });
    connection.join();
    EXPECT_TRUE(adopted);
    EXPECT_TRUE(iconAdopted);
    EXPECT_FALSE(engine.OnConnectionThread());
    EXPECT_FALSE(engine.iconService->OnConnectionThread());
}

TEST(EngineThreadDeathTest, AnOperationFromAnotherThreadStopsADebugBuild) {
#ifdef NDEBUG
    GTEST_SKIP() << "the rule is checked in debug builds";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* message;
        std::function<void(ICQLib&)> call;
    };
    // What goes out on the socket, and what only reads the roster.
    const Case cases[] = {
        {"SendFrame called on thread .*, not on the engine's connection thread",
         [](ICQLib& e) { e.SendKeepAlive(); }},
        {"FindContactIndexByUIN called on thread .*, not on the engine's connection thread",
         [](ICQLib& e) { e.FindContactIndexByUIN("100001"); }},
    };
    for (const auto& c : cases) {
        ICQLib engine;
        auto fromAnotherThread = [&] {
            std::thread other([&] { c.call(engine); });
            other.join();
        };
        EXPECT_DEATH(fromAnotherThread(), c.message);
    }
#endif
}

}  // namespace
