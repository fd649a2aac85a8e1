/*
 * Opens a library with dlopen when it is first needed and finds its functions with dlsym, all
 * under m_lock; if either fails, the program ends.
 */
#include "platform/LateLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

[[noreturn]] void Missing(const char* what) {
    std::fprintf(stderr, "velotak: %s\n", what != nullptr ? what : "a library is missing");
    std::abort();
}

}  // namespace

// Symbol and Hold call this with m_lock taken; locking again here would deadlock.
void* LateLibrary::Handle() {
    if (m_handle == nullptr) {
        m_handle = dlopen(m_file, RTLD_NOW | RTLD_LOCAL);
        if (m_handle == nullptr) {
            Missing(dlerror());
        }
    }
    return m_handle;
}

void* LateLibrary::Symbol(const char* name) {
    std::lock_guard<std::mutex> guard(m_lock);
    void* symbol = dlsym(Handle(), name);
    if (symbol == nullptr) {
        Missing(dlerror());
    }
    return symbol;
}

bool LateLibrary::IsLoaded() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_handle != nullptr;
}

void LateLibrary::Hold() {
    std::lock_guard<std::mutex> guard(m_lock);
    Handle();
    ++m_held;
}

void LateLibrary::Release() {
    std::lock_guard<std::mutex> guard(m_lock);
    // With two holds the first Release leaves 1 and returns, the second reaches 0 and unloads.
    if (m_held == 0 || --m_held > 0 || m_handle == nullptr) {
        return;
    }
    dlclose(m_handle);
    m_handle = nullptr;
}

}  // namespace platform
