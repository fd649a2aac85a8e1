#pragma once
// A table from a non-zero address to a number, open-addressed in one array:
// adding an entry allocates nothing until the table grows, so a list of
// thousands of contacts makes its events without one allocation each.
#include <cstddef>
#include <cstdint>
#include <vector>

class AddressSlots {
public:
    // Adds key or replaces its number; key is never 0.
    void Set(std::uintptr_t key, std::size_t value);
    // The number of key, or null when absent; good until the next change.
    const std::size_t* Find(std::uintptr_t key) const;
    bool Contains(std::uintptr_t key) const { return Find(key) != nullptr; }
    // False when key was absent.
    bool Erase(std::uintptr_t key);
    std::size_t Size() const { return m_count; }
    // Starts fetching where key would go, for a Set or Find soon after.
    void Prefetch(std::uintptr_t key) const;
    // Room for that many entries more than it holds, made at once: thousands
    // added together grow the table once, not once per doubling.
    void Reserve(std::size_t more);
    // Calls visit(key) for every entry, in no particular order.
    template <typename Visit>
    void ForEachKey(Visit visit) const {
        for (const Entry& entry : m_entries) {
            if (entry.key != 0) {
                visit(entry.key);
            }
        }
    }

private:
    struct Entry {
        std::uintptr_t key;  // 0 where free
        std::size_t value;
    };
    std::size_t Home(std::uintptr_t key) const;
    // Where key stands, or the free entry its probe reaches first.
    std::size_t Probe(std::uintptr_t key) const;
    void Grow();
    void Rehash(int bits);

    std::vector<Entry> m_entries;
    std::size_t m_count = 0;
    int m_bits = 0;  // m_entries holds 2^m_bits entries
};
