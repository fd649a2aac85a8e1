/*
 * Remembers the latest nickname per account and contact in a list ordered by when each was last
 * noted, with a map into it for look-ups. Both change together under one lock, and the oldest
 * entry goes once the capacity is passed.
 */
#include "imcore/storage/CKnownNicknames.h"

std::u16string CKnownNicknames::Key(int account, const std::u16string& uid) {
    const auto bits = static_cast<unsigned>(account);
    std::u16string key;
    key.reserve(uid.size() + 2);
    // The account always fills two units, so no two pairs share a key: account 65538 gives 2, then
    // 1, before the uid.
    key.push_back(static_cast<char16_t>(bits & 0xFFFFu));
    key.push_back(static_cast<char16_t>(bits >> 16));
    key += uid;
    return key;
}

bool CKnownNicknames::Holds(int account, const std::u16string& uid,
                            const std::u16string& nickname) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto known = m_known.find(Key(account, uid));
    return known != m_known.end() && known->second->second == nickname;
}

void CKnownNicknames::Note(int account, const std::u16string& uid, const std::u16string& nickname) {
    std::u16string key = Key(account, uid);
    std::lock_guard<std::mutex> guard(m_lock);
    const auto known = m_known.find(std::u16string_view(key));
    if (known != m_known.end()) {
        known->second->second = nickname;
        // Splicing moves the node without invalidating the map's iterator or view.
        m_order.splice(m_order.end(), m_order, known->second);
        return;
    }
    m_order.emplace_back(std::move(key), nickname);
    const auto entry = std::prev(m_order.end());
    // The view must point into the list's own string, since the local key was moved from.
    m_known.emplace(entry->first, entry);
    if (m_order.size() > kCapacity) {
        m_known.erase(m_order.front().first);
        m_order.pop_front();
    }
}

void CKnownNicknames::Forget(int account, const std::u16string& uid) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto known = m_known.find(Key(account, uid));
    if (known == m_known.end()) {
        return;
    }
    // The map's key lies in the entry: it goes first.
    const auto entry = known->second;
    m_known.erase(known);
    m_order.erase(entry);
}

size_t CKnownNicknames::Size() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_order.size();
}
