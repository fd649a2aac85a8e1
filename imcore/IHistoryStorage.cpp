/*
 * Holds the process-wide provider that leads to the store, and the default bodies of the Then
 * operations. Each default makes its change through the blocking call on the caller's thread, then
 * passes the outcome to told before returning. An empty told skips only the report, not the
 * change.
 */
#include "imcore/IHistoryStorage.h"

#include <mutex>
#include <utility>

namespace {

std::mutex g_providerMutex;
HistoryStorageProvider g_provider;

}  // namespace

void SetHistoryStorageProvider(HistoryStorageProvider provider) {
    std::lock_guard<std::mutex> lock(g_providerMutex);
    g_provider = std::move(provider);
}

IHistoryStorage* GetHistoryStorage() {
    HistoryStorageProvider provider;
    {
        std::lock_guard<std::mutex> lock(g_providerMutex);
        // Copied so that the provider runs with the mutex free: one that called either function
        // here would otherwise lock it twice.
        provider = g_provider;
    }
    return provider ? provider() : nullptr;
}

void IHistoryStorage::AddMessagesThen(std::vector<HistoryMsgRecord> records, StoredWord told) {
    AddMessages(std::move(records));
    if (told) {
        // AddMessages returns nothing, so the outcome is read here, before a later change replaces
        // it.
        told(LastChangeStored());
    }
}

void IHistoryStorage::ReleaseKeysThen(std::vector<HistoryMsgRecord> records, StoredWord told) {
    const bool released = ReleaseKeys(records);
    if (told) {
        told(released);
    }
}

void IHistoryStorage::AddWaitingThen(std::optional<HistoryMsgRecord> message, WaitingRecord record,
                                     std::function<void(int64_t id)> told) {
    // The id written into record stays in this call's copy; told gets it from the return value.
    const int64_t id =
        message ? AddMessageWaiting(std::move(*message), record) : AddWaiting(record);
    if (told) {
        told(id);
    }
}

void IHistoryStorage::DeleteWaitingThen(int64_t id, StoredWord told) {
    const bool deleted = DeleteWaiting(id);
    if (told) {
        told(deleted);
    }
}

void IHistoryStorage::SettleRefusalThen(int64_t waitingId, int account, std::u16string uid,
                                        uint64_t time, StoredWord told) {
    const bool settled = SettleRefusal(waitingId, account, std::move(uid), time);
    if (told) {
        told(settled);
    }
}
