#pragma once
// The authorisation requests the main window puts to the user. A flood of
// requests from strangers would stack one box per requester, each holding
// the whole reason: only a few boxes are up at once, and the requests
// beyond them wait here holding only what their box needs (account,
// requester, the reason cut to what a box can show). They come up in the
// order they came, one as each box goes.
#include <cstddef>
#include <deque>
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
};

class CAuthRequestQueue {
public:
    // Boxes up at once: the requests of a few contacts stand side by side,
    // as they always have; a flood waits its turn.
    static constexpr std::size_t kShownBoxes = 3;
    // Characters of a reason kept, then "…": more than a box's few lines
    // hold on any screen (a landscape line holds some eighty narrow ones),
    // so that the box itself decides where the text it shows ends.
    static constexpr std::size_t kKeptReasonChars = 256;
    static constexpr char16_t kCutMark[] = u"…";

    static std::u16string CutReason(const std::u16string& reason);

    // Takes the request in with its reason cut; false for one whose
    // requester's box is up or waits already: that copy goes.
    bool Add(AuthRequest request);
    // The oldest waiting request, taken out, when there is room for its
    // box; the caller puts the box up and hands it to Shown.
    std::optional<AuthRequest> TakeNext();
    void Shown(const AuthRequest& request, CWidget* box);
    // Forgets every waiting request (the window goes).
    void Clear();

    std::size_t WaitingCount() const { return m_waiting.size(); }
    // Requests whose box the queue still remembers, closed ones included
    // until the next request or box.
    std::size_t RememberedCount() const { return m_shown.size(); }

private:
    using Key = std::pair<int, std::u16string>;
    void ForgetClosed();

    std::map<Key, CWidgetRef<CWidget>> m_shown;
    std::deque<AuthRequest> m_waiting;
    std::set<Key> m_waitingKeys;
};
