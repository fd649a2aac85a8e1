// "Да" answers that had not left when the session stopped (the user went
// offline, or the program is being closed): one cut in its pace by the stop,
// one still queued behind it. Each keeps its stored row, nothing reaches the
// server, and each question comes back after the next sign-on, on the same
// session and on a new one made from the same database file (the next
// start), its row gone once it is back.
#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "tests/icq/session/HoldingAt.h"
#include "tests/icq/session/IcqSessionOnDisk.h"
#include "tests/peers/OscarServerBodies.h"

namespace icqsessiontest {
namespace {

constexpr int kAccount = 7;
constexpr std::uint16_t kListFamily = 0x0013;
constexpr std::uint16_t kAuthorizationReply = 0x001A;

// Held at its first authorisation reply.
using HoldingSession = icqsessiontest::HoldingAt<kAuthorizationReply>;

peer::Scenario Quiet() {
    peer::Scenario scenario = peer::MakeScenario("demo");
    scenario.afterReady.clear();
    scenario.offlineMessages.clear();
    return scenario;
}

enum class Next { SameSession, NextStart };

class IcqGrants : public IcqSessionOnDisk, public ::testing::WithParamInterface<Next> {
protected:
    void StartHolding() {
        Start(Quiet());
        m_holding = new HoldingSession(&clock);
        session = Prepared(std::unique_ptr<CICQConnectionThread>(m_holding));
        session->SetAccountId(kAccount);
    }
    // The GUI thread's turns while the requests come in, until count came.
    std::vector<std::u16string> AwaitRequests(std::size_t count) {
        std::vector<std::u16string> asked;
        TurnUntil([&] {
            for (std::u16string& request : TakeAuthorizationRequests()) {
                asked.push_back(std::move(request));
            }
            return asked.size() >= count;
        });
        std::sort(asked.begin(), asked.end());
        return asked;
    }
    bool TurnUntil(const std::function<bool()>& done) {
        return WaitUntil([&] {
            waiter.Dispatch(waiter.GetHandles()[0]);
            waiter.RunActions();
            return done();
        });
    }
    // The uids of the stored "Да" answers that wait for the server.
    std::vector<std::u16string> WaitingGrants() {
        std::vector<std::u16string> uids;
        for (const WaitingRecord& record : GetHistoryStorage()->GetWaiting(kAccount)) {
            if (record.kind == kWaitingAuthorization) {
                uids.push_back(record.uid);
            }
        }
        std::sort(uids.begin(), uids.end());
        return uids;
    }

    HoldingSession* m_holding = nullptr;
};

TEST_P(IcqGrants, AYesThatHadNotLeftAtAStopIsAskedAgainAfterTheNextSignOn) {
    StartHolding();
    const std::uint64_t first = SignOnLooping();
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(server->Push(first, peer::AuthorizationRequest("100005", "Добавь меня")));
    ASSERT_TRUE(server->Push(first, peer::AuthorizationRequest("100006", "И меня")));
    const std::vector<std::u16string> asked = {u"100005: Добавь меня", u"100006: И меня"};
    ASSERT_EQ(AwaitRequests(2), asked);

    // The first answer is held before its pace, the second waits behind it.
    session->AuthorizeContact(u"100005");
    ASSERT_TRUE(WaitUntil([&] { return m_holding->Holding(); }));
    session->AuthorizeContact(u"100006");
    ASSERT_EQ(WaitingGrants(), (std::vector<std::u16string>{u"100005", u"100006"}));
    // As a close stops it: the stop asked for, then waited for.
    session->RequestStop();
    m_holding->Release();
    session->WaitUntilStopped();
    TurnUntil([&] { return session->WaitingRowsToDelete() == 0; });
    EXPECT_TRUE(server->SnacsOf(kListFamily, kAuthorizationReply).empty());
    EXPECT_EQ(WaitingGrants(), (std::vector<std::u16string>{u"100005", u"100006"}))
        << "a \"Да\" that never left must keep its row";

    if (GetParam() == Next::NextStart) {
        session.reset();
        session = NewSession(u"111111");
        session->SetAccountId(kAccount);
    }
    ASSERT_NE(SignOnLooping(), 0u);
    EXPECT_EQ(AwaitRequests(2), asked);
    // Back on screen: what the user answers now counts.
    EXPECT_TRUE(TurnUntil([&] { return WaitingGrants().empty(); }));
    EXPECT_TRUE(server->SnacsOf(kListFamily, kAuthorizationReply).empty());
}

INSTANTIATE_TEST_SUITE_P(, IcqGrants, ::testing::Values(Next::SameSession, Next::NextStart),
                         [](const auto& info) {
                             return info.param == Next::SameSession ? "SameSession" : "NextStart";
                         });

}  // namespace
}  // namespace icqsessiontest
