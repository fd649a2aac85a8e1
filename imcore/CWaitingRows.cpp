#include "imcore/CWaitingRows.h"

#include <iterator>
#include <utility>

#include "imcore/IHistoryStorage.h"

CWaitingRows::~CWaitingRows() {
    Drain();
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

std::size_t CWaitingRows::Pending() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_rows.size() + m_marks.size() + m_refusals.size();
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
    }
    // Without a store nothing was stored either.
    IHistoryStorage* store =
        rows.empty() && marks.empty() && refusals.empty() ? nullptr : GetHistoryStorage();
    // Marks first: a row handed over to go as well goes all the same.
    std::vector<std::pair<std::int64_t, std::int32_t>> unmarked;
    for (const auto& [id, flags] : marks) {
        if (store != nullptr && !store->MarkWaiting(id, flags)) {
            unmarked.emplace_back(id, flags);
        }
    }
    std::vector<std::int64_t> failed;
    for (std::int64_t id : rows) {
        if (store != nullptr && !store->DeleteWaiting(id)) {
            failed.push_back(id);
        }
    }
    std::vector<Refusal> unsettled;
    for (Refusal& refusal : refusals) {
        if (store != nullptr &&
            !store->SettleRefusal(refusal.waitingId, refusal.account, refusal.uid, refusal.time)) {
            unsettled.push_back(std::move(refusal));
        }
    }
    const bool retry = !failed.empty() || !unmarked.empty() || !unsettled.empty();
    if (retry) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_rows.insert(m_rows.begin(), failed.begin(), failed.end());
        m_marks.insert(m_marks.begin(), unmarked.begin(), unmarked.end());
        m_refusals.insert(m_refusals.begin(), std::make_move_iterator(unsettled.begin()),
                          std::make_move_iterator(unsettled.end()));
    }
    SetRetryTimer(retry);
}

void CWaitingRows::SetRetryTimer(bool on) {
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
