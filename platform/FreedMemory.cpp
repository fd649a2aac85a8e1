/*
 * Asks glibc to release free heap pages, keeping no top padding.
 */
#include "platform/FreedMemory.h"

#include <malloc.h>

namespace platform {

void ReturnFreedMemory() {
    malloc_trim(0);
}

}  // namespace platform
