/*
 * Turns a URL into the bytes of a GET request and judges the reply that comes back. ParseHttpUrl
 * fills a target and BuildHttpGetRequest writes it out unchanged, relying on the checks already
 * made. ParseHttpReplyHead reads from the start of the buffer at every call, so it can be called
 * again as more bytes arrive, until it stops answering Incomplete; StorableBodyLength then tells
 * how much of the body may be kept. Nothing is held between calls, and an out structure is written
 * only on success.
 */
#include "foundation/HttpLoaderWire.h"

#include <cctype>
#include <string_view>

namespace {

bool IsHostCharacter(char ch) {
    // isalnum is undefined for negative values, which a plain char above 0x7F can have; hence the
    // cast.
    return std::isalnum(static_cast<unsigned char>(ch)) != 0 || ch == '.' || ch == '-';
}

bool IsRequestTargetByte(char ch) {
    auto byte = static_cast<unsigned char>(ch);
    // A blank would end the target early on the request line, and CR or LF would start a new
    // header line.
    return byte > 0x20 && byte < 0x7F;
}

bool ParsePort(std::string_view text, std::uint16_t* port) {
    // Five digits keep the sum at 99999 or below, so it cannot overflow before the range test.
    // Port 0 is refused by that test.
    if (text.empty() || text.size() > 5) {
        return false;
    }
    unsigned value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(ch - '0');
    }
    if (value < 1 || value > 65535) {
        return false;
    }
    *port = static_cast<std::uint16_t>(value);
    return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A Content-Length value: decimal digits only, within the body bound.
long long ParseContentLength(std::string_view value) {
    value = TrimBlanks(value);
    // Nine digits stay below a billion, so the sum cannot overflow. The limit counts leading zeros
    // too: a ten-digit value is refused however small its number is.
    if (value.empty() || value.size() > 9) {
        return -1;
    }
    long long number = 0;
    for (char ch : value) {
        if (ch < '0' || ch > '9')
            return -1;
        number = number * 10 + (ch - '0');
    }
    return number <= static_cast<long long>(kMaxHttpBodyBytes) ? number : -1;
}

// "HTTP/1.x NNN ..." → NNN, or 0.
int ParseStatusLine(std::string_view line) {
    // "HTTP/1.1 200" is the shortest line taken, 12 characters: the minor version at 7, a blank at
    // 8, the status at 9 to 11.
    if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." ||
        !std::isdigit(static_cast<unsigned char>(line[7])) || line[8] != ' ') {
        return 0;
    }
    int status = 0;
    for (std::size_t i = 9; i < 12; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(line[i])))
            return 0;
        status = status * 10 + (line[i] - '0');
    }
    // The status must end here: "HTTP/1.1 2000" is refused because its thirteenth character is not
    // a blank.
    return line.size() == 12 || line[12] == ' ' ? status : 0;
}

}  // namespace

bool ParseHttpUrl(const std::string& url, int defaultPort, HttpTarget* out) {
    // The host follows the URL's second '/'.
    std::size_t first = url.find('/');
    if (first == std::string::npos || first + 1 >= url.size() || url[first + 1] != '/') {
        return false;
    }
    std::size_t hostStart = first + 2;
    std::size_t pathStart = url.find('/', hostStart);
    // A URL without a slash after its host is refused, not given "/" as its path.
    if (pathStart == std::string::npos || pathStart == hostStart) {
        return false;
    }
    HttpTarget target;
    target.authority = url.substr(hostStart, pathStart - hostStart);
    target.path = url.substr(pathStart);
    std::size_t colon = target.authority.find(':');
    target.hostName = target.authority.substr(0, colon);
    // A port in the URL wins over defaultPort; when neither is usable as a default, that is
    // without a colon and with defaultPort out of range, the target keeps 80.
    if (colon != std::string::npos) {
        if (!ParsePort(std::string_view(target.authority).substr(colon + 1), &target.port))
            return false;
    } else if (defaultPort >= 1 && defaultPort <= 65535) {
        target.port = static_cast<std::uint16_t>(defaultPort);
    }
    if (target.hostName.empty()) {
        return false;
    }
    // The authority needs no loop of its own: it is this host, alone or with a colon and a port
    // that ParsePort found to be all digits.
    for (char ch : target.hostName) {
        if (!IsHostCharacter(ch))
            return false;
    }
    for (char ch : target.path) {
        if (!IsRequestTargetByte(ch))
            return false;
    }
    *out = std::move(target);
    return true;
}

std::string BuildHttpGetRequest(const HttpTarget& target) {
    std::string request = "GET " + target.path + " HTTP/1.1\r\n";
    request += "Host: " + target.authority + "\r\n";
    request += "Connection: close\r\n\r\n";
    return request;
}

HttpHeadState ParseHttpReplyHead(const char* data, std::size_t length, HttpReplyHead* out) {
    std::string_view text(data, length);
    std::size_t end = text.find("\r\n\r\n");
    // A blank line found beyond the bound counts as not found. The length is then past the bound
    // as well, so the answer is Bad and the caller does not wait for more.
    if (end == std::string_view::npos || end + 4 > kMaxHttpHeadBytes) {
        return length >= kMaxHttpHeadBytes ? HttpHeadState::Bad : HttpHeadState::Incomplete;
    }
    HttpReplyHead head;
    head.bodyOffset = end + 4;
    // The last header keeps its CRLF, so every line in this view ends with one and the search in
    // the loop always finds it.
    std::string_view lines = text.substr(0, end + 2);
    std::size_t lineEnd = lines.find("\r\n");
    head.status = ParseStatusLine(lines.substr(0, lineEnd));
    if (head.status == 0) {
        return HttpHeadState::Bad;
    }
    bool seenLength = false;
    for (std::size_t at = lineEnd + 2; at < lines.size();) {
        std::size_t next = lines.find("\r\n", at);
        std::string_view line = lines.substr(at, next - at);
        at = next + 2;
        std::size_t colon = line.find(':');
        // A line without a colon is passed over and does not spoil the reply.
        if (colon == std::string_view::npos) {
            continue;
        }
        std::string_view name = line.substr(0, colon);
        std::string_view value = line.substr(colon + 1);
        if (EqualsNoCase(name, "Transfer-Encoding")) {
            head.transferEncoded = true;
        } else if (EqualsNoCase(name, "Content-Length")) {
            long long number = ParseContentLength(value);
            // Two lengths that disagree leave the body's end unknown.
            head.contentLength = seenLength && number != head.contentLength ? -1 : number;
            // Nothing read later can make the body storable again, since StorableBodyLength gives
            // 0 for a length of -1. Two equal valid lengths do not come here and keep their value.
            if (seenLength && head.contentLength == -1) {
                break;
            }
            seenLength = true;
        }
    }
    *out = head;
    return HttpHeadState::Complete;
}

std::size_t StorableBodyLength(const HttpReplyHead& head, std::size_t received) {
    if (head.status != 200 || head.transferEncoded || head.contentLength <= 0) {
        return 0;
    }
    auto length = static_cast<std::size_t>(head.contentLength);
    // The first test keeps the unsigned subtraction from wrapping. With the body at 100 and a
    // length of 50, 149 received bytes give 0 and 150 give 50; bytes beyond that are not counted.
    if (received < head.bodyOffset || received - head.bodyOffset < length) {
        return 0;
    }
    return length;
}
