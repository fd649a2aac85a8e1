// Buddy icons against the fake OSCAR server: the icon connection opened on
// demand and kept alive, the icon request, and the own icon set, uploaded,
// confirmed and removed.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "icq/oscar/ComputeMD5.h"
#include "icq/oscar/ICQIconsService.h"
#include "icq/oscar/ICQLib.h"
#include "tests/icq/oscar/EngineTestSupport.h"
#include "tests/icq/oscar/ServiceServer.h"
#include "tests/peers/OscarServerBodies.h"

namespace {

using namespace oscartest;

OscarBytes OB(const peer::Bytes& b) {
    return OscarBytes(b.data(), b.data() + b.size());
}

// A repeatable pattern: with seed 1 the bytes run 1, 8, 15 and so on, wrapping at 256, so index 37
// holds 4. Equal arguments give equal images and therefore equal hashes.
OscarBytes Image(std::size_t size, unsigned char seed = 1) {
    OscarBytes image(size);
    for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<unsigned char>(seed + i * 7);
    return image;
}

// The digest is sized before the call because ComputeMD5 writes through the bare pointer.
peer::Bytes Md5Of(const OscarBytes& image) {
    peer::Bytes digest(16);
    ComputeMD5(image.data(), image.size(), digest.data());
    return digest;
}

// Joins an engine to a fake server. Tests call Start first, since the server and the engine's
// iconService do not exist before it, then act on the engine and check both its state and what the
// server received.
class IconService : public ::testing::Test {
protected:
    void Start(peer::Scenario s = peer::MakeScenario("empty")) {
        // The scenario has to be complete by now. Emplacing also destroys the server of an earlier
        // Start, which lets a test run several scenarios in turn with the same engine.
        service.emplace(std::move(s));
        ASSERT_TRUE(service->Connect(engine));
        GovernAllSnacs(engine);
        engine.password = "secret";
        // Each Start makes a new icon engine, so an icon connection from a previous scenario is
        // never carried over.
        engine.iconService = std::make_unique<ICQIconsService>(&iconClock);
    }

    // The own-icon confirmation goes to service connections that are ready.
    void SendClientReady() {
        // Returning from SendSnac does not mean that the server has handled it, so the server's
        // own ready flag is waited for. A confirmation due before that would not be sent to this
        // connection.
        ASSERT_EQ(engine.SendSnac(0x0001, 0x0002), OscarResult::Ok);
        ASSERT_TRUE(service->Server().WaitUntil(
            [&] { return service->Server().Connection(service->ConnectionId())->ready; }, 5s));
    }

    std::optional<peer::ConnectionInfo> IconConnection() {
        // Looks for the role and not the listener, because an icon connection may come in on the
        // service port. Closed connections stay in the server's list and have to be passed over.
        for (const auto& info : service->Server().Connections())
            if (info.role == peer::Server::Icon && !info.closed)
                return info;
        return std::nullopt;
    }

    size_t CountSent(std::uint16_t family, std::uint16_t subtype) {
        return service->Server().SnacsOf(family, subtype).size();
    }

    // Declared first so that it is destroyed last: the engine owns the icon service, which was
    // given a pointer to this clock.
    ManualClock iconClock;
    RecordingEngine engine;
    std::optional<ServiceServer> service;
};

TEST_F(IconService, OpensOnDemandAtThePortThatTheAddressNames) {
    Start();
    ASSERT_EQ(engine.ConnectIconService(), 1);
    EXPECT_EQ(engine.iconService->active.load(), 1);
    auto icon = IconConnection();
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->listener, peer::Server::Icon);
    EXPECT_EQ(icon->uin, "111111");
    EXPECT_EQ(engine.iconService->uin, "111111");
    // The icon engine signs on with the cookie: it never holds the password.
    EXPECT_TRUE(engine.iconService->password.empty());
    // The icon server's address is asked for once, with a 0x0001/0x0004 request.
    EXPECT_EQ(CountSent(0x0001, 0x0004), 1u);
}

TEST_F(IconService, AnAddressWithoutAPortTakesTheServiceConnectionsPort) {
    peer::Scenario s = peer::MakeScenario("empty");
    s.iconAddress = "127.0.0.1";
    Start(std::move(s));
    ASSERT_EQ(engine.ConnectIconService(), 1);
    auto icon = IconConnection();
    ASSERT_TRUE(icon.has_value());
    // The connection still has the icon role. What differs is the listener it reached, since the
    // port came from the service connection.
    EXPECT_EQ(icon->listener, peer::Server::Service);
}

TEST_F(IconService, AnAliveConnectionIsKeptAndADeadOneReopened) {
    Start();
    ASSERT_EQ(engine.ConnectIconService(), 1);
    iconClock.Advance(10000);
    ASSERT_EQ(engine.ConnectIconService(), 1);
    // Requests for the address are what tells the cases apart: the count stays at 1 while the
    // connection is kept and goes to 2 when a new one is made.
    EXPECT_EQ(CountSent(0x0001, 0x0004), 1u);
    // Quiet for longer: a keep-alive that goes out keeps the connection.
    iconClock.Advance(20001);
    ASSERT_EQ(engine.ConnectIconService(), 1);
    EXPECT_EQ(CountSent(0x0001, 0x0004), 1u);
    // One that cannot go out means the connection is gone: a new one is made.
    engine.iconService->socket.Close();
    ASSERT_EQ(engine.ConnectIconService(), 1);
    EXPECT_EQ(CountSent(0x0001, 0x0004), 2u);
    EXPECT_EQ(engine.iconService->active.load(), 1);
}

// Scripts a 0x0001/0x0005 answer with the given body for the request that asks for the icon
// server's address.
peer::ScriptedReply Redirect(peer::Bytes body) {
    return {0x0001, 0x0004, {{0x0001, 0x0005, 0, std::nullopt, std::move(body)}}, 0};
}

TEST_F(IconService, ARedirectThatDoesNotNameTheIconServiceFails) {
    peer::Bytes cookie(32, 0x5A);
    // Each body breaks one thing: another service's number, no cookie, a service number of one
    // byte, and a cookie whose last byte is cut off, so that 31 of the announced 32 are there.
    std::vector<peer::Bytes> bodies;
    {
        peer::Writer w;
        w.TlvU16(0x000D, 0x0002).TlvText(0x0005, "127.0.0.1:1").TlvBytes(0x0006, cookie);
        bodies.push_back(w.bytes());
    }
    {
        peer::Writer w;
        w.TlvU16(0x000D, 0x0010).TlvText(0x0005, "127.0.0.1:1");
        bodies.push_back(w.bytes());
    }
    {
        peer::Writer w;
        w.TlvBytes(0x000D, {0x00}).TlvText(0x0005, "127.0.0.1:1").TlvBytes(0x0006, cookie);
        bodies.push_back(w.bytes());
    }
    {
        peer::Writer w;
        w.TlvU16(0x000D, 0x0010).TlvText(0x0005, "127.0.0.1:1").TlvBytes(0x0006, cookie);
        peer::Bytes cut = w.bytes();
        cut.pop_back();
        bodies.push_back(cut);
    }
    peer::Scenario s = peer::MakeScenario("empty");
    for (const auto& body : bodies) s.replies.push_back(Redirect(body));
    // Each answer is good for one request, so attempt i meets body i. The failure message's number
    // relies on this order.
    for (auto& r : s.replies) r.times = 1;
    Start(std::move(s));
    for (size_t i = 0; i < bodies.size(); ++i) {
        EXPECT_EQ(engine.ConnectIconService(), 0) << "redirect " << i;
        EXPECT_EQ(engine.iconService->active.load(), 0);
    }
    EXPECT_FALSE(IconConnection().has_value());
}

TEST_F(IconService, AServerWithoutTheIconFamilyIsNotUsed) {
    peer::Scenario s = peer::MakeScenario("empty");
    // The icon server offers family 0x0001 alone, without 0x0010, which the icon requests use. The
    // connection is therefore made and then given up.
    s.iconFamilies = {0x0001};
    Start(std::move(s));
    EXPECT_EQ(engine.ConnectIconService(), 0);
    EXPECT_EQ(engine.iconService->active.load(), 0);
    // The server notices the closing a little later than the engine returns, so this waits where a
    // direct check could be too early.
    EXPECT_TRUE(service->Server().WaitUntil([&] { return !IconConnection().has_value(); }, 5s));
}

TEST_F(IconService, AnIconIsTakenOnlyForTheUinAndHashAsked) {
    peer::Scenario s = peer::MakeScenario("empty");
    s.icons["222333"] = {0x89, 'P', 'N', 'G', 1, 2};
    Start(std::move(s));
    ASSERT_EQ(engine.ConnectIconService(), 1);
    // Moves the clock away from the sign-on, so that lastActivityTick can equal it only if the
    // request itself updated it.
    iconClock.Advance(500);
    OscarBytes hash(16, 0x42);
    OscarBytes image;
    ASSERT_EQ(engine.iconService->RequestIcon("222333", 1, hash, 1, &image), 1);
    EXPECT_EQ(image, OB({0x89, 'P', 'N', 'G', 1, 2}));
    EXPECT_EQ(engine.iconService->lastActivityTick.load(), iconClock.Now());

    struct Case {
        std::string uin;
        peer::Bytes hash;
    };
    // Each case has one wrong part, the uin or the hash, so both must be compared with what was
    // asked.
    const std::vector<Case> wrong = {{"999888", peer::Bytes(16, 0x42)},
                                     {"222333", peer::Bytes(16, 0x43)}};
    for (const auto& c : wrong) {
        service->Server().UpdateScenario([&](peer::Scenario& sc) {
            sc.replies = {{0x0010,
                           0x0006,
                           {{0x0010, 0x0007, 0, std::nullopt,
                             peer::IconReplyBody(c.uin, 1, 1, c.hash, {1, 2, 3})}},
                           0}};
        });
        // A wrong answer leaves active at 0. Setting it back gives the second case the same start
        // as the first, and makes the check for 0 below mean something.
        engine.iconService->SetIconServiceActive(1);
        // A marker value: a failed request must leave the caller's image as it was.
        OscarBytes other = OB({7});
        EXPECT_EQ(engine.iconService->RequestIcon("222333", 1, hash, 1, &other), 0) << c.uin;
        EXPECT_EQ(other, OB({7}));
        EXPECT_EQ(engine.iconService->active.load(), 0);
    }
}

TEST_F(IconService, FetchesTheWantedIconOfAContact) {
    peer::Scenario s = peer::MakeScenario("empty");
    s.icons["222333"] = {1, 2, 3, 4};
    Start(std::move(s));
    ASSERT_EQ(engine.ConnectIconService(), 1);
    SSIUINEntry bob;
    bob.uin = "222333";
    ICQContactIcon plain;
    plain.hasHash = 1;
    plain.iconType = 1;
    plain.hash = OscarBytes(16, 1);
    ICQContactIcon wanted = plain;
    wanted.iconType = 8;
    wanted.wanted = 1;
    // The icon that is not wanted comes first, so simply taking the first entry would put the
    // image in the wrong place.
    bob.icons.push_back(plain);
    bob.icons.push_back(wanted);
    // The icon service is an engine with a roster of its own, and that is where FetchContactIcon
    // looks the contact up.
    engine.iconService->roster.push_back(bob);
    EXPECT_EQ(engine.iconService->FetchContactIcon("222333"), 1);
    EXPECT_TRUE(engine.iconService->roster[0].icons[0].image.empty());
    EXPECT_EQ(engine.iconService->roster[0].icons[1].image, OB({1, 2, 3, 4}));
    // Three requests that cannot be made: a contact not in the roster, a uin that is too short,
    // and an icon without a hash.
    EXPECT_EQ(engine.iconService->FetchContactIcon("444555"), 0);
    EXPECT_EQ(engine.iconService->FetchContactIcon("22"), 0);
    ICQContactIcon noHash;
    EXPECT_EQ(engine.iconService->FetchIcon(&noHash, "222333"), 0);
}

TEST_F(IconService, TheOwnIconIsSetUploadedAndConfirmed) {
    Start();
    // Without this the server would not confirm the new icon to the service connection, and
    // SetOwnIcon depends on that confirmation.
    SendClientReady();
    ASSERT_EQ(engine.ConnectIconService(), 1);
    // Exactly the largest size accepted; one byte more is refused in the next test.
    OscarBytes image = Image(6144);
    ASSERT_EQ(engine.SetOwnIcon(&image), 1);
    ASSERT_EQ(service->Server().UploadedIcons().size(), 1u);
    EXPECT_EQ(service->Server().UploadedIcons()[0], peer::Bytes(image.begin(), image.end()));
    ASSERT_EQ(engine.ownIcons.size(), 1u);
    const ICQContactIcon& own = engine.ownIcons[0];
    EXPECT_EQ(own.iconType, 1);
    EXPECT_EQ(own.flags, 1);
    EXPECT_EQ(own.wanted, 1);
    EXPECT_EQ(own.image, image);
    EXPECT_EQ(own.hash, OB(Md5Of(image)));

    auto item = service->Server().WaitForSnac(0x0013, 0x0008, 5s);
    ASSERT_TRUE(item.has_value());
    peer::Writer expected;
    // The name "1", group 0, the item's id, type 20 and 26 bytes of data. Those are two TLVs: 4 +
    // 18 for 0x00D5, whose 18 bytes are the flags, the hash length and 16 bytes of hash, and 4 for
    // the empty 0x0131.
    expected.U16(1).U8('1').U16(0).U16(own.itemId).U16(20).U16(26);
    expected.U16(0x00D5).U16(18).U8(1).U8(16).Raw(Md5Of(image)).U16(0x0131).U16(0);
    EXPECT_EQ(item->data, expected.bytes());
    EXPECT_NE(own.itemId, 0);

    // The server has this image now: setting it again needs no upload, and
    // the old item goes first.
    ASSERT_EQ(engine.SetOwnIcon(&image), 1);
    EXPECT_EQ(service->Server().UploadedIcons().size(), 1u);
    EXPECT_EQ(engine.ownIcons.size(), 1u);
    EXPECT_EQ(CountSent(0x0013, 0x000A), 1u);
}

TEST_F(IconService, ImagesOverTheLimitAreRefusedAndAnEmptyOneRemoves) {
    Start();
    OscarBytes tooBig = Image(6145);
    EXPECT_EQ(engine.SetOwnIcon(&tooBig), 0);
    EXPECT_TRUE(engine.ownIcons.empty());

    ICQContactIcon old;
    old.hasHash = 1;
    old.iconType = 1;
    old.flags = 1;
    old.itemId = 0x0123;
    old.hash = OscarBytes(16, 0xEE);
    engine.ownIcons.push_back(old);
    // The same entry twice: both must be removed from the server, even though they share an id and
    // a hash.
    engine.ownIcons.push_back(old);
    OscarBytes empty;
    ASSERT_EQ(engine.SetOwnIcon(&empty), 1);
    EXPECT_TRUE(engine.ownIcons.empty());
    // The closing 0x0013/0x0012 is waited for before counting, so that the messages sent ahead of
    // it have arrived.
    ASSERT_TRUE(service->Server().WaitForSnac(0x0013, 0x0012, 5s).has_value());
    EXPECT_EQ(CountSent(0x0013, 0x0008), 0u);
    // One opening message for two removals: both go out within a single edit.
    EXPECT_EQ(CountSent(0x0013, 0x0011), 1u);
    auto removed = service->Server().SnacsOf(0x0013, 0x000A);
    ASSERT_EQ(removed.size(), 2u);
    peer::Writer expected;
    expected.U16(1).U8('1').U16(0).U16(0x0123).U16(20).U16(26);
    expected.U16(0x00D5).U16(18).U8(1).U8(16).Raw(peer::Bytes(16, 0xEE)).U16(0x0131).U16(0);
    // A removal carries the full item, laid out just as when it was added, and not merely its id.
    EXPECT_EQ(removed[0].data, expected.bytes());
}

TEST_F(IconService, AFailureAtAnyStepTakesTheNewItemAwayAgain) {
    struct Case {
        const char* what;
        std::vector<peer::SnacOut> answers;  // to the new item, empty: the server's own
        bool iconConnection;
    };
    peer::Bytes ack{0, 0};
    const std::vector<Case> cases = {
        {"flags the report does not know",
         {{0x0013, 0x000E, 0, std::nullopt, ack},
          {0x0001, 0x0021, 0, 0, peer::OwnIconReport(0x99, peer::Bytes(16, 1))}},
         true},
        {"an item of an unknown type",
         {{0x0013, 0x000E, 0, std::nullopt, ack},
          {0x0001, 0x0021, 0, 0, {0, 7, 1, 16, 1,  2,  3,  4,  5,  6,
                                  7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}},
         true},
        {"no icon connection for the upload", {}, false},
    };
    for (const auto& c : cases) {
        peer::Scenario s = peer::MakeScenario("empty");
        // An answer scripted here replaces the server's own. The case without answers leaves the
        // scenario as it is.
        if (!c.answers.empty())
            s.replies = {{0x0013, 0x0008, c.answers, 0}};
        // The engine is shared by the cases, so its icon list is emptied before the next one.
        engine.ownIcons.clear();
        Start(std::move(s));
        if (c.iconConnection) {
            ASSERT_EQ(engine.ConnectIconService(), 1);
        }
        OscarBytes image = Image(100);
        EXPECT_EQ(engine.SetOwnIcon(&image), 0) << c.what;
        EXPECT_TRUE(engine.ownIcons.empty()) << c.what;
        ASSERT_TRUE(service->Server().WaitForSnac(0x0013, 0x0012, 5s).has_value()) << c.what;
        auto removed = service->Server().SnacsOf(0x0013, 0x000A);
        ASSERT_EQ(removed.size(), 1u) << c.what;
        // The item taken away must be byte for byte the one just added, or the server would be
        // left with an icon that the engine has dropped.
        EXPECT_EQ(removed[0].data, service->Server().SnacsOf(0x0013, 0x0008)[0].data) << c.what;
    }
}

TEST_F(IconService, ARefusedItemLeavesNothingBehind) {
    peer::Scenario s = peer::MakeScenario("empty");
    // The server answers the new item with this result code. It is unrelated to the 0x0013/0x000A
    // message counted below, which removes an item and is not sent because nothing was stored.
    s.editResults = {0x000A};
    Start(std::move(s));
    OscarBytes image = Image(10);
    EXPECT_EQ(engine.SetOwnIcon(&image), 0);
    EXPECT_TRUE(engine.ownIcons.empty());
    EXPECT_EQ(CountSent(0x0013, 0x000A), 0u);
}

TEST(OwnIconItemId, ComesFromEveryIdInUse) {
    ICQLib engine;
    // The id that an engine with nothing in use hands out. The test relies on other fresh engines
    // arriving at the same one, so that occupying it forces a different choice.
    const std::uint16_t seeded = engine.GetFreeOwnIconItemId();
    ASSERT_NE(seeded, 0);
    ASSERT_EQ(engine.GetFreeItemIdFromSeed(), seeded);
    SSIUINEntry holder;
    holder.uin = "555666";
    holder.itemId = seeded;
    ICQContactIcon icon;
    icon.itemId = seeded;
    // Each entry puts the id in one place only. A place that the search did not look at would show
    // up as the same id being handed out again.
    const std::vector<std::function<void(ICQLib&)>> holders = {
        [&](ICQLib& e) { e.usedItemIds.insert(seeded); },
        [&](ICQLib& e) { e.privacyItemId = seeded; },
        [&](ICQLib& e) { e.visibleList.push_back(holder); },
        [&](ICQLib& e) { e.invisibleList.push_back(holder); },
        [&](ICQLib& e) { e.ignoreList.push_back(holder); },
        [&](ICQLib& e) { e.ownIcons.push_back(icon); },
        [&](ICQLib& e) { e.roster.push_back(holder); },
    };
    for (size_t i = 0; i < holders.size(); ++i) {
        // A new engine for each holder, so that an id taken in the previous round cannot hide a
        // place that is not searched.
        ICQLib taken;
        holders[i](taken);
        std::uint16_t id = taken.GetFreeOwnIconItemId();
        EXPECT_NE(id, seeded) << "holder " << i;
        EXPECT_NE(id, 0) << "holder " << i;
    }
}

}  // namespace
