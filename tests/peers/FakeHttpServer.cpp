/*
 * Plays one scripted HTTP exchange per connection and keeps a transcript a test can read while it
 * goes on. Serve collects the request head, picks the reply by path, builds its bytes and sends,
 * withholds or spreads them as the mode says, then goes on recording what the client sends.
 * Replies, transcript and head count are shared with the test under mutex_, which is not held
 * while sending, receiving or sleeping. SetReply has to come before the head is complete to affect
 * that request.
 */
#include "tests/peers/FakeHttpServer.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace peers {

namespace {

constexpr int kReadTimeoutMs = 5000;
constexpr size_t kMaxHead = 16384;
// After a closing reply, how long the client's remaining bytes are still collected.
constexpr int kDrainMs = 2000;

// A head ends at an empty line, with or without carriage returns.
bool HeadComplete(const std::string& s) {
    auto endsWith = [&s](const char* tail, size_t n) {
        return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
    };
    // The second tail also closes "\r\n\r\n", so plain, carriage-return and mixed line ends are
    // all caught.
    return endsWith("\n\n", 2) || endsWith("\n\r\n", 3);
}

}  // namespace

std::string HttpReply::Build() const {
    if (!raw.empty())
        return raw;
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
    if (!omitContentLength) {
        // With body "abc", -1 announces 3, while 100 announces 100 and still sends three bytes.
        long length = contentLength >= 0 ? contentLength : static_cast<long>(body.size());
        out += "Content-Length: " + std::to_string(length) + "\r\n";
    }
    return out + "\r\n" + body;
}

void FakeHttpServer::SetReply(const std::string& path, HttpReply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[path] = std::move(reply);
}

std::vector<std::string> FakeHttpServer::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

bool FakeHttpServer::WaitForRequests(size_t count, int timeoutMs) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Counts finished heads, not entries of requests_, which exist as soon as a connection
            // is served.
            if (heads_ >= count)
                return true;
        }
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string FakeHttpServer::RequestPath(const std::string& head) {
    size_t begin = head.find(' ');
    if (begin == std::string::npos)
        return {};
    ++begin;
    size_t end = head.find_first_of(" \r\n", begin);
    std::string target =
        head.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    size_t scheme = target.find("://");
    if (scheme != std::string::npos) {
        size_t slash = target.find('/', scheme + 3);
        target = slash == std::string::npos ? "/" : target.substr(slash);
    }
    return target;
}

HttpReply FakeHttpServer::ReplyFor(const std::string& head) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = replies_.find(RequestPath(head));
    return it == replies_.end() ? defaultReply_ : it->second;
}

void FakeHttpServer::Append(size_t index, const char* data, size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_[index].append(data, size);
}

void FakeHttpServer::DrainUntilClosed(int fd, size_t index, int timeoutMs) {
    char buffer[4096];
    int n;
    while ((n = RecvSome(fd, buffer, sizeof buffer, timeoutMs)) > 0)
        Append(index, buffer, static_cast<size_t>(n));
}

void FakeHttpServer::Serve(int fd) {
    size_t index;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Entries are not removed, so the index stays valid while other connections add theirs; a
        // reference into the vector would not.
        index = requests_.size();
        requests_.emplace_back();
    }
    std::string head;
    // Byte by byte, so that anything the client sends after the head is recorded apart.
    while (head.size() < kMaxHead && !HeadComplete(head)) {
        char c;
        if (RecvSome(fd, &c, 1, kReadTimeoutMs) != 1)
            return;
        head.push_back(c);
        Append(index, &c, 1);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++heads_;
    }
    HttpReply reply = ReplyFor(head);
    std::string bytes = reply.Build();
    switch (reply.mode) {
        case HttpMode::Respond:
            if (!SendAll(fd, bytes))
                return;
            // Ending just the sending side shows the client the end of the reply. Closing with
            // unread input could reset the connection and cost the client that reply.
            shutdown(fd, SHUT_WR);
            DrainUntilClosed(fd, index, kDrainMs);
            return;
        case HttpMode::NeverClose:
            if (!SendAll(fd, bytes))
                return;
            DrainUntilClosed(fd, index, -1);
            return;
        case HttpMode::Silence:
            DrainUntilClosed(fd, index, -1);
            return;
        case HttpMode::Trickle:
            // The minimum of 1 keeps a chunk size of 0 from looping forever. Ten bytes in chunks
            // of 4 go out as 4, 4 and 2.
            for (size_t at = 0; at < bytes.size(); at += std::max<size_t>(reply.trickleChunk, 1)) {
                if (!SendAll(fd, bytes.substr(at, std::max<size_t>(reply.trickleChunk, 1))))
                    return;
                if (!SleepUnlessStopped(reply.trickleDelayMs))
                    return;
            }
            shutdown(fd, SHUT_WR);
            DrainUntilClosed(fd, index, kDrainMs);
            return;
        case HttpMode::CloseAtOnce:
            return;
    }
}

}  // namespace peers
