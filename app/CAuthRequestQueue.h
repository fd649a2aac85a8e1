#pragma once
// The authorisation requests the main window puts to the user. A flood of
// requests from strangers would stack one box per requester, each holding
// the whole reason: only a few boxes are up at once, and the requests
// beyond them wait here holding only what their box needs (account,
// requester, the reason cut to what a box can show). They come up in the
// order they came, one as each box goes.
//
// Every request is stored as it is taken in (IHistoryStorage's
// TbAuthRequests) and its row goes only once the user's answer to it is
// carried out: a close or a kill loses none, and the next start puts them
// up again. Only a bounded number wait in memory; those that come while
// that many wait stay in the store alone and are read back, oldest first,
// as the others go.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "ui/CWidgetRef.h"

struct AuthRequest {
    int accountId = -1;
    std::u16string from;
    std::u16string reason;  // cut: see CAuthRequestQueue::CutReason
    // Its stored row; 0 when the store could not keep it.
    std::int64_t storedId = 0;
    // Stored by an earlier run: it comes up once its account has signed on.
    bool fromEarlierRun = false;
};

class CAuthRequestQueue {
public:
    // Boxes up at once: the requests of a few contacts stand side by side,
    // as they always have; a flood waits its turn.
    static constexpr std::size_t kShownBoxes = 3;
    // Waiting requests held in memory at most (each holds up to a cut
    // reason, some half a kilobyte): a flood of strangers' requests waits
    // in the store, not in memory.
    static constexpr std::size_t kHeldWaiting = 64;
    // Characters of a reason kept, then "…": the whole of what a box shows.
    static constexpr std::size_t kKeptReasonChars = 256;
    static constexpr char16_t kCutMark[] = u"…";

    static std::u16string CutReason(const std::u16string& reason);

    // Takes the request in with its reason cut, and stores it; false for one
    // whose requester's box is up or waits already: that copy goes. A
    // request beyond the held ones that the store cannot keep (the disk
    // full) goes too.
    bool Add(AuthRequest request);
    // An account and a requester.
    using Key = std::pair<int, std::u16string>;
    // What an earlier run left stored waits again, in the order it came,
    // but for the requesters whose "Да" a session keeps to ask again after
    // its sign-on (askedAgain): their questions come back from there, once.
    void Restore(std::set<Key> askedAgain);
    // Whether a request can be put to the user now, later (one stored by an
    // earlier run, until its account has signed on) or never (its account
    // is gone).
    enum class Answerable { Now, Later, Never };
    using AccountCheck = std::function<Answerable(const AuthRequest& request)>;
    // The oldest waiting request that can be answered now, taken out, when
    // there is room for its box; the caller puts the box up and hands it to
    // Shown. Requests of accounts gone are forgotten on the way.
    std::optional<AuthRequest> TakeNext(const AccountCheck& answerable);
    void Shown(const AuthRequest& request, CWidget* box);
    // The user's answer to the request is carried out (or it has nobody to
    // answer it): its row goes.
    static void Forget(const AuthRequest& request);
    // Lets go of the waiting requests (the window goes); their rows stay
    // for the next start.
    void Clear();

    // Every request waiting for a box, held or stored alone.
    std::size_t WaitingCount() const { return m_waiting.size() + m_storedOnly; }
    // Those of them held in memory.
    std::size_t HeldCount() const { return m_waiting.size(); }
    // Requests whose box the queue still remembers, closed ones included
    // until the next request or box.
    std::size_t RememberedCount() const { return m_shown.size(); }

private:
    void ForgetClosed();
    // Reads stored requests back once the held ones run low.
    void ReadBack();

    std::map<Key, CWidgetRef<CWidget>> m_shown;
    std::deque<AuthRequest> m_waiting;
    std::set<Key> m_waitingKeys;
    // Requests in the store alone, newer than every held one: their rows'
    // ids lie above m_readUpTo, below which every row is held, shown or gone.
    std::size_t m_storedOnly = 0;
    std::int64_t m_readUpTo = 0;
    // The row of the first request this run stored (0: none yet).
    std::int64_t m_firstOfThisRun = 0;
    std::set<Key> m_askedAgain;
};
