#pragma once
// Send, receive and connect with time-outs on a raw socket, for code that
// drives its own socket rather than a ZENTO_CSocketConnection.
#include "platform/Socket.h"
#include "platform/SocketAddress.h"

// Bytes received, -2 when a wait timed out, -1 on error or a time-out below 1.
// A full result sets the caller's time-out to 0.
int RecvWithTimeout(platform::SOCKET socket, char* buffer, int length, int flags, int& timeoutMs);
int SendWithTimeout(platform::SOCKET socket, const char* bytes, int length, int flags,
                    int& timeoutMs);
// 0 connected, -2 time-out, -1 error (the socket's error becomes the last error).
int ConnectWithTimeout(platform::SOCKET socket, const sockaddr_in* address, int addressLength,
                       int& timeoutMs);
