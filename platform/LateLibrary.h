#pragma once
// Libraries that the first frame does not need (the XML document and its
// transforms, the ICQ sign-on's digests) are not loaded
// with the program: loading
// and binding them took a good share of the start-up. Each of their
// functions the program calls is defined here instead and loads its library
// on the call. A library that cannot be loaded ends the program, as a
// missing library would have ended it at start.
#include <mutex>

namespace platform {

class LateLibrary {
public:
    explicit LateLibrary(const char* file) : m_file(file) {}
    LateLibrary(const LateLibrary&) = delete;
    LateLibrary& operator=(const LateLibrary&) = delete;

    // The address of the library's function; loads the library first.
    void* Symbol(const char* name);
    bool IsLoaded();
    // Objects made by the library keep it loaded; once the last one is
    // given back it is unloaded, with the pages of what it pulled in, until
    // a function of it is called again.
    void Hold();
    void Release();

private:
    void* Handle();

    const char* m_file;
    std::mutex m_lock;
    void* m_handle = nullptr;
    int m_held = 0;
};

}  // namespace platform

// Defines the library function Name with the parameters Params, forwarding
// the arguments Args to the library's own.
#define VELOTAK_LATE_FUNCTION(library, Ret, Name, Params, Args)                 \
    Ret Name Params {                                                           \
        return reinterpret_cast<decltype(&Name)>((library).Symbol(#Name)) Args; \
    }
