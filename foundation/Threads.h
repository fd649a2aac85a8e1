#pragma once
// A worker thread that runs tasks one after another, fed through a counting
// semaphore. The avatar downloads are its only users.
#include <atomic>
#include <deque>
#include <memory>
#include <vector>

#include "foundation/ZENTO_CCriticalSection.h"
#include "platform/Kernel.h"

class Threads;

class ThreadTask : public ZENTO_CCriticalSection {
public:
    ThreadTask() = default;
    virtual ~ThreadTask() = default;

    virtual int Run() = 0;
    virtual void OnBeforeRun() {}
    virtual void OnAfterRun() {}

    void SetAutoDelete() { autoDelete_.store(true); }
    bool IsAutoDelete() const { return autoDelete_.load(); }
    // True once the pool's stop has begun; long tasks check it to end early.
    bool IsStopped() const;
    // The pool's stop event (manual reset) once the task is queued, else
    // null; a task may wait on it to end a long wait early.
    platform::HANDLE GetStopEvent() const { return stopEvent_.load(); }

private:
    friend class Threads;
    std::atomic<bool> autoDelete_{false};
    std::atomic<platform::HANDLE> stopEvent_{nullptr};
};

class TaskQueue {
public:
    void Push(ThreadTask* task);
    ThreadTask* Pop();  // null when empty

private:
    ZENTO_CCriticalSection lock_;
    std::deque<ThreadTask*> tasks_;
};

class Threads : public ZENTO_CCriticalSection {
public:
    // How long Stop waits by default for the worker to finish its queue.
    static constexpr platform::DWORD kStopWaitMs = 15000;
    // Stack reserved for the worker.
    static constexpr std::size_t kWorkerStack = 256 * 1024;

    explicit Threads(int threadCount);
    virtual ~Threads();
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;

    void AddTask(ThreadTask* task);
    // Sets the stop event and waits (at most kStopWaitMs) for the worker to
    // run what is queued and end. Runs once. A worker that does not end in
    // time is abandoned: it finishes the task in hand, runs nothing more
    // and ends on its own.
    void Stop();
    void SetStopWait(platform::DWORD milliseconds) { stopWaitMs_ = milliseconds; }
    bool IsStopping() const { return stopping_.load(); }
    bool IsStoppedFully() const { return stopped_.load(); }

protected:
    virtual void OnThreadStart() {}
    virtual void OnThreadEnd() {}

private:
    // What the worker shares with the pool; it outlives an abandoned pool.
    struct Shared;

    static platform::DWORD ThreadProc(void* parameter);

    std::shared_ptr<Shared> shared_;
    std::vector<platform::HANDLE> threads_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> stopped_{false};
    platform::DWORD stopWaitMs_ = kStopWaitMs;
};
