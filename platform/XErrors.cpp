#include "platform/XErrors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <dlfcn.h>

#include <atomic>

namespace platform::xerrors {
namespace {

using Handler = int (*)(Display*, XErrorEvent*);
using SetHandler = Handler (*)(Handler);

// Errors are read on whichever thread reads the connection.
std::atomic<bool> g_tearingDown{false};
// Xlib's own handler: it tells the error and ends the program.
std::atomic<Handler> g_xlibHandler{nullptr};

int OnError(Display* display, XErrorEvent* error) {
    const bool gone = error->error_code == BadWindow || error->error_code == BadDrawable;
    if (gone && (error->request_code == X_SendEvent || g_tearingDown.load())) {
        return 0;
    }
    const Handler xlib = g_xlibHandler.load();
    return xlib != nullptr ? xlib(display, error) : 0;
}

}  // namespace

void KeepWindowGoneErrors() {
    // Xlib as SDL has it; never loaded here.
    void* library = dlopen(VELOTAK_LIBX11_SONAME, RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr) {
        return;
    }
    auto set = reinterpret_cast<SetHandler>(dlsym(library, "XSetErrorHandler"));
    if (set != nullptr) {
        // Asking for no handler puts Xlib's in place, and the next call
        // hands it back.
        set(nullptr);
        g_xlibHandler = set(&OnError);
    }
    dlclose(library);
}

TearDown::TearDown() {
    g_tearingDown = true;
}

TearDown::~TearDown() {
    g_tearingDown = false;
}

}  // namespace platform::xerrors
