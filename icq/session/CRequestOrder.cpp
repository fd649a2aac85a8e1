/*
 * Numbers each request as it is written and later finds which write an answer belongs to, by its
 * id and its position. Written hands out the place that About, Taken, Abandon and the queries use
 * as their key. Answered moves m_passed forward, which rules out earlier open writes. An answer it
 * cannot place waits in m_ambiguous until SettleAmbiguous can, and TakeSettled hands over the
 * result.
 */
#include "icq/session/CRequestOrder.h"

#include <algorithm>

std::uint64_t CRequestOrder::Written(std::uint32_t requestId) {
    // Counting up before use makes 1 the first place, which leaves 0 free to mean no write.
    m_writes.push_back({++m_last, requestId, false, false, {}});
    if (m_writes.size() > kKept) {
        m_writes.pop_front();
    }
    return m_last;
}

void CRequestOrder::About(std::uint64_t order, std::string contact) {
    const std::size_t index = IndexOf(order);
    if (index < m_writes.size()) {
        m_writes[index].contact = std::move(contact);
    }
}

CRequestOrder::Answer CRequestOrder::Answered(std::uint32_t requestId, bool refused) {
    auto open = [&](const Write& w) {
        // With id 7 written at 1 and 3 and id 9 at 2, an answer to 9 sets m_passed to 2, so a
        // following answer with id 7 can only be for the write at 3.
        return w.requestId == requestId && !w.answered && w.order >= m_passed;
    };
    auto first = std::find_if(m_writes.begin(), m_writes.end(), open);
    if (first == m_writes.end()) {
        // A further answer to a request already answered ends here, since LatestOf counts answered
        // writes too.
        return {LatestOf(requestId), false};
    }
    // Whatever was written before it and is still unanswered was passed over.
    m_passed = std::max(m_passed, first->order);
    if (std::find_if(std::next(first), m_writes.end(), open) != m_writes.end()) {
        m_ambiguous.push_back({requestId, first->order, refused});
        if (m_ambiguous.size() > kKept) {
            m_ambiguous.pop_front();
        }
        return {0, true};
    }
    first->answered = true;
    SettleAmbiguous(first->order);
    return {first->order, false};
}

void CRequestOrder::SettleAmbiguous(std::uint64_t order) {
    for (auto it = m_ambiguous.begin(); it != m_ambiguous.end();) {
        auto candidate = [&](const Write& w) {
            return w.requestId == it->requestId && !w.answered && w.order >= it->from &&
                   w.order < order;
        };
        // If id 7 was written at 1 and 3 and got an ambiguous answer, an answer to id 9 written at
        // 2 leaves only the write at 1 as a candidate.
        auto one = std::find_if(m_writes.begin(), m_writes.end(), candidate);
        if (one != m_writes.end() &&
            std::find_if(std::next(one), m_writes.end(), candidate) != m_writes.end()) {
            ++it;  // still more than one it may be
            continue;
        }
        // Without a candidate the ambiguous answer is dropped and nobody is told of it.
        if (one != m_writes.end()) {
            one->answered = true;
            m_settled.push_back({one->order, it->refused});
        }
        it = m_ambiguous.erase(it);
    }
}

std::vector<CRequestOrder::Settled> CRequestOrder::TakeSettled() {
    std::vector<Settled> settled;
    settled.swap(m_settled);
    return settled;
}

void CRequestOrder::Taken(std::uint64_t order) {
    const std::size_t index = IndexOf(order);
    if (index == m_writes.size() || m_writes[index].contact.empty()) {
        return;
    }
    // A contact seen for the first time starts at 0, below every place.
    std::uint64_t& latest = m_lastTaken[m_writes[index].contact];
    latest = std::max(latest, order);
}

bool CRequestOrder::TakenAfter(std::uint64_t order, const std::string& contact) const {
    auto found = m_lastTaken.find(contact);
    return !contact.empty() && found != m_lastTaken.end() && found->second > order;
}

std::size_t CRequestOrder::IndexOf(std::uint64_t order) const {
    // Places are given in increasing order and only the oldest are forgotten.
    auto found = std::lower_bound(m_writes.begin(), m_writes.end(), order,
                                  [](const Write& w, std::uint64_t o) { return w.order < o; });
    // Place 0 and forgotten places end here; callers take the returned count as nothing found.
    if (found == m_writes.end() || found->order != order) {
        return m_writes.size();
    }
    return static_cast<std::size_t>(found - m_writes.begin());
}

void CRequestOrder::Abandon(std::uint64_t order) {
    const std::size_t index = IndexOf(order);
    if (index < m_writes.size()) {
        m_writes[index].abandoned = true;
    }
}

bool CRequestOrder::Abandoned(std::uint64_t order) const {
    const std::size_t index = IndexOf(order);
    return index < m_writes.size() && m_writes[index].abandoned;
}

std::uint64_t CRequestOrder::LatestOf(std::uint32_t requestId) const {
    auto latest = std::find_if(m_writes.rbegin(), m_writes.rend(),
                               [&](const Write& w) { return w.requestId == requestId; });
    return latest != m_writes.rend() ? latest->order : 0;
}

// m_last keeps counting, so a place from the last connection never matches a write on the new one.
void CRequestOrder::Clear() {
    m_writes.clear();
    m_ambiguous.clear();
    m_settled.clear();
    m_passed = 0;
    m_lastTaken.clear();
}
