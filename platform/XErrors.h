#pragma once
// X errors that only say a window is gone. SDL wakes its wait from another
// thread by sending an X event to the window on a connection of its own;
// the server may take the window's destruction, asked for on the main
// connection after that wake was sent, before the wake. Xlib's own handler
// would end the program on the error, in the middle of a close. These
// errors are dropped; every other one ends the program as before.
namespace platform::xerrors {

// Before SDL's video starts: SDL keeps the handler it finds, puts it back
// when its video stops and only then closes its connections, where the
// errors of the last wakes come in. Does nothing while Xlib is not loaded.
void KeepWindowGoneErrors();

// While it lives, the window is being torn down: an error that a window or
// drawable is gone, whatever the request, is dropped too.
class TearDown {
public:
    TearDown();
    ~TearDown();
    TearDown(const TearDown&) = delete;
    TearDown& operator=(const TearDown&) = delete;
};

}  // namespace platform::xerrors
