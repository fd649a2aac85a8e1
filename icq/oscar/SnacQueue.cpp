#include "icq/oscar/SnacQueue.h"

bool SnacMatches(const SNACData& snac, const SNACData& pattern) {
    return (pattern.family == 0 || pattern.family == snac.family) &&
           (pattern.subtype == 0 || pattern.subtype == snac.subtype) &&
           (pattern.requestId == 0 || pattern.requestId == snac.requestId);
}

namespace {

// What a queued SNAC costs: its data and its header.
std::size_t Cost(const SNACData& snac) {
    return snac.data.size() + kSnacHeaderSize;
}

}  // namespace

bool SnacQueue::Add(const SNACData& snac) {
    if (m_snacs.size() >= kMaxSnacs || m_bytes + Cost(snac) > kMaxBytes) {
        return false;
    }
    m_snacs.push_back(snac);
    m_bytes += Cost(snac);
    return true;
}

int SnacQueue::TakeMatching(SNACData& pattern) {
    for (auto it = m_snacs.begin(); it != m_snacs.end(); ++it) {
        if (!SnacMatches(*it, pattern)) {
            continue;
        }
        m_bytes -= Cost(*it);
        pattern = std::move(*it);
        m_snacs.erase(it);
        return 1;
    }
    return 0;
}

void SnacQueue::Clear() {
    m_snacs.clear();
    m_bytes = 0;
}
