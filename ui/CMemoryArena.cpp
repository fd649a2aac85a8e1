#include "ui/CMemoryArena.h"

CMemoryArena::CMemoryArena(size_t size) : m_base(new uint8_t[size]), m_size(size) {}

uint8_t* CMemoryArena::Allocate(size_t n) {
    // Strictly smaller: a request of exactly what is left goes to the heap.
    if (n < m_size - m_used) {
        uint8_t* p = m_base.get() + m_used;
        m_used += n;
        return p;
    }
    m_overflow.emplace_back(new uint8_t[n]);
    return m_overflow.back().get();
}

void CMemoryArena::Reset() {
    m_used = 0;
    m_overflow.clear();
}

void CMemoryArena::Rewind(const Mark& mark) {
    if (mark.used <= m_used) {
        m_used = mark.used;
    }
    if (mark.overflow < m_overflow.size()) {
        m_overflow.resize(mark.overflow);
    }
}
