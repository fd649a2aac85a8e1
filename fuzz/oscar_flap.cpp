// The FLAP reader on an arbitrary byte stream: the bytes arrive through a
// socket, frames are taken until the stream fails, and every SNAC frame is
// read on as a SNAC.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "foundation/ZENTO_CSocketConnection.h"
#include "icq/oscar/FLAPFrame.h"
#include "icq/oscar/SNACData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        return 0;
    }
    int buffer = 1 << 20;
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    size_t sent = 0;
    while (sent < size) {
        ssize_t n = send(fds[1], data + sent, size - sent, 0);
        if (n <= 0) {
            break;
        }
        sent += static_cast<size_t>(n);
    }
    // The end of the stream ends the last receive at once.
    close(fds[1]);
    ZENTO_CSocketConnection connection;
    if (connection.Create(data != nullptr && size > 0 && (data[0] & 1), nullptr, fds[0], 0) != 1) {
        close(fds[0]);
        return 0;
    }
    FLAPFrame frame;
    while (frame.Receive(&connection, 100) == 1) {
        if (frame.channel == 2) {
            SNACData snac;
            snac.Read(frame.data, 0);
        }
    }
    return 0;
}
