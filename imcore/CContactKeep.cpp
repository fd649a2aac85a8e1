#include "imcore/CContactKeep.h"

#include <cstdint>
#include <vector>

#include "imcore/CContact.h"

CContactKeep::~CContactKeep() {
    std::vector<CContact*> objects;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        objects.swap(m_slots);
        m_count = 0;
        m_bits = 0;
    }
    // A group's destructor only empties its member map and a contact's never
    // touches its group, so the order of deletion does not matter.
    for (CContact* object : objects) {
        delete object;
    }
}

size_t CContactKeep::HomeOf(const CContact* object) const {
    // Fibonacci hashing: the top bits of the product spread addresses that
    // differ only in their low bits.
    const uint64_t product =
        static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object)) * 0x9E3779B97F4A7C15ULL;
    return static_cast<size_t>(product >> (64 - m_bits));
}

size_t CContactKeep::SlotOf(const CContact* object) const {
    const size_t mask = m_slots.size() - 1;
    size_t slot = HomeOf(object);
    while (m_slots[slot] != nullptr && m_slots[slot] != object) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

void CContactKeep::Grow() {
    Rehash(m_bits == 0 ? 6 : m_bits + 1);
}

void CContactKeep::Rehash(int bits) {
    m_bits = bits;
    std::vector<CContact*> old(size_t{1} << m_bits, nullptr);
    old.swap(m_slots);
    for (CContact* object : old) {
        if (object != nullptr) {
            m_slots[SlotOf(object)] = object;
        }
    }
}

void CContactKeep::Adopt(CContact* object) {
    if (object == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    AdoptLocked(object);
}

void CContactKeep::AdoptAll(CContact* const* objects, size_t count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Reserve(count);
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < count; ++i) {
        if (i + kAhead < count && objects[i + kAhead] != nullptr) {
            __builtin_prefetch(&m_slots[HomeOf(objects[i + kAhead])]);
        }
        if (objects[i] != nullptr) {
            AdoptLocked(objects[i]);
        }
    }
}

void CContactKeep::AdoptLocked(CContact* object) {
    if ((m_count + 1) * 2 > m_slots.size()) {
        Grow();
    }
    CContact*& slot = m_slots[SlotOf(object)];
    if (slot == nullptr) {
        slot = object;
        ++m_count;
    }
}

void CContactKeep::Reserve(size_t objects) {
    int bits = m_bits == 0 ? 6 : m_bits;
    while ((size_t{1} << bits) < (m_count + objects) * 2) {
        ++bits;
    }
    if (bits > m_bits) {
        Rehash(bits);
    }
}

bool CContactKeep::Holds(const CContact* object) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return object != nullptr && !m_slots.empty() && m_slots[SlotOf(object)] == object;
}

size_t CContactKeep::Size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}
