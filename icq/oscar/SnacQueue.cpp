/*
 * Keeps unclaimed SNACs in arrival order and hands out the oldest match. Add and Take adjust the
 * byte and chat totals together with the deque, so the totals stay equal to its contents.
 */
#include "icq/oscar/SnacQueue.h"

bool SnacMatches(const SNACData& snac, const SNACData& pattern) {
    return (pattern.family == 0 || pattern.family == snac.family) &&
           (pattern.subtype == 0 || pattern.subtype == snac.subtype) &&
           (pattern.requestId == 0 || pattern.requestId == snac.requestId);
}

bool IsChatSnac(const SNACData& snac) {
    return (snac.family == 0x0004 && (snac.subtype == 0x0007 || snac.subtype == 0x0014)) ||
           (snac.family == 0x0013 && snac.subtype == 0x0019);
}

namespace {

// What a queued SNAC costs: its data and its header.
std::size_t Cost(const SNACData& snac) {
    return snac.data.size() + kSnacHeaderSize;
}

}  // namespace

bool SnacQueue::Add(const SNACData& snac) {
    // The header counts too, so SNACs without data still use up 10 bytes each.
    if (m_snacs.size() >= kMaxSnacs || m_bytes + Cost(snac) > kMaxBytes) {
        return false;
    }
    m_snacs.push_back(snac);
    m_bytes += Cost(snac);
    if (IsChatSnac(snac)) {
        ++m_chatCount;
        m_chatBytes += snac.data.size();
    }
    return true;
}

int SnacQueue::TakeMatching(SNACData& pattern) {
    // The pattern is both the question and the destination; it is overwritten after the match is
    // found, when the search has ended.
    return TakeFirst([&](const SNACData& snac) { return SnacMatches(snac, pattern); }, pattern);
}

void SnacQueue::Take(std::deque<SNACData>::iterator it, SNACData& out) {
    // The totals must be reduced before the move below, which may empty the data that they are
    // computed from.
    m_bytes -= Cost(*it);
    if (IsChatSnac(*it)) {
        --m_chatCount;
        m_chatBytes -= it->data.size();
    }
    out = std::move(*it);
    m_snacs.erase(it);
}

void SnacQueue::Clear() {
    m_snacs.clear();
    m_bytes = 0;
    m_chatCount = 0;
    m_chatBytes = 0;
}
