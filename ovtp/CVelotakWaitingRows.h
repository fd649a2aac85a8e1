#pragma once
// The rows of the database in which an OVTP account's contact changes wait
// until the server acknowledges them, one row per contact, so that a change
// the screen showed as saved survives a close or a kill. The database is
// the GUI thread's alone: every row is written, read and deleted there. The
// session thread only tells of an acknowledged change; the row's deletion
// is handed over through a queue the GUI thread drains on an event of its
// own.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/CEvent.h"
#include "foundation/IObjectWaiter.h"
#include "imcore/CWaitingRows.h"
#include "imcore/ImRecords.h"

class CVelotakWaitingRows final : public IObjectSignalHandler {
public:
    // Takes a stored change into the session; returns its edit number, 0
    // when the session did not take it.
    using Restore = std::function<uint64_t(const WaitingRecord& record)>;

    CVelotakWaitingRows() = default;
    CVelotakWaitingRows(const CVelotakWaitingRows&) = delete;
    CVelotakWaitingRows& operator=(const CVelotakWaitingRows&) = delete;
    // GUI thread, after the session's thread has ended.
    ~CVelotakWaitingRows() override;

    // GUI thread, once, before the session's thread first runs: the rows
    // the account left, each handed to restore.
    void Open(int account, IObjectWaiter* waiter, const Restore& restore);
    bool IsOpen() const { return m_open; }
    // GUI thread: the contact's change, as edit, replaces its row.
    void Keep(WaitingRecord record, uint64_t edit);
    // Any thread: the server has the contact's change up to that edit.
    void NoteAcknowledged(const std::u16string& uid, uint64_t edit);
    // GUI thread: deletes the rows of the changes acknowledged so far.
    void Drain();

private:
    struct Row {
        int64_t id = 0;
        uint64_t edit = 0;
    };
    static int OnSignal(IObjectSignalHandler* object, std::uintptr_t source,
                        std::uintptr_t parameter);

    bool m_open = false;
    int m_account = -1;
    IObjectWaiter* m_waiter = nullptr;
    std::atomic<CEvent*> m_event{nullptr};
    std::map<std::u16string, Row> m_rows;  // GUI thread
    std::mutex m_doneLock;
    std::vector<std::pair<std::u16string, uint64_t>> m_done;
    // Declared last: it deletes what is left before the rest goes.
    CWaitingRows m_deletions;
};
