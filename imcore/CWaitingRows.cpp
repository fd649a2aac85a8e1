/*
 * Collects deletions, flag changes and refusals for waiting rows and passes them to the history
 * store in batches. Forget, Mark and Refuse append under a lock and set an event; the waiter
 * answers it by calling Drain, which takes everything at once. Deletions and refusals are settled
 * by the store's callback, and whatever fails goes back into its list for a timer to try again.
 * Open connects the event; entries handed over earlier wait for it.
 */
#include "imcore/CWaitingRows.h"

#include <iterator>
#include <memory>
#include <utility>

#include "imcore/IHistoryStorage.h"

CWaitingRows::~CWaitingRows() {
    // A last try for what is still listed. It has to run before m_self is reset, since the
    // callbacks it hands out are tied to m_self.
    Drain();
    // Words still to come find this object gone.
    m_self.reset();
    if (m_waiter != nullptr) {
        m_waiter->UnsubscribeAll(this);
    }
    delete m_event.exchange(nullptr);
}

void CWaitingRows::Open(IObjectWaiter* waiter) {
    if (m_waiter != nullptr || waiter == nullptr) {
        return;
    }
    m_waiter = waiter;
    CEvent* event = waiter->CreateEvent();
    waiter->Subscribe(IObjectWaiter::SourceOf(event), this, &CWaitingRows::OnSignal, 0);
    // Published before Pending is asked: an entry added earlier is found by that check, and one
    // added later finds the event, so none is left without a wake-up.
    m_event = event;
    // Rows handed over before the event was there.
    if (Pending() != 0) {
        event->Set();
    }
}

void CWaitingRows::Forget(std::int64_t id) {
    if (id == 0) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_rows.push_back(id);
    }
    Wake();
}

void CWaitingRows::Mark(std::int64_t id, std::int32_t flags) {
    if (id == 0) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_marks.emplace_back(id, flags);
    }
    Wake();
}

void CWaitingRows::Refuse(Refusal refusal) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_refusals.push_back(std::move(refusal));
    }
    Wake();
}

void CWaitingRows::Wake() {
    if (CEvent* event = m_event.load()) {
        event->Set();
    }
}

// Also counts, through m_settling, the deletions and refusals the store has not given its word on
// yet.
std::size_t CWaitingRows::Pending() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_rows.size() + m_marks.size() + m_refusals.size() + m_settling;
}

void CWaitingRows::Drain() {
    std::vector<std::int64_t> rows;
    std::vector<std::pair<std::int64_t, std::int32_t>> marks;
    std::vector<Refusal> refusals;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        rows.swap(m_rows);
        marks.swap(m_marks);
        refusals.swap(m_refusals);
        // Raised in the same hold as the swap, so that Pending does not miss rows on their way.
        // Two rows and one refusal add 3, and each Settled takes 1 off again.
        m_settling += rows.size() + refusals.size();
    }
    m_retryWanted = false;
    // Without a store nothing was stored either.
    IHistoryStorage* store =
        rows.empty() && marks.empty() && refusals.empty() ? nullptr : GetHistoryStorage();
    // Marks first, on this thread: a row handed over to go as well goes all
    // the same.
    std::vector<std::pair<std::int64_t, std::int32_t>> unmarked;
    for (const auto& [id, flags] : marks) {
        if (store != nullptr && !store->MarkWaiting(id, flags)) {
            unmarked.emplace_back(id, flags);
        }
    }
    if (!unmarked.empty()) {
        std::lock_guard<std::mutex> guard(m_lock);
        // Put back in front of marks added meanwhile, so that for one id the older flags are still
        // applied before the newer ones.
        m_marks.insert(m_marks.begin(), unmarked.begin(), unmarked.end());
        m_retryWanted = true;
    }
    // Each is settled on the store's word; what fails comes back for the
    // next try. A word that comes after this object went only counts.
    std::weak_ptr<CWaitingRows*> self = m_self;
    for (std::int64_t id : rows) {
        if (store == nullptr) {
            Settled(self);
            continue;
        }
        store->DeleteWaitingThen(id, [self, id](bool deleted) {
            if (CWaitingRows* rows = Settled(self); rows != nullptr && !deleted) {
                rows->TryAgain(id, nullptr);
            }
        });
    }
    for (Refusal& refusal : refusals) {
        if (store == nullptr) {
            Settled(self);
            continue;
        }
        const std::int64_t waitingId = refusal.waitingId;
        const int account = refusal.account;
        const std::uint64_t time = refusal.time;
        std::u16string uid = refusal.uid;
        // Arguments are evaluated in no fixed order, and the last one moves refusal into the
        // callback, so the values passed beside it are copied out first.
        store->SettleRefusalThen(waitingId, account, std::move(uid), time,
                                 [self, refusal = std::move(refusal)](bool settled) mutable {
                                     if (CWaitingRows* rows = Settled(self);
                                         rows != nullptr && !settled) {
                                         rows->TryAgain(0, &refusal);
                                     }
                                 });
    }
    // A callback that has already failed during the loops has set m_retryWanted again, which keeps
    // the timer; with nothing to retry it is stopped.
    SetRetryTimer(m_retryWanted);
}

CWaitingRows* CWaitingRows::Settled(const std::weak_ptr<CWaitingRows*>& self) {
    std::shared_ptr<CWaitingRows*> alive = self.lock();
    if (alive == nullptr) {
        return nullptr;
    }
    CWaitingRows* rows = *alive;
    std::lock_guard<std::mutex> guard(rows->m_lock);
    --rows->m_settling;
    return rows;
}

void CWaitingRows::TryAgain(std::int64_t id, Refusal* refusal) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (refusal != nullptr) {
            m_refusals.push_back(std::move(*refusal));
        } else {
            m_rows.push_back(id);
        }
    }
    // After a pause: the disk that had no room now may not have any either.
    m_retryWanted = true;
    SetRetryTimer(true);
}

void CWaitingRows::SetRetryTimer(bool on) {
    // Nothing is done when the timer is already as wanted, so repeated failures do not add a
    // second one.
    if (m_waiter == nullptr || on == m_retrying) {
        return;
    }
    m_retrying = on;
    if (on) {
        m_waiter->AddTimer(kRetryTicks, this, &CWaitingRows::OnSignal, 0);
    } else {
        m_waiter->RemoveTimer(this, kRetryTicks);
    }
}

int CWaitingRows::OnSignal(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
    static_cast<CWaitingRows*>(object)->Drain();
    return 0;
}
