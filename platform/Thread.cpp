/*
 * Runs threads on pthreads behind the kernel-object handles. CreateThread puts the start routine,
 * its parameter, the exit code and the finished signal into one shared state, owned jointly by the
 * returned handle and the new thread, so either may go first. ThreadEntry runs the routine and
 * publishes its result there.
 */
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "platform/KernelObjects.h"

namespace platform {
namespace detail {

ThreadObject::~ThreadObject() {
    // A finished thread is reaped; a running one runs on detached, keeping
    // its shared state alive until it ends.
    if (state_->finished.IsSignalled()) {
        pthread_join(static_cast<pthread_t>(thread_), nullptr);
    } else {
        pthread_detach(static_cast<pthread_t>(thread_));
    }
}

}  // namespace detail

namespace {

void* ThreadEntry(void* argument) {
    std::unique_ptr<std::shared_ptr<detail::ThreadState>> holder(
        static_cast<std::shared_ptr<detail::ThreadState>*>(argument));
    std::shared_ptr<detail::ThreadState> state = std::move(*holder);
    holder.reset();
    DWORD code = state->start(state->parameter);
    // The code is stored before finished rises, so whoever wakes on the signal finds the final
    // value.
    state->exitCode.store(code);
    state->finished.Set();
    return nullptr;
}

}  // namespace

HANDLE CreateThread(void*, std::size_t stackSize, LPTHREAD_START_ROUTINE start, void* parameter,
                    DWORD, DWORD* threadId) {
    if (start == nullptr) {
        return nullptr;
    }
    auto state = std::make_shared<detail::ThreadState>();
    state->start = start;
    state->parameter = parameter;

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // A request of 0, or of anything smaller than kMinimumThreadStack, gets that minimum.
    pthread_attr_setstacksize(&attributes, std::max(stackSize, kMinimumThreadStack));
    // pthread_create passes a single pointer, so a heap copy of the shared pointer carries the
    // thread's own reference. ThreadEntry frees it; if no thread started, it is deleted below.
    auto* argument = new std::shared_ptr<detail::ThreadState>(state);
    pthread_t thread;
    int failed = pthread_create(&thread, &attributes, ThreadEntry, argument);
    pthread_attr_destroy(&attributes);
    if (failed != 0) {
        delete argument;
        return nullptr;
    }
    if (threadId != nullptr) {
        *threadId = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(argument));
    }
    return new detail::ThreadObject(std::move(state), static_cast<unsigned long>(thread));
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
    // Liveness is asked first because dynamic_cast reads the object itself.
    auto* object = IsLiveHandle(thread) ? dynamic_cast<detail::ThreadObject*>(thread) : nullptr;
    if (object == nullptr || exitCode == nullptr) {
        return FALSE;
    }
    *exitCode = object->ExitCode();
    return TRUE;
}

DWORD GetCurrentThreadId() {
    // Numbers are handed out from 1 in the order threads first ask, and each thread keeps its own.
    static std::atomic<DWORD> next{1};
    thread_local DWORD id = next.fetch_add(1);
    return id;
}

}  // namespace platform
