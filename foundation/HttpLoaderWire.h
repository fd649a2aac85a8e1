#pragma once
// The bytes of the avatar loader's one HTTP exchange: the request it sends
// and the reply head it accepts.
#include <cstddef>
#include <cstdint>
#include <string>

// Where a URL points: "scheme://host[:port]/path".
struct HttpTarget {
    std::string authority;  // host[:port] as the URL gives it, for the Host header
    std::string hostName;
    std::uint16_t port = 80;
    std::string path;  // from the first '/' after the host
};

// Reply heads longer than this are not HTTP we take.
constexpr std::size_t kMaxHttpHeadBytes = 16 * 1024;
// No picture is larger; a bigger announced body is refused unread.
constexpr std::size_t kMaxHttpBodyBytes = 1024 * 1024;

// False when the URL names no host or no path, a port outside 1..65535, a
// host with characters no host name has, or a path with bytes that cannot
// stand on a request line (controls, blanks, anything outside ASCII).
bool ParseHttpUrl(const std::string& url, int defaultPort, HttpTarget* out);

// GET in origin form with Host and Connection: close, CRLF line ends.
std::string BuildHttpGetRequest(const HttpTarget& target);

enum class HttpHeadState { Incomplete, Complete, Bad };

struct HttpReplyHead {
    int status = 0;
    // -1: none, or one that is not a plain decimal within kMaxHttpBodyBytes.
    long long contentLength = -1;
    bool transferEncoded = false;
    std::size_t bodyOffset = 0;  // first byte after the blank line
};

// Reads the status line and the headers of what has arrived so far.
HttpHeadState ParseHttpReplyHead(const char* data, std::size_t length, HttpReplyHead* out);

// Bytes of the body to store: the Content-Length of a 200 reply whose body
// has fully arrived in `received` bytes; 0 when nothing may be stored.
std::size_t StorableBodyLength(const HttpReplyHead& head, std::size_t received);
