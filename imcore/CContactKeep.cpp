#include "imcore/CContactKeep.h"

#include <vector>

#include "imcore/CContact.h"

CContactKeep::~CContactKeep() {
    std::vector<CContact*> objects;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        objects.assign(m_objects.begin(), m_objects.end());
        m_objects.clear();
    }
    // A group's destructor only empties its member map and a contact's never
    // touches its group, so the order of deletion does not matter.
    for (CContact* object : objects) {
        delete object;
    }
}

void CContactKeep::Adopt(CContact* object) {
    if (object == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_objects.insert(object);
}

bool CContactKeep::Holds(const CContact* object) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_objects.count(const_cast<CContact*>(object)) != 0;
}

size_t CContactKeep::Size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_objects.size();
}
