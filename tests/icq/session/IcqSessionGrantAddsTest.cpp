// A "Да" to a requester who is not listed is the reply and then his add,
// each paced. Cut by a stop between the two, or with what the server sent
// back never read, its stored row says what the server took: the next
// sign-on neither asks a question the server has the answer to nor drops an
// add it lacks, on the same session and on a new one made from the same
// database file (the next start). The requester is granted once.
#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "tests/icq/session/HoldingAt.h"
#include "tests/icq/session/IcqSessionOnDisk.h"
#include "tests/peers/OscarServerBodies.h"

namespace icqsessiontest {
namespace {

constexpr int kAccount = 7;
constexpr char kRequester[] = "100005";
constexpr char16_t kRequesterUid[] = u"100005";
constexpr std::uint16_t kListFamily = 0x0013;
constexpr std::uint16_t kListAdd = 0x0008;
constexpr std::uint16_t kEditStart = 0x0011;
constexpr std::uint16_t kAuthorizationReply = 0x001A;

// Held at the first start of a list edit.
using HoldingSession = icqsessiontest::HoldingAt<kEditStart>;

peer::Scenario KeptList() {
    peer::Scenario scenario = peer::MakeScenario("demo");
    scenario.afterReady.clear();
    scenario.offlineMessages.clear();
    scenario.keepLists = true;
    return scenario;
}

enum class Next { SameSession, NextStart };

class IcqGrantAdds : public IcqSessionOnDisk, public ::testing::WithParamInterface<Next> {
protected:
    void StartOn(CICQConnectionThread* made) {
        session = Prepared(std::unique_ptr<CICQConnectionThread>(made));
        session->SetAccountId(kAccount);
    }
    // Signed on, the requester's question on screen.
    void SignOnAsked(std::uint64_t* connection) {
        *connection = SignOnLooping();
        ASSERT_NE(*connection, 0u);
        ASSERT_TRUE(server->Push(*connection, peer::AuthorizationRequest(kRequester, "Добавь")));
        std::vector<std::u16string> asked;
        ASSERT_TRUE(TurnUntil([&] {
            for (std::u16string& request : TakeAuthorizationRequests()) {
                asked.push_back(std::move(request));
            }
            return !asked.empty();
        }));
        ASSERT_EQ(asked, std::vector<std::u16string>{u"100005: Добавь"});
    }
    // As the screens answer "Да" to a requester not listed.
    void SayYes() {
        session->AuthorizeContact(kRequesterUid);
        session->AddContact(kRequesterUid, kRequesterUid, session->GetNoGroupId(), u"");
    }
    bool TurnUntil(const std::function<bool()>& done) {
        return WaitUntil([&] {
            waiter.Dispatch(waiter.GetHandles()[0]);
            waiter.RunActions();
            return done();
        });
    }
    // The flags of the stored "Да" rows.
    std::vector<std::int32_t> WaitingGrants() {
        std::vector<std::int32_t> flags;
        for (const WaitingRecord& record : GetHistoryStorage()->GetWaiting(kAccount)) {
            if (record.kind == kWaitingAuthorization) {
                flags.push_back(record.flags);
            }
        }
        return flags;
    }
    bool ServerLists() {
        const auto list = server->ListOf("111111");
        return list && std::any_of(list->buddies.begin(), list->buddies.end(),
                                   [](const peer::Buddy& b) { return b.uin == kRequester; });
    }
    std::size_t Replies() { return server->SnacsOf(kListFamily, kAuthorizationReply).size(); }
    std::size_t Adds() {
        std::size_t adds = 0;
        const std::string uin = kRequester;
        for (const auto& snac : server->SnacsOf(kListFamily, kListAdd)) {
            adds += std::search(snac.data.begin(), snac.data.end(), uin.begin(), uin.end()) !=
                            snac.data.end()
                        ? 1
                        : 0;
        }
        return adds;
    }
    // The next sign-on, on this session or a new one made from the file.
    void SignOnNext() {
        if (GetParam() == Next::NextStart) {
            session.reset();
            StartOn(new CICQConnectionThread(&clock));
        }
        ASSERT_NE(SignOnLooping(), 0u);
    }
};

// The reply went and was shown read; the stop cut the add in its pace. The
// row stays, marked read, and the next sign-on writes the add without asking
// the question again.
TEST_P(IcqGrantAdds, AYesWhoseAddTheStopCutIsAddedAndNotAskedAgain) {
    Start(KeptList());
    auto* holding = new HoldingSession(&clock);
    StartOn(holding);
    std::uint64_t first = 0;
    ASSERT_NO_FATAL_FAILURE(SignOnAsked(&first));
    SayYes();
    ASSERT_TRUE(WaitUntil([&] { return holding->Holding(); }));
    // As a close stops it: the stop asked for, then waited for.
    session->RequestStop();
    holding->Release();
    session->WaitUntilStopped();
    ASSERT_TRUE(TurnUntil([&] { return session->WaitingRowsToDelete() == 0; }));
    EXPECT_EQ(Replies(), 1u);
    EXPECT_EQ(Adds(), 0u) << "the add was not cut";
    EXPECT_EQ(WaitingGrants(), std::vector<std::int32_t>{kWaitingGrantAdds | kWaitingGrantRead})
        << "the row must say the reply was read and the add is left";

    ASSERT_NO_FATAL_FAILURE(SignOnNext());
    EXPECT_TRUE(TurnUntil([&] { return ServerLists() && WaitingGrants().empty(); }))
        << "the add was not written again, or its row stayed";
    EXPECT_TRUE(TakeAuthorizationRequests().empty()) << "asked again";
    EXPECT_EQ(Replies(), 1u);
}

// The server took the reply and the add but nothing it sent back was read
// (the check behind the reply unanswered, the add's answer held on a link
// that stalls there); the stop closes after its read-on. The list the next
// sign-on brings holds the requester: nothing is asked again, and the row
// goes.
TEST_P(IcqGrantAdds, AYesWhoseAddTheListShowsIsNotAskedAgain) {
    Start(KeptList());
    StartOn(new CICQConnectionThread(&clock));
    std::uint64_t first = 0;
    ASSERT_NO_FATAL_FAILURE(SignOnAsked(&first));
    server->UpdateScenario([](peer::Scenario& s) {
        s.replies.push_back({0x0001, 0x000E, {}, 0});
        s.stallWhen = [](const peer::RecordedSnac& r) {
            const std::string uin = kRequester;
            return r.family == kListFamily && r.subtype == kListAdd &&
                   std::search(r.data.begin(), r.data.end(), uin.begin(), uin.end()) !=
                       r.data.end();
        };
    });
    SayYes();
    ASSERT_TRUE(WaitUntil([&] { return ServerLists(); }));
    session->RequestStop();
    session->WaitUntilStopped();
    ASSERT_TRUE(TurnUntil([&] { return session->WaitingRowsToDelete() == 0; }));
    EXPECT_EQ(WaitingGrants(), std::vector<std::int32_t>{kWaitingGrantAdds});
    server->UpdateScenario([](peer::Scenario& s) {
        s.replies.clear();
        s.stallWhen = nullptr;
    });
    ASSERT_TRUE(server->Drop(first));

    ASSERT_NO_FATAL_FAILURE(SignOnNext());
    EXPECT_TRUE(TurnUntil([&] { return WaitingGrants().empty(); })) << "its row stayed";
    EXPECT_TRUE(TakeAuthorizationRequests().empty()) << "asked again";
    EXPECT_EQ(Replies(), 1u);
    EXPECT_EQ(Adds(), 1u);
}

INSTANTIATE_TEST_SUITE_P(, IcqGrantAdds, ::testing::Values(Next::SameSession, Next::NextStart),
                         [](const auto& info) {
                             return info.param == Next::SameSession ? "SameSession" : "NextStart";
                         });

}  // namespace
}  // namespace icqsessiontest
