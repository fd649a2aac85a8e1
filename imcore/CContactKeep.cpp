/*
 * Owns a session's contacts and groups by address and frees the released ones early. An adopted
 * address stays in m_held until Collect takes it out or the destructor deletes the object. Release
 * marks an object in m_released, and m_unheld narrows Collect's search to those whose last hold
 * went. The sets change under m_mutex, but objects are deleted after it is let go.
 */
#include "imcore/CContactKeep.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "imcore/CContact.h"

namespace {

std::uintptr_t KeyOf(const CContact* object) {
    return reinterpret_cast<std::uintptr_t>(object);
}

}  // namespace

CContactKeep::~CContactKeep() {
    AddressSlots objects;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The swap takes the addresses out under the mutex, so the destructors below run without
        // it.
        std::swap(objects, m_held);
    }
    // A group's destructor only empties its member map and a contact's never
    // touches its group, so the order of deletion does not matter.
    objects.ForEachKey([](std::uintptr_t key) { delete reinterpret_cast<CContact*>(key); });
}

void CContactKeep::Adopt(CContact* object) {
    if (object == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held.Set(KeyOf(object), 0);
}

void CContactKeep::AdoptAll(CContact* const* objects, size_t count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held.Reserve(count);
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < count; ++i) {
        // With 20 objects, i from 0 to 11 fetches the place of objects 8 to 19; the last eight
        // rounds fetch nothing more.
        if (i + kAhead < count && objects[i + kAhead] != nullptr) {
            m_held.Prefetch(KeyOf(objects[i + kAhead]));
        }
        if (objects[i] != nullptr) {
            m_held.Set(KeyOf(objects[i]), 0);
        }
    }
}

bool CContactKeep::Holds(const CContact* object) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return object != nullptr && m_held.Contains(KeyOf(object));
}

size_t CContactKeep::Size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_held.Size();
}

void CContactKeep::Release(CContact* object) {
    if (object == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Collect deletes what stands in m_released, so an object this keep does not own must not get
    // there.
    if (!m_held.Contains(KeyOf(object))) {
        return;
    }
    m_released.insert(object);
    // A hold that goes from now on is noted under this lock, after this.
    if (object->m_holders.load(std::memory_order_acquire) == 0) {
        m_unheld.insert(object);
    }
}

void CContactKeep::Readmit(CContact* object) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_held still has the object, so the keep goes on owning it and only the early release is
    // called off.
    m_released.erase(object);
    m_unheld.erase(object);
}

std::atomic<uint64_t> CContactKeep::s_keeplessUnheld{0};

void CContactKeep::NoteUnheld(CContact* object) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only a released object: it is alive while it stands there.
    if (m_released.count(object) != 0) {
        m_unheld.insert(object);
    }
}

void CContactKeep::NoteKeeplessUnheld() {
    // The count only rises, and each keep compares it with its own m_keeplessSeen, so one keep's
    // walk does not hide the change from another.
    s_keeplessUnheld.fetch_add(1, std::memory_order_acq_rel);
}

bool CContactKeep::KeeplessSinceLastWalk() const {
    return s_keeplessUnheld.load(std::memory_order_acquire) != m_keeplessSeen;
}

size_t CContactKeep::Collect(const std::function<void(CContact*)>& beforeFree) {
    std::vector<CContact*> unheld;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // One still held stays released; its last hold notes it again.
        std::vector<CContact*> looked;
        if (KeeplessSinceLastWalk()) {
            // Noted before the holders are read: if the count goes from 5 to 6 during the walk, 5
            // is remembered and the next Collect walks every released object again.
            m_keeplessSeen = s_keeplessUnheld.load(std::memory_order_acquire);
            looked.assign(m_released.begin(), m_released.end());
        } else {
            looked.assign(m_unheld.begin(), m_unheld.end());
        }
        m_unheld.clear();
        for (CContact* object : looked) {
            auto released = m_released.find(object);
            if (released == m_released.end() ||
                object->m_holders.load(std::memory_order_acquire) != 0) {
                continue;
            }
            // Once out of m_held, the object is no longer deleted by the keep's destructor, which
            // leaves the delete below as the only one.
            m_held.Erase(KeyOf(object));
            unheld.push_back(object);
            m_released.erase(released);
        }
    }
    // The mutex is free by now: beforeFree may drop a CContactRef, whose NoteUnheld takes this
    // same non-recursive mutex.
    for (CContact* object : unheld) {
        if (beforeFree) {
            beforeFree(object);
        }
        CContactGroup* group = nullptr;
        std::u16string uid;
        {
            // Copied out so that the contact's lock is let go before the group's is taken; the
            // lock order is group first, then contact.
            ZENTO_CAutoCriticalSection guard(&object->lock);
            group = object->group;
            uid = object->uid;
        }
        // Groups are never released, so its group is still whole; a group
        // that took the contact back (the screens fill groups too) lets it go.
        if (group != nullptr) {
            ZENTO_CAutoCriticalSection guard(&group->lock);
            auto member = group->members.find(uid);
            // Another object may stand under the same uid by now, and its entry must stay.
            if (member != group->members.end() && member->second == object) {
                group->members.erase(member);
            }
        }
        delete object;
    }
    return unheld.size();
}

size_t CContactKeep::ReleasedCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_released.size();
}

bool CContactKeep::HasUnheld() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Chooses the same set as Collect but leaves m_keeplessSeen and m_unheld as they are, so
    // asking takes nothing from the next Collect.
    const bool walkAll = KeeplessSinceLastWalk();
    for (CContact* object : walkAll ? m_released : m_unheld) {
        if ((walkAll || m_released.count(object) != 0) &&
            object->m_holders.load(std::memory_order_acquire) == 0) {
            return true;
        }
    }
    return false;
}
