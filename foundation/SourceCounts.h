#pragma once
// How many handlers one subscriber has on each source. Nearly every
// subscriber (a row, a label's owner, a dialog) has one or two sources: they
// are kept in a short list, and only a subscriber with many (a whole list
// following every contact) gets a hash index, so that taking one source off
// stays constant time for it.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class SourceCounts {
public:
    // Past this many sources the list moves into the index.
    static constexpr size_t kListLimit = 8;

    void Add(std::uintptr_t source);
    // One handler fewer on the source; the source goes at 0. A source not
    // held is ignored.
    void Drop(std::uintptr_t source);
    bool Empty() const { return m_many == nullptr ? m_few.empty() : m_many->empty(); }
    size_t Size() const { return m_many == nullptr ? m_few.size() : m_many->size(); }
    // The count of the source, 0 when not held.
    unsigned CountOf(std::uintptr_t source) const;

    template <typename Visit>
    void ForEach(Visit visit) const {
        if (m_many != nullptr) {
            for (const auto& [source, count] : *m_many) {
                visit(source, count);
            }
            return;
        }
        for (const auto& [source, count] : m_few) {
            visit(source, count);
        }
    }

private:
    std::vector<std::pair<std::uintptr_t, unsigned>> m_few;
    std::unique_ptr<std::unordered_map<std::uintptr_t, unsigned>> m_many;
};
