/*
 * Moves requests between the store, a short queue in memory and the boxes on screen. Add writes a
 * request to the store and holds it in memory if there is room; TakeNext hands one out for a box,
 * Shown records that box, and Forget deletes the row at the end. m_readUpTo marks how far the
 * store's rows have been taken into memory, and ReadBack continues from there. Restore has to run
 * before the first Add, which would move that mark past the rows of earlier runs.
 */
#include "app/CAuthRequestQueue.h"

#include <algorithm>
#include <vector>

#include "imcore/IHistoryStorage.h"

std::u16string CAuthRequestQueue::CutReason(const std::u16string& reason) {
    // A reason of 256 characters stays whole; one of 257 keeps its first 256 and gets the mark, or
    // 255 when the cut would split a pair.
    if (reason.size() <= kKeptReasonChars) {
        return reason;
    }
    std::size_t end = kKeptReasonChars;
    // Never half a surrogate pair.
    if (reason[end - 1] >= 0xD800 && reason[end - 1] <= 0xDBFF) {
        --end;
    }
    return reason.substr(0, end) + kCutMark;
}

bool CAuthRequestQueue::Add(AuthRequest request) {
    ForgetClosed();
    Key key{request.accountId, request.from};
    if (m_shown.count(key) != 0 || m_waitingKeys.count(key) != 0) {
        return false;
    }
    IHistoryStorage* store = GetHistoryStorage();
    // The store is asked only while some requests are in it alone: the two key sets above do not
    // know those.
    if (m_storedOnly > 0 && store != nullptr && store->HasAuthRequest(key.first, key.second)) {
        return false;
    }
    request.reason = CutReason(request.reason);
    request.reason.shrink_to_fit();
    AuthRequestRecord record;
    record.account = request.accountId;
    record.uid = request.from;
    record.reason = request.reason;
    request.storedId = store != nullptr ? store->AddAuthRequest(record) : 0;
    if (m_firstOfThisRun == 0) {
        m_firstOfThisRun = request.storedId;
    }
    // Behind requests in the store alone it waits there too: they are older.
    if (m_storedOnly > 0 || m_waiting.size() >= kHeldWaiting) {
        // Neither memory nor the store has it, so counting it would promise a row that cannot be
        // read back.
        if (request.storedId == 0) {
            return false;
        }
        ++m_storedOnly;
        return true;
    }
    // An id of 0, for a request that was not stored, must not lower the mark.
    m_readUpTo = std::max(m_readUpTo, request.storedId);
    m_waitingKeys.insert(std::move(key));
    m_waiting.push_back(std::move(request));
    return true;
}

void CAuthRequestQueue::Restore(std::set<Key> askedAgain) {
    IHistoryStorage* store = GetHistoryStorage();
    if (store == nullptr) {
        return;
    }
    m_askedAgain = std::move(askedAgain);
    m_storedOnly = store->CountAuthRequests(m_readUpTo);
    ReadBack();
}

void CAuthRequestQueue::ReadBack() {
    IHistoryStorage* store = GetHistoryStorage();
    // In batches: not one read of the store for every box that goes.
    if (m_storedOnly == 0 || m_waiting.size() >= kHeldWaiting / 2 || store == nullptr) {
        return;
    }
    const std::vector<AuthRequestRecord> rows =
        store->GetAuthRequests(m_readUpTo, kHeldWaiting - m_waiting.size());
    for (const AuthRequestRecord& row : rows) {
        // Raised for dropped rows too, so that the next batch starts behind them.
        m_readUpTo = row.id;
        // Ids only grow: a row older than this run's first is an earlier run's.
        const bool earlier = m_firstOfThisRun == 0 || row.id < m_firstOfThisRun;
        AuthRequest request{row.account, row.uid, row.reason, row.id, earlier};
        Key key{row.account, row.uid};
        // A repeat an earlier run kept beside its first, or one a session
        // asks again.
        const bool askedAgain = earlier && m_askedAgain.count(key) != 0;
        // The insert stands last because it moves the key and changes the set: it runs only when
        // the other tests have passed, and its failure means the requester already waits.
        if (askedAgain || m_shown.count(key) != 0 || !m_waitingKeys.insert(std::move(key)).second) {
            Forget(request);
            continue;
        }
        m_waiting.push_back(std::move(request));
    }
    // Counted afresh, as the batch may have dropped rows. An empty batch sets 0, which stops
    // further reading.
    m_storedOnly = rows.empty() ? 0 : store->CountAuthRequests(m_readUpTo);
}

std::optional<AuthRequest> CAuthRequestQueue::TakeNext(const AccountCheck& answerable) {
    ForgetClosed();
    if (m_shown.size() >= kShownBoxes) {
        return std::nullopt;
    }
    ReadBack();
    // By place: a read back appends behind what is looked at.
    for (std::size_t at = 0; at < m_waiting.size();) {
        const Answerable now = answerable(m_waiting[at]);
        // Passed over but left in its place, so it keeps its turn for a later call.
        if (now == Answerable::Later) {
            ++at;
            continue;
        }
        AuthRequest next = std::move(m_waiting[at]);
        m_waiting.erase(m_waiting.begin() + static_cast<std::ptrdiff_t>(at));
        m_waitingKeys.erase({next.accountId, next.from});
        // The row stays in the store: handing a request out does not settle it.
        if (now == Answerable::Now) {
            return next;
        }
        Forget(next);
        // The place just freed may let more rows in. The index is not advanced, because the next
        // request has moved into it.
        ReadBack();
    }
    return std::nullopt;
}

// Between TakeNext and this call the requester is in neither key set, so it has to follow before
// the next Add, which could otherwise take a repeat for a new request.
void CAuthRequestQueue::Shown(const AuthRequest& request, CWidget* box) {
    m_shown[{request.accountId, request.from}].Reset(box);
}

void CAuthRequestQueue::Forget(const AuthRequest& request) {
    IHistoryStorage* store = GetHistoryStorage();
    if (store != nullptr) {
        store->DeleteAuthRequest(request.storedId);
    }
}

// The boxes on record and m_readUpTo are left as they are.
void CAuthRequestQueue::Clear() {
    m_waiting.clear();
    m_waitingKeys.clear();
    m_storedOnly = 0;
}

// A reference that yields null stands for a box that is gone; dropping it makes room under the
// limit of three and lets that requester ask again.
void CAuthRequestQueue::ForgetClosed() {
    std::erase_if(m_shown, [](const auto& entry) { return entry.second.Get() == nullptr; });
}
