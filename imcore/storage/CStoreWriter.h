#pragma once
// The store's own writer: a thread with a connection of its own to the
// database file. It makes the changes the screens hand it durable in the
// order they were handed, all that wait in one step (one sync of the file),
// while the screens go on and read through their own connection (the
// file's write-ahead log lets readers beside one writer). Its word on each
// change comes back on the screens' thread, through their waiter, in the
// same order; what waits for a change to be durable (a release to the
// server, a message leaving) follows that word.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/IObjectSignalHandler.h"

class CAppDatabase;
class CEvent;
class IObjectWaiter;

class CStoreWriter final : public IObjectSignalHandler {
public:
    // Runs on the writer's thread, whose statements go through the
    // connection CAppDatabase::OfThisThread gives; false when the change
    // could not be made (nothing of it is then kept).
    using Change = std::function<bool()>;
    // On the screens' thread: whether the change is durable.
    using Word = std::function<void(bool stored)>;

    // A writer beside the file the shared database has open; null when no
    // second connection can be opened or no thread made.
    static std::unique_ptr<CStoreWriter> Start(const std::u16string& path, IObjectWaiter* waiter);
    // Makes what was handed, then stops; words not yet told are dropped
    // (what they would have let go, a release or a message, stays undone).
    ~CStoreWriter() override;
    CStoreWriter(const CStoreWriter&) = delete;
    CStoreWriter& operator=(const CStoreWriter&) = delete;

    // The change's number, from 1 on. weight: what it holds in memory until
    // told (Behind).
    uint64_t Hand(Change change, Word told, size_t weight);
    // Screens' thread: returns once the change of that number is made (its
    // word comes as any other).
    void WaitFor(uint64_t number);
    // Screens' thread: returns once every change handed is made and its
    // word told, those that the words hand on included. beforeWait runs
    // before each wait: what the screens hold of the file's write lock
    // must go first, or the writer would wait for them.
    void Finish(const std::function<void()>& beforeWait);
    // The weight of the changes handed and not yet told.
    size_t Behind() const { return m_behind.load(); }

private:
    struct Handed {
        uint64_t number = 0;
        Change change;
        Word told;
        size_t weight = 0;
    };
    struct Told {
        Word told;
        bool stored = false;
        size_t weight = 0;
    };

    CStoreWriter(std::unique_ptr<CAppDatabase> db, IObjectWaiter* waiter);
    void Run();
    // One step: the changes made one by one, then one commit.
    void MakeDurable(std::vector<Handed>& changes);
    bool MakeOne(const Change& change);
    // Tells the words that came; false when there were none.
    bool TellWords();
    static int OnWords(IObjectSignalHandler* object, std::uintptr_t source,
                       std::uintptr_t parameter);

    std::unique_ptr<CAppDatabase> m_db;  // used on the writer's thread only
    IObjectWaiter* m_waiter;
    CEvent* m_event = nullptr;
    std::atomic<size_t> m_behind{0};

    std::mutex m_lock;
    std::condition_variable m_handedOrMade;
    std::vector<Handed> m_queue;  // under m_lock
    std::vector<Told> m_words;    // under m_lock
    uint64_t m_handed = 0;        // under m_lock: the last number given
    uint64_t m_made = 0;          // under m_lock: every change up to it is made
    bool m_stopping = false;      // under m_lock
    std::thread m_thread;         // last: it starts once the rest is made
};
