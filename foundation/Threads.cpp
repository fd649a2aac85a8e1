#include "foundation/Threads.h"

#include <mutex>

namespace {

constexpr platform::LONG kMaximumQueued = 1000000000;

}  // namespace

struct Threads::Shared {
    Shared()
        : semaphore(platform::CreateSemaphore(nullptr, 0, kMaximumQueued, nullptr)),
          stopEvent(platform::CreateEvent(nullptr, platform::TRUE, platform::FALSE, nullptr)) {}
    ~Shared() {
        platform::CloseHandle(semaphore);
        platform::CloseHandle(stopEvent);
    }

    TaskQueue queue;
    platform::HANDLE semaphore;
    platform::HANDLE stopEvent;
    // Set when Stop gave up waiting: the pool object is gone or going, so
    // the worker must not touch it, nor run more tasks.
    std::atomic<bool> abandoned{false};
    std::mutex hookLock;  // the worker calls the pool's hooks under it
    Threads* pool = nullptr;
};

bool ThreadTask::IsStopped() const {
    platform::HANDLE stop = stopEvent_.load();
    return stop != nullptr && platform::WaitForSingleObject(stop, 0) == platform::WAIT_OBJECT_0;
}

void TaskQueue::Push(ThreadTask* task) {
    ZENTO_CAutoCriticalSection guard(&lock_);
    tasks_.push_back(task);
}

ThreadTask* TaskQueue::Pop() {
    ZENTO_CAutoCriticalSection guard(&lock_);
    if (tasks_.empty()) {
        return nullptr;
    }
    ThreadTask* task = tasks_.front();
    tasks_.pop_front();
    return task;
}

Threads::Threads(int) : shared_(std::make_shared<Shared>()) {
    shared_->pool = this;
    // One worker whatever the count: the program only ever asks for one.
    auto* start = new std::shared_ptr<Shared>(shared_);
    platform::HANDLE worker =
        platform::CreateThread(nullptr, kWorkerStack, &Threads::ThreadProc, start, 0, nullptr);
    if (worker == nullptr) {
        delete start;
    }
    threads_.push_back(worker);
}

Threads::~Threads() {
    Stop();
}

void Threads::AddTask(ThreadTask* task) {
    ZENTO_CAutoCriticalSection guard(this);
    task->stopEvent_.store(shared_->stopEvent);
    shared_->queue.Push(task);
    platform::ReleaseSemaphore(shared_->semaphore, 1, nullptr);
}

platform::DWORD Threads::ThreadProc(void* parameter) {
    std::shared_ptr<Shared> shared = std::move(*static_cast<std::shared_ptr<Shared>*>(parameter));
    delete static_cast<std::shared_ptr<Shared>*>(parameter);
    {
        // A worker that starts late, after a stop has already given up on it,
        // must not touch the pool: it may be gone.
        std::lock_guard<std::mutex> guard(shared->hookLock);
        if (shared->abandoned.load()) {
            return 0;
        }
        shared->pool->OnThreadStart();
    }
    // Semaphore first: with both signalled the queue is drained before the
    // stop is seen.
    platform::HANDLE waits[2] = {shared->semaphore, shared->stopEvent};
    for (;;) {
        platform::DWORD which =
            platform::WaitForMultipleObjects(2, waits, platform::FALSE, platform::INFINITE);
        if (which != platform::WAIT_OBJECT_0 || shared->abandoned.load()) {
            break;
        }
        ThreadTask* task = shared->queue.Pop();
        if (task == nullptr) {
            continue;
        }
        // A task that is not the pool's may be freed by its owner as soon as
        // OnAfterRun signals it done, so nothing of it is read after that.
        const bool autoDelete = task->IsAutoDelete();
        task->OnBeforeRun();
        task->Run();
        task->OnAfterRun();
        if (autoDelete) {
            delete task;
        }
        if (shared->abandoned.load()) {
            return 0;
        }
    }
    std::lock_guard<std::mutex> guard(shared->hookLock);
    if (!shared->abandoned.load()) {
        shared->pool->OnThreadEnd();
    }
    return 0;
}

void Threads::Stop() {
    ZENTO_CAutoCriticalSection guard(this);
    if (stopped_.load()) {
        return;
    }
    stopping_.store(true);
    platform::SetEvent(shared_->stopEvent);
    std::vector<platform::HANDLE> live;
    for (platform::HANDLE thread : threads_) {
        if (thread != nullptr) {
            live.push_back(thread);
        }
    }
    if (!live.empty() &&
        platform::WaitForMultipleObjects(static_cast<platform::DWORD>(live.size()), live.data(),
                                         platform::TRUE, stopWaitMs_) != platform::WAIT_OBJECT_0) {
        // Give up on it: tasks still queued are not run (auto-delete ones are
        // freed here, the others stay with their owners).
        {
            std::lock_guard<std::mutex> hooks(shared_->hookLock);
            shared_->abandoned.store(true);
        }
        while (ThreadTask* task = shared_->queue.Pop()) {
            if (task->IsAutoDelete()) {
                delete task;
            }
        }
    }
    for (platform::HANDLE thread : threads_) {
        if (thread != nullptr) {
            platform::CloseHandle(thread);
        }
    }
    threads_.clear();
    stopped_.store(true);
}
