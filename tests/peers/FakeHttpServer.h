#pragma once
// A scripted HTTP server on 127.0.0.1: records every byte each client sends
// and answers by script, including what real servers will not do (a lying
// Content-Length, a connection never closed, silence, a slow trickle).

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/peers/LoopbackServer.h"

namespace peers {

enum class HttpMode {
    Respond,      // send the reply, then close
    NeverClose,   // send the reply, keep the connection open until the client closes
    Silence,      // read the request, never answer, never close
    Trickle,      // send the reply a few bytes at a time, then close
    CloseAtOnce,  // read the request, close without a byte
};

struct HttpReply {
    HttpMode mode = HttpMode::Respond;
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // -1: the body's true length; otherwise this value, true or not.
    long contentLength = -1;
    bool omitContentLength = false;
    // Non-empty: sent byte for byte instead of the reply built from the fields above.
    std::string raw;
    size_t trickleChunk = 1;
    int trickleDelayMs = 10;

    std::string Build() const;
};

class FakeHttpServer : public LoopbackServer {
public:
    explicit FakeHttpServer(HttpReply defaultReply = {}) : defaultReply_(std::move(defaultReply)) {}
    ~FakeHttpServer() override { Stop(); }

    // The reply for one path; an absolute URL in the request line is matched by its path.
    void SetReply(const std::string& path, HttpReply reply);
    // Every byte each client sent, one entry per connection in order of arrival;
    // the bytes after the request head are added as they come.
    std::vector<std::string> Requests() const;
    // Waits until count request heads were read; false on time-out.
    bool WaitForRequests(size_t count, int timeoutMs) const;

    // The path of a request line: "GET http://h:1/a/b HTTP/1.1" and "GET /a/b ..." give "/a/b".
    static std::string RequestPath(const std::string& head);

protected:
    void Serve(int fd) override;

private:
    HttpReply ReplyFor(const std::string& head) const;
    void Append(size_t index, const char* data, size_t size);
    void DrainUntilClosed(int fd, size_t index, int timeoutMs);

    const HttpReply defaultReply_;
    mutable std::mutex mutex_;
    std::map<std::string, HttpReply> replies_;
    std::vector<std::string> requests_;
    size_t heads_ = 0;
};

}  // namespace peers
