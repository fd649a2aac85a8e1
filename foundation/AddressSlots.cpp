#include "foundation/AddressSlots.h"

std::size_t AddressSlots::Home(std::uintptr_t key) const {
    // Fibonacci hashing: the top bits of the product spread addresses that
    // differ only in their low bits.
    const std::uint64_t product = static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>(product >> (64 - m_bits));
}

std::size_t AddressSlots::Probe(std::uintptr_t key) const {
    const std::size_t mask = m_entries.size() - 1;
    std::size_t at = Home(key);
    while (m_entries[at].key != 0 && m_entries[at].key != key) {
        at = (at + 1) & mask;
    }
    return at;
}

void AddressSlots::Prefetch(std::uintptr_t key) const {
    if (!m_entries.empty()) {
        __builtin_prefetch(&m_entries[Home(key)]);
    }
}

void AddressSlots::Grow() {
    Rehash(m_bits == 0 ? 6 : m_bits + 1);
}

void AddressSlots::Rehash(int bits) {
    m_bits = bits;
    std::vector<Entry> old(std::size_t{1} << m_bits, Entry{0, 0});
    old.swap(m_entries);
    for (const Entry& entry : old) {
        if (entry.key != 0) {
            m_entries[Probe(entry.key)] = entry;
        }
    }
}

void AddressSlots::Reserve(std::size_t more) {
    int bits = m_bits == 0 ? 6 : m_bits;
    while ((std::size_t{1} << bits) * 3 < (m_count + more) * 4) {
        ++bits;
    }
    if (bits > m_bits) {
        Rehash(bits);
    }
}

void AddressSlots::Set(std::uintptr_t key, std::size_t value) {
    // At most three quarters full, so that a probe stays short.
    if ((m_count + 1) * 4 > m_entries.size() * 3) {
        Grow();
    }
    Entry& entry = m_entries[Probe(key)];
    if (entry.key == 0) {
        entry.key = key;
        ++m_count;
    }
    entry.value = value;
}

const std::size_t* AddressSlots::Find(std::uintptr_t key) const {
    if (m_count == 0 || key == 0) {
        return nullptr;
    }
    const Entry& entry = m_entries[Probe(key)];
    return entry.key == key ? &entry.value : nullptr;
}

bool AddressSlots::Erase(std::uintptr_t key) {
    if (m_count == 0 || key == 0) {
        return false;
    }
    const std::size_t mask = m_entries.size() - 1;
    std::size_t hole = Probe(key);
    if (m_entries[hole].key != key) {
        return false;
    }
    // Backward shift: every later entry of the run whose home does not lie
    // cyclically in (hole, at] moves into the hole, so no probe is cut short
    // and no tombstone is left.
    for (std::size_t at = (hole + 1) & mask; m_entries[at].key != 0; at = (at + 1) & mask) {
        const std::size_t home = Home(m_entries[at].key);
        const bool staysPut =
            hole <= at ? (hole < home && home <= at) : (hole < home || home <= at);
        if (!staysPut) {
            m_entries[hole] = m_entries[at];
            hole = at;
        }
    }
    m_entries[hole] = Entry{0, 0};
    --m_count;
    return true;
}
