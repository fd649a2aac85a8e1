/*
 * Hands out received bytes from the window between m_begin and m_end, which Take and Drop shrink
 * and Fill extends by one receive.
 */
#include "icq/oscar/ReceiveBuffer.h"

#include <algorithm>
#include <cstring>

std::uint32_t ReceiveBuffer::Take(unsigned char* into, std::uint32_t wanted) {
    const std::uint32_t moved = std::min(wanted, Size());
    // Before the first Fill there is no storage, so memcpy must not run for zero bytes.
    if (moved != 0) {
        std::memcpy(into, Data(), moved);
        Drop(moved);
    }
    return moved;
}

void ReceiveBuffer::Drop(std::uint32_t count) {
    m_begin += std::min(count, Size());
    // Once drained, both ends go back to 0, which gives the next Fill the full capacity.
    if (m_begin == m_end) {
        m_begin = 0;
        m_end = 0;
    }
}

int ReceiveBuffer::Fill(platform::SOCKET handle) {
    if (!m_bytes) {
        m_bytes = std::make_unique<unsigned char[]>(kCapacity);
    }
    const int got =
        platform::SocketRecv(handle, m_bytes.get() + m_end, static_cast<int>(kCapacity - m_end));
    if (got > 0) {
        m_end += static_cast<std::uint32_t>(got);
    }
    return got;
}

void ReceiveBuffer::Clear() {
    m_bytes.reset();
    m_begin = 0;
    m_end = 0;
}
