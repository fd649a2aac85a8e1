/*
 * Drops a queue's record pointers under its lock, freeing no record.
 */
#include "foundation/MessageQueue.h"

int MessageQueue::Clear() {
    ZENTO_CAutoCriticalSection guard(&lock);
    items.clear();
    return 1;
}
