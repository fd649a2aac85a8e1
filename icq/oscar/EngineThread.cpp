/*
 * Enforces the one-thread rule: off the owning thread, Check prints both thread ids and aborts;
 * with NDEBUG defined it does nothing.
 */
#include "icq/oscar/EngineThread.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

void EngineThread::Check(const char* operation) const {
#ifdef NDEBUG
    (void)operation;
#else
    if (IsCurrent()) {
        return;
    }
    std::ostringstream text;
    text << "ICQ engine: " << operation << " called on thread " << std::this_thread::get_id()
         << ", not on the engine's connection thread " << m_owner.load() << "\n";
    std::fputs(text.str().c_str(), stderr);
    std::abort();
#endif
}
