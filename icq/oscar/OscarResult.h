#pragma once
// The integer results of the engine's transport and request operations.
namespace OscarResult {
constexpr int Ok = 1;
// A refusal or a failed check; for a non-blocking read: the server closed.
constexpr int Refused = 0;
constexpr int ConnectionFailed = -1;
// A wait ran out, or a non-blocking read has no complete SNAC yet.
constexpr int TimedOut = -2;
constexpr int SignedOff = -3;
// The owner's stop event cut the wait short: nothing was delivered.
constexpr int Stopped = -4;
// Too many SNACs arrived that nobody claimed: the connection was dropped.
constexpr int QueueFull = -5;
}  // namespace OscarResult
