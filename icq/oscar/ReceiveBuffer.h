#pragma once
// What one receive took off the socket beyond the part a reader asked for.
// Frames of a few dozen bytes then cost one receive for many of them, not a
// look and a receive for each header and each body: a server streaming
// notices is read at the pace it writes.
#include <cstdint>
#include <memory>

#include "platform/Socket.h"

class ReceiveBuffer {
public:
    // Hundreds of small frames at a time; a larger part goes round it.
    static constexpr std::uint32_t kCapacity = 16 * 1024;

    std::uint32_t Size() const { return m_end - m_begin; }
    // The bytes held, Size() of them.
    const unsigned char* Data() const { return m_bytes.get() + m_begin; }
    // Moves up to wanted bytes into `into`: how many it moved.
    std::uint32_t Take(unsigned char* into, std::uint32_t wanted);
    // Forgets the first count bytes held (at most Size()).
    void Drop(std::uint32_t count);
    // One receive into the buffer, which must be empty: what SocketRecv
    // returned.
    int Fill(platform::SOCKET handle);
    // Forgets what it holds and gives its memory back: the bytes belong to
    // the connection that ended.
    void Clear();

private:
    std::unique_ptr<unsigned char[]> m_bytes;
    std::uint32_t m_begin = 0;
    std::uint32_t m_end = 0;
};
