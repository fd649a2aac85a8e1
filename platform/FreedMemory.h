#pragma once
// Memory the program freed but the C library still holds.

namespace platform {

// Hands the free pages the allocator keeps (in every thread's arena) back
// to the system, so that a burst of work such as building a long contact
// list stops counting as resident once it is over. Costs a walk of the free
// lists: for a quiet moment, not for every turn of the loop.
void ReturnFreedMemory();

}  // namespace platform
