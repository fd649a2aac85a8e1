#pragma once
// A session's send queue of request records. The queue never deletes a
// record: whoever takes one out owns it.
#include <list>

#include "foundation/ZENTO_CCriticalSection.h"

class ZENTO_CIMMessage;

class MessageQueue {
public:
    MessageQueue() = default;
    ~MessageQueue() = default;
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    void Enter() { lock.Enter(); }
    void Leave() { lock.Leave(); }
    int Clear();

    std::list<ZENTO_CIMMessage*> items;
    ZENTO_CCriticalSection lock;
};
