#pragma once
// The system sound player: WAV files played on one voice in the background,
// a new sound replacing the one that plays. Without an audio device (or with
// SDL_AUDIODRIVER=dummy, as the tests run) calls still return at once.
#include <chrono>

#include "platform/Kernel.h"

namespace platform {

constexpr DWORD SND_ASYNC = 0x0001;
constexpr DWORD SND_FILENAME = 0x00020000;

// Starts the WAV file at path (the program's path form) and returns at once.
// Only this use is offered: flags must be SND_FILENAME | SND_ASYNC, since a
// play that waits would stall the thread that asked. FALSE, with silence and
// nothing reported, for other flags, a missing or unreadable file, or when no
// audio output opens; the sound that plays then plays on.
BOOL PlaySound(const char16_t* path, DWORD flags);

// Stops the sound and closes the audio output; the next PlaySound opens it
// again. Runs by itself at program exit.
void CloseSoundOutput();

// The output opens with a sound and closes by itself once nothing has played
// for a few seconds (an open device plays silence and keeps a thread busy).
bool IsSoundOutputOpen();
// Tests shorten the quiet time before the output closes.
void SetSoundQuietClose(std::chrono::milliseconds after);

}  // namespace platform
