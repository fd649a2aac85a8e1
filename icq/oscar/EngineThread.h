#pragma once
// The engine has no lock of its own: one thread drives it, the connection
// thread of its session (a bare engine: the thread that made it). Debug
// builds stop the program at the first operation from any other thread,
// naming both, rather than let two threads interleave on one socket.
#include <atomic>
#include <thread>

class EngineThread {
public:
    EngineThread() : m_owner(std::this_thread::get_id()) {}

    // The calling thread drives the engine from now on: a session's new
    // connection thread, or the owner that destroys the engine after it.
    void Adopt() { m_owner.store(std::this_thread::get_id()); }
    bool IsCurrent() const { return m_owner.load() == std::this_thread::get_id(); }
    // operation names what was called, for the message.
    void Check(const char* operation) const;

private:
    std::atomic<std::thread::id> m_owner;
};
