#include "icq/session/CRequestOrder.h"

#include <algorithm>

std::uint64_t CRequestOrder::Written(std::uint32_t requestId) {
    m_writes.push_back({++m_last, requestId, false});
    if (m_writes.size() > kKept) {
        m_writes.pop_front();
    }
    return m_last;
}

std::uint64_t CRequestOrder::Answered(std::uint32_t requestId) {
    auto open = std::find_if(m_writes.begin(), m_writes.end(), [&](const Write& w) {
        return w.requestId == requestId && !w.answered;
    });
    if (open != m_writes.end()) {
        open->answered = true;
        return open->order;
    }
    return LatestOf(requestId);
}

std::size_t CRequestOrder::IndexOf(std::uint64_t order) const {
    // Places are given in increasing order and only the oldest are forgotten.
    auto found = std::lower_bound(m_writes.begin(), m_writes.end(), order,
                                  [](const Write& w, std::uint64_t o) { return w.order < o; });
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
