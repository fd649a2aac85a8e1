/*
 * Keeps a handler count per source in one of two stores: a short list searched from its start, or
 * a hash index. A non-null m_many is the switch that each method tests first. Add makes the move
 * when a ninth source arrives, and nothing here moves back, even once the index is empty.
 */
#include "foundation/SourceCounts.h"

#include <algorithm>

namespace {

auto FindIn(std::vector<std::pair<std::uintptr_t, unsigned>>& few, std::uintptr_t source) {
    return std::find_if(few.begin(), few.end(),
                        [source](const auto& entry) { return entry.first == source; });
}

}  // namespace

void SourceCounts::Add(std::uintptr_t source) {
    if (m_many != nullptr) {
        ++(*m_many)[source];
        return;
    }
    auto found = FindIn(m_few, source);
    if (found != m_few.end()) {
        ++found->second;
        return;
    }
    if (m_few.size() < kListLimit) {
        m_few.emplace_back(source, 1);
        return;
    }
    // Fill the index from the list before clearing it, or the eight held counts would be lost.
    m_many =
        std::make_unique<std::unordered_map<std::uintptr_t, unsigned>>(m_few.begin(), m_few.end());
    m_few.clear();
    m_few.shrink_to_fit();
    ++(*m_many)[source];
}

void SourceCounts::Drop(std::uintptr_t source) {
    if (m_many != nullptr) {
        auto found = m_many->find(source);
        if (found != m_many->end() && --found->second == 0) {
            m_many->erase(found);
        }
        return;
    }
    auto found = FindIn(m_few, source);
    // The condition itself lowers the count: 2 becomes 1 and returns, 1 becomes 0 and goes on to
    // removal.
    if (found == m_few.end() || --found->second != 0) {
        return;
    }
    // The order of the list means nothing: the last takes the hole.
    *found = m_few.back();
    m_few.pop_back();
}

unsigned SourceCounts::CountOf(std::uintptr_t source) const {
    if (m_many != nullptr) {
        auto found = m_many->find(source);
        return found != m_many->end() ? found->second : 0;
    }
    for (const auto& [held, count] : m_few) {
        if (held == source) {
            return count;
        }
    }
    return 0;
}
