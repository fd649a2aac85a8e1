#pragma once
// What a session reads on at a stop, one policy for every protocol. The
// server counts what it wrote delivered, and what it could not write yet
// waits in its own buffer while reading was held back: nobody shows it now,
// so it is read on for the store at the end, and an answer on its way
// settles what it answers.
//
// The read goes on until kReadMs after the stop (real time, however the
// server streams), the session's bound on what waits for the store, or a
// closed link; sooner once the socket has brought nothing for kQuietMs (what
// the server held back has come by then), or at once when it was quiet and
// nothing was held back at the stop. While an
// answer is owed (the session says which), quiet does not end it: only the
// limit does.
#include <cstdint>
#include <functional>

#include "platform/Kernel.h"

class CStopReadOn {
public:
    static constexpr std::uint32_t kReadMs = 2000;
    static constexpr std::uint32_t kQuietMs = 250;

    // What one step of reading did, without blocking.
    enum class Step {
        Read,     // took bytes off the socket
        Handled,  // handed on something it held, reading nothing
        Nothing,  // nothing complete has come
        Ended,    // the link is closed or failed
    };
    // What a wait for the socket brought.
    enum class Wait { Arrived, Quiet, Failed };

    // Past the session's bound on what waits for the store.
    std::function<bool()> pastBound;
    std::function<Step()> readStep;
    // Waits up to the milliseconds for the socket to bring something.
    std::function<Wait(platform::DWORD)> waitForBytes;
    // Whether something sent still waits for its answer; unset: never.
    std::function<bool()> owed;

    // start: when the stop was asked; flowing: whether anything was held
    // back or waiting on the socket then.
    void Run(platform::DWORD start, bool flowing) const;
};
