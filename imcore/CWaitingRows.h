#pragma once
// Rows of what waited for the server that it now has: any thread hands a
// row over, and the GUI thread hands its deletion to the store, which makes
// it durable (on its writer's thread, where it has one) and says so. A row
// the disk has no room to delete is tried again while the program runs:
// left stored, its message would go out once more after the next start. A message the server
// refused is settled the same way, its history row marked in the same step as its row goes, so that
// the mark does not depend on a screen hearing of it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/CEvent.h"
#include "foundation/IObjectSignalHandler.h"
#include "foundation/IObjectWaiter.h"

class CWaitingRows final : public IObjectSignalHandler {
public:
    // Timer ticks (100 ms each) between tries while a deletion keeps failing.
    static constexpr std::uint32_t kRetryTicks = 20;

    CWaitingRows() = default;
    CWaitingRows(const CWaitingRows&) = delete;
    CWaitingRows& operator=(const CWaitingRows&) = delete;
    // GUI thread, once no other thread hands rows over: hands over what is
    // left (a deletion that then fails is not tried again).
    ~CWaitingRows() override;

    // GUI thread, once: rows handed over from then on wake the waiter's
    // loop. Without a waiter they wait for Drain.
    void Open(IObjectWaiter* waiter);
    // Any thread; 0 is no row.
    void Forget(std::int64_t id);
    // Any thread: part of what the row waits for is done, told by the bits
    // added to its flags (IHistoryStorage::MarkWaiting); 0 is no row.
    void Mark(std::int64_t id, std::int32_t flags);
    // A message of the account to uid, shown at that time, that the server
    // refused; waitingId is its row (0: none left).
    struct Refusal {
        std::int64_t waitingId = 0;
        int account = 0;
        std::u16string uid;
        std::uint64_t time = 0;
    };
    // Any thread.
    void Refuse(Refusal refusal);
    // GUI thread: hands the store every row to delete and every refusal to
    // settle; what fails comes back for the next try.
    void Drain();
    // Rows and refusals handed over and not settled yet (the store's word on
    // them not come, or a failure's).
    std::size_t Pending();

private:
    static int OnSignal(IObjectSignalHandler* object, std::uintptr_t source,
                        std::uintptr_t parameter);
    // The store's word on one that was handed: the object, null when it
    // has gone.
    static CWaitingRows* Settled(const std::weak_ptr<CWaitingRows*>& self);
    // One the store could not settle, tried again after the pause.
    void TryAgain(std::int64_t id, Refusal* refusal);
    void SetRetryTimer(bool on);
    void Wake();

    IObjectWaiter* m_waiter = nullptr;
    std::atomic<CEvent*> m_event{nullptr};
    std::mutex m_lock;
    std::vector<std::int64_t> m_rows;                            // under m_lock
    std::vector<std::pair<std::int64_t, std::int32_t>> m_marks;  // under m_lock
    std::vector<Refusal> m_refusals;                             // under m_lock
    std::size_t m_settling = 0;  // under m_lock: handed, the word not come
    bool m_retrying = false;     // GUI thread
    bool m_retryWanted = false;  // GUI thread: a failure since the last Drain
    // What the store's words hold of this object, gone with it.
    std::shared_ptr<CWaitingRows*> m_self = std::make_shared<CWaitingRows*>(this);
};
