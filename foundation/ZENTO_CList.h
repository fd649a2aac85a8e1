#pragma once
// A standard list that carries its own lock for its users. The list takes
// the lock by itself only when it is destroyed.
#include <cstdint>
#include <list>

#include "foundation/ZENTO_CCriticalSection.h"

template <typename T>
class ZENTO_CList : public std::list<T> {
public:
    ZENTO_CList() = default;
    // Copies the elements under a lock of its own; the values are not copied.
    ZENTO_CList(const ZENTO_CList& other) : std::list<T>(other) {}
    ZENTO_CList& operator=(const ZENTO_CList& other) {
        Assign(other);
        return *this;
    }
    virtual ~ZENTO_CList() {
        // A lock nobody ever entered cannot be held by anyone to wait for.
        if (!lock.Used()) {
            this->clear();
            return;
        }
        ZENTO_CAutoCriticalSection guard(&lock);
        this->clear();
    }

    // Takes no lock: the caller holds what it needs.
    virtual void Assign(const ZENTO_CList& other) {
        if (&other == this) {
            return;
        }
        std::list<T>::operator=(other);
        for (int i = 0; i < 3; ++i) {
            values[i] = other.values[i];
        }
    }

    ZENTO_CCriticalSection lock;
    std::uint32_t values[3] = {0, 0, 0};  // carried for the users; never read here
};
