/*
 * Writes numbered frames to one client socket and can simulate a link that stalls or drops. Every
 * send passes through m_sendMutex, which also covers the stall flag and the held frames, so the
 * connection's thread and tests cannot mix their bytes. The descriptor is borrowed: this code
 * shuts it down but never closes it, and after Detach sends fail.
 */
#include "tests/peers/OscarConnection.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

namespace peers::oscar {

OscarConnection::OscarConnection(uint64_t id, Server listener, int fd, uint16_t sequence)
    : m_id(id), m_listener(listener), m_fd(fd), m_sequence(sequence) {
    m_state.role = listener;
}

bool OscarConnection::SendFrame(uint8_t channel, const Bytes& data) {
    std::lock_guard lock(m_sendMutex);
    if (m_fd < 0)
        return false;
    // Numbering and writing share one lock, so frames leave in sequence order. A held frame
    // already has its number; true then means queued, not sent.
    Bytes frame = BuildFlap(channel, m_sequence++, data);
    if (m_stalled) {
        m_held.push_back(std::move(frame));
        return true;
    }
    return WriteAll(frame);
}

bool OscarConnection::SendRaw(const Bytes& bytes) {
    std::lock_guard lock(m_sendMutex);
    if (m_fd >= 0 && m_stalled) {
        m_held.push_back(bytes);
        return true;
    }
    return m_fd >= 0 && WriteAll(bytes);
}

namespace {

bool RepliesWithIdZero(uint16_t family, uint16_t subtype) {
    return (family == 0x0017 && (subtype == 0x0003 || subtype == 0x0007)) ||
           (family == 0x0015 && subtype == 0x0003);
}

}  // namespace

// A request id set in s wins over everything. With zero ids on, a (0x0017, 0x0007) reply to
// request 5 goes out with 0, but with 9 if s carries 9.
bool OscarConnection::SendSnac(const SnacOut& s, uint32_t answering) {
    if (m_zeroReplyIds && RepliesWithIdZero(s.family, s.subtype))
        answering = 0;
    Snac snac{s.family, s.subtype, s.flags, s.requestId.value_or(answering), s.data};
    return SendFrame(channel::kSnac, EncodeSnac(snac));
}

bool OscarConnection::RequestDrop() {
    std::lock_guard lock(m_sendMutex);
    if (m_fd < 0)
        return false;
    m_dropRequested = true;
    // What a dead link held never arrives.
    m_held.clear();
    ::shutdown(m_fd, SHUT_RDWR);
    m_stallChanged.notify_all();
    return true;
}

bool OscarConnection::Stall() {
    std::lock_guard lock(m_sendMutex);
    if (m_fd < 0)
        return false;
    m_stalled = true;
    return true;
}

bool OscarConnection::Resume() {
    std::lock_guard lock(m_sendMutex);
    if (m_fd < 0)
        return false;
    m_stalled = false;
    bool written = true;
    // Written under the lock, so no new frame can overtake the held ones. After the first failed
    // write the rest are not tried, yet all are discarded.
    for (const Bytes& frame : m_held) written = written && WriteAll(frame);
    m_held.clear();
    m_stallChanged.notify_all();
    return written;
}

bool OscarConnection::Stalled() {
    std::lock_guard lock(m_sendMutex);
    return m_stalled;
}

size_t OscarConnection::UnreadBytes() {
    std::lock_guard lock(m_sendMutex);
    // FIONREAD only counts the waiting bytes and takes none from the socket.
    int waiting = 0;
    if (m_fd < 0 || ::ioctl(m_fd, FIONREAD, &waiting) != 0 || waiting < 0)
        return 0;
    return static_cast<size_t>(waiting);
}

bool OscarConnection::WaitWhileStalled(const std::function<bool()>& stopping) {
    std::unique_lock lock(m_sendMutex);
    while (m_stalled && !m_dropRequested) {
        // The listener's stop has no way to wake this wait but a look now and then.
        if (stopping())
            return false;
        // The wait releases the mutex, which lets Resume and RequestDrop get in.
        m_stallChanged.wait_for(lock, std::chrono::milliseconds(20));
    }
    return !m_dropRequested;
}

void OscarConnection::Detach() {
    std::lock_guard lock(m_sendMutex);
    m_fd = -1;
}

// The caller must hold m_sendMutex and have checked m_fd, or a partial send could be split by
// another frame.
bool OscarConnection::WriteAll(const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace peers::oscar
