#pragma once
// Bytes the test program holds on the heap right now, in every build: the
// sanitizers keep their own account, and glibc's is read otherwise. Sharper
// than resident memory, which moves in pages and arenas.
#include <malloc.h>

#include <cstddef>

#include "tests/support/Sanitizers.h"

#if defined(VELOTAK_ADDRESS_SANITIZER) || defined(VELOTAK_THREAD_SANITIZER)
// The sanitizer runtime's own entry point (its headers are not always
// installed beside the compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace testsupport {

inline size_t HeapBytes() {
#if defined(VELOTAK_ADDRESS_SANITIZER) || defined(VELOTAK_THREAD_SANITIZER)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

}  // namespace testsupport
