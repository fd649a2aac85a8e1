#include "ovtp/CVelotakWaitingRows.h"

#include "imcore/IHistoryStorage.h"

CVelotakWaitingRows::~CVelotakWaitingRows() {
    // What the server acknowledged before the session went is not sent again.
    Drain();
    CEvent* event = m_event.exchange(nullptr);
    if (m_waiter != nullptr) {
        m_waiter->UnsubscribeAll(this);
    }
    delete event;
}

void CVelotakWaitingRows::Open(int account, IObjectWaiter* waiter, const Restore& restore) {
    if (m_open) {
        return;
    }
    m_open = true;
    m_account = account;
    m_waiter = waiter;
    m_deletions.Open(waiter);
    if (waiter != nullptr) {
        CEvent* event = waiter->CreateEvent();
        waiter->Subscribe(IObjectWaiter::SourceOf(event), this, &OnSignal, 0);
        m_event = event;
    }
    IHistoryStorage* store = GetHistoryStorage();
    if (store == nullptr) {
        return;
    }
    // Oldest first: a contact's later row is its newer change, and an older
    // one is what a kill left between the new row and the old one's
    // deletion.
    std::map<std::u16string, WaitingRecord> newest;
    for (WaitingRecord& record : store->GetWaiting(account)) {
        if (record.kind != kWaitingContactChange) {
            continue;
        }
        auto [entry, fresh] = newest.try_emplace(record.uid, record);
        if (!fresh) {
            m_deletions.Forget(entry->second.id);
            entry->second = std::move(record);
        }
    }
    m_deletions.Drain();
    for (const auto& [uid, record] : newest) {
        if (const uint64_t edit = restore(record); edit != 0) {
            m_rows[uid] = Row{record.id, edit};
        }
    }
}

void CVelotakWaitingRows::Keep(WaitingRecord record, uint64_t edit) {
    auto found = m_rows.find(record.uid);
    if (!m_open || (found != m_rows.end() && found->second.edit >= edit)) {
        return;
    }
    IHistoryStorage* store = GetHistoryStorage();
    if (store == nullptr) {
        return;
    }
    record.account = m_account;
    record.kind = kWaitingContactChange;
    const int64_t id = store->AddWaiting(record);
    // The new row before the old one goes, so that a kill between the two
    // leaves the newer change stored.
    if (found != m_rows.end()) {
        m_deletions.Forget(found->second.id);
        m_deletions.Drain();
        found->second = Row{id, edit};
        return;
    }
    m_rows.emplace(record.uid, Row{id, edit});
}

void CVelotakWaitingRows::NoteAcknowledged(const std::u16string& uid, uint64_t edit) {
    {
        std::lock_guard<std::mutex> guard(m_doneLock);
        m_done.emplace_back(uid, edit);
    }
    if (CEvent* event = m_event.load()) {
        event->Set();
    }
}

void CVelotakWaitingRows::Drain() {
    std::vector<std::pair<std::u16string, uint64_t>> done;
    {
        std::lock_guard<std::mutex> guard(m_doneLock);
        done.swap(m_done);
    }
    for (const auto& [uid, edit] : done) {
        // A newer edit of the contact keeps its row until its own answer.
        auto found = m_rows.find(uid);
        if (found == m_rows.end() || found->second.edit > edit) {
            continue;
        }
        m_deletions.Forget(found->second.id);
        m_rows.erase(found);
    }
    m_deletions.Drain();
}

int CVelotakWaitingRows::OnSignal(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
    static_cast<CVelotakWaitingRows*>(object)->Drain();
    return 0;
}
