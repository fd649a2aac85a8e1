/*
 * Moves database changes from the screens' thread to a writer thread and brings the outcomes back.
 * Hand numbers a change and queues it; Run takes the whole queue, and MakeDurable makes it as one
 * group, then queues the words and sets the event on which the waiter calls OnWords. m_lock guards
 * both queues and the counters but is free while changes and words run. One condition variable
 * serves both directions: work for the writer and progress for those who wait.
 */
#include "imcore/storage/CStoreWriter.h"

#include <exception>
#include <system_error>
#include <utility>

#include "foundation/CEvent.h"
#include "foundation/IObjectWaiter.h"
#include "imcore/storage/CAppDatabase.h"

std::unique_ptr<CStoreWriter> CStoreWriter::Start(const std::u16string& path,
                                                  IObjectWaiter* waiter) {
    if (waiter == nullptr) {
        return nullptr;
    }
    auto db = std::make_unique<CAppDatabase>(path);
    if (!db->OpenBeside()) {
        return nullptr;
    }
    // Only the failure to make a thread becomes null; other exceptions go on to the caller.
    try {
        return std::unique_ptr<CStoreWriter>(new CStoreWriter(std::move(db), waiter));
    } catch (const std::system_error&) {
        // No thread to spare: the screens store as they did.
        return nullptr;
    }
}

CStoreWriter::CStoreWriter(std::unique_ptr<CAppDatabase> db, IObjectWaiter* waiter)
    : m_db(std::move(db)), m_waiter(waiter) {
    m_event = waiter->CreateEvent();
    waiter->Subscribe(IObjectWaiter::SourceOf(m_event), this, &CStoreWriter::OnWords, 0);
    // The event and its subscription exist before the thread does, as the thread sets the event.
    // The destructor does not run when a constructor throws, so both are undone here.
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (...) {
        m_waiter->UnsubscribeAll(this);
        delete m_event;
        throw;
    }
}

// The thread may set the event until it is joined, so the event and the connection go only after
// that. Run empties the queue before it heeds m_stopping.
CStoreWriter::~CStoreWriter() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_handedOrMade.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_waiter->UnsubscribeAll(this);
    delete m_event;
    m_db->Close();
}

uint64_t CStoreWriter::Hand(Change change, Word told, size_t weight) {
    uint64_t number = 0;
    // Counted before the change can be seen in the queue, so TellWords cannot subtract the weight
    // first and wrap the unsigned total.
    m_behind += weight;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Number and place in the queue are given under one lock, which keeps the queue in number
        // order; m_made relies on that.
        number = ++m_handed;
        m_queue.push_back({number, std::move(change), std::move(told), weight});
    }
    m_handedOrMade.notify_all();
    return number;
}

// A change that failed counts as made too; only its word tells the outcome. With m_made at 7,
// waiting for 5 returns at once.
void CStoreWriter::WaitFor(uint64_t number) {
    std::unique_lock<std::mutex> guard(m_lock);
    m_handedOrMade.wait(guard, [&] { return m_made >= number; });
}

void CStoreWriter::Finish(const std::function<void()>& beforeWait) {
    for (;;) {
        if (beforeWait) {
            beforeWait();
        }
        {
            std::unique_lock<std::mutex> guard(m_lock);
            m_handedOrMade.wait(guard, [&] { return m_made >= m_handed; });
        }
        // A word may hand on a change of its own (a release once its rows
        // are stored): that one is waited for too.
        if (!TellWords()) {
            std::lock_guard<std::mutex> guard(m_lock);
            // Checked again because another step may have ended after TellWords found nothing.
            if (m_made >= m_handed && m_words.empty()) {
                return;
            }
        }
    }
}

void CStoreWriter::Run() {
    CAppDatabase::SetOfThisThread(m_db.get());
    for (;;) {
        std::vector<Handed> changes;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            m_handedOrMade.wait(guard, [&] { return m_stopping || !m_queue.empty(); });
            // The wait ends with an empty queue only when stopping.
            if (m_queue.empty()) {
                break;
            }
            changes.swap(m_queue);
        }
        MakeDurable(changes);
        bool idle = false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            idle = m_queue.empty();
        }
        // The pages the step read are read again from the file's cache
        // when next needed: between floods the writer holds none.
        if (idle) {
            m_db->ReleaseCache();
        }
    }
    CAppDatabase::SetOfThisThread(nullptr);
}

// Needs at least one change, which Run sees to. If the second of three returns false and the group
// is stored, the words get true, false, true; if EndGroup fails, all get false. Words and m_made
// change under one lock, so whoever sees a change as made also finds its word.
void CStoreWriter::MakeDurable(std::vector<Handed>& changes) {
    std::vector<bool> made;
    made.reserve(changes.size());
    m_db->BeginGroup();
    for (const Handed& change : changes) {
        made.push_back(MakeOne(change.change));
    }
    CAppDatabase::HoldCommitBackForTests();
    const bool stored = m_db->EndGroup();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (size_t i = 0; i < changes.size(); ++i) {
            m_words.push_back({std::exchange(changes[i].told, {}), made[i] && stored,
                               std::exchange(changes[i].weight, 0)});
        }
        m_made = changes.back().number;
    }
    m_handedOrMade.notify_all();
    m_event->Set();
    changes.clear();
}

// An empty function counts as failed. An exception ends here, so the other changes of the step
// still get their turn.
bool CStoreWriter::MakeOne(const Change& change) {
    try {
        return change && change();
    } catch (...) {
        // Whatever the change had begun goes with it.
        m_db->NoteFailure();
        m_db->Commit();
        return false;
    }
}

// The words are taken out first and told without the lock, since a word may call Hand, which locks
// the same mutex. The first exception is kept and thrown again at the end.
bool CStoreWriter::TellWords() {
    std::vector<Told> words;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        words.swap(m_words);
    }
    // Each word is told whatever the others do; a failing one ends the
    // loop's turn only after the rest.
    std::exception_ptr failure;
    for (Told& word : words) {
        m_behind -= word.weight;
        try {
            if (word.told) {
                word.told(word.stored);
            }
        } catch (...) {
            failure = failure != nullptr ? failure : std::current_exception();
        }
    }
    if (failure != nullptr) {
        std::rethrow_exception(failure);
    }
    return !words.empty();
}

int CStoreWriter::OnWords(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
    static_cast<CStoreWriter*>(object)->TellWords();
    return 0;
}
