// The scripted HTTP peer does what each avatar-download test needs of it.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/e2e/RawSocket.h"
#include "tests/peers/FakeHttpServer.h"

namespace {

using peers::FakeHttpServer;
using peers::HttpMode;
using peers::HttpReply;
using rawsock::Socket;

// With contentLength left at -1 the header is counted from the body, so "JPEG" is sent with
// Content-Length: 4; another value is sent as given, true or not.
HttpReply Reply(HttpMode mode, std::string body, long contentLength = -1) {
    HttpReply r;
    r.mode = mode;
    r.body = std::move(body);
    r.contentLength = contentLength;
    return r;
}

std::string UrlRequest(uint16_t port, const std::string& path) {
    // Uses the absolute form of the target and ends the head with two bare line feeds, without
    // carriage returns, so the server has to accept both this and the usual CRLF form.
    return "GET http://127.0.0.1:" + std::to_string(port) + path + " HTTP/1.1\n\n";
}

TEST(FakeHttpServerTest, RecordsEveryByteAndAnswersByPath) {
    HttpReply missing;
    missing.status = 404;
    missing.reason = "Not Found";
    // The reply given to the constructor answers the paths that have no reply of their own, here
    // with a 404.
    FakeHttpServer server(missing);
    server.SetReply("/ovtp/alice/_ovtpavatarsmall", Reply(HttpMode::Respond, "JPEG"));
    ASSERT_TRUE(server.Start());

    const std::string request = UrlRequest(server.Port(), "/ovtp/alice/_ovtpavatarsmall");
    {
        Socket s(server.Port());
        ASSERT_TRUE(s.Send(request));
        EXPECT_EQ(s.RecvAll(), "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nJPEG");
    }
    {
        Socket s(server.Port());
        ASSERT_TRUE(s.Send("GET /elsewhere HTTP/1.1\r\nHost: x\r\n\r\n"));
        EXPECT_EQ(s.RecvAll(), "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    }
    ASSERT_TRUE(server.WaitForRequests(2, 2000));
    // The client closed after reading, so the record holds all it ever sent.
    EXPECT_EQ(server.Requests().at(0), request);
    EXPECT_EQ(server.Requests().at(1), "GET /elsewhere HTTP/1.1\r\nHost: x\r\n\r\n");
}

TEST(FakeHttpServerTest, BytesAfterTheHeadAreRecordedToo) {
    FakeHttpServer server(Reply(HttpMode::NeverClose, "x"));
    ASSERT_TRUE(server.Start());
    Socket s(server.Port());
    ASSERT_TRUE(s.Send("GET / HTTP/1.1\n\n"));
    // Having the reply in hand proves that the server has read the head, so the bytes sent next
    // arrive after it and Requests() already has an entry 0.
    s.RecvOnce();
    ASSERT_TRUE(s.Send("trailing"));
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The request line is 14 bytes, the two line feeds make 16, and "trailing" brings it to 24;
    // the loop polls for that size for two seconds at most.
    while (server.Requests().at(0).size() < 24 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(server.Requests().at(0), "GET / HTTP/1.1\n\ntrailing");
}

TEST(FakeHttpServerTest, LyingContentLengthIsSentAsGiven) {
    FakeHttpServer server;
    server.SetReply("/short", Reply(HttpMode::Respond, "12345", 100));
    server.SetReply("/long", Reply(HttpMode::Respond, "1234567890", 3));
    HttpReply none = Reply(HttpMode::Respond, "abc");
    none.omitContentLength = true;
    server.SetReply("/none", none);
    ASSERT_TRUE(server.Start());
    const std::pair<std::string, std::string> cases[] = {
        {"/short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n12345"},
        {"/long", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n1234567890"},
        {"/none", "HTTP/1.1 200 OK\r\n\r\nabc"},
    };
    // A new connection for each path: RecvAll reads until the server closes, so the comparison
    // also catches bytes sent beyond the announced length.
    for (const auto& [path, expected] : cases) {
        Socket s(server.Port());
        ASSERT_TRUE(s.Send(UrlRequest(server.Port(), path)));
        EXPECT_EQ(s.RecvAll(), expected) << path;
    }
}

TEST(FakeHttpServerTest, NeverCloseAndSilenceHoldTheConnectionUntilStop) {
    for (HttpMode mode : {HttpMode::NeverClose, HttpMode::Silence}) {
        FakeHttpServer server(Reply(mode, "body"));
        ASSERT_TRUE(server.Start());
        Socket s(server.Port());
        ASSERT_TRUE(s.Send("GET /a HTTP/1.1\n\n"));
        if (mode == HttpMode::NeverClose) {
            // Reads exactly the reply and no more, since no close follows that would end a longer
            // read: 17 bytes of status line, 19 of header, 2 of blank line and 4 of body make 42.
            EXPECT_EQ(s.Recv(42), "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody");
        }
        // In Silence mode no byte comes back, so the record of the request is the one sign that
        // the server has read it.
        ASSERT_TRUE(server.WaitForRequests(1, 3000));
        EXPECT_FALSE(s.Readable(200));  // neither bytes nor a close
        auto start = std::chrono::steady_clock::now();
        server.Stop();
        EXPECT_LT(std::chrono::steady_clock::now() - start,
                  std::chrono::seconds(3));  // not the read time-outs, nor forever
        EXPECT_TRUE(s.PeerClosed());
    }
}

TEST(FakeHttpServerTest, TrickleSendsTheWholeReplyInSmallPieces) {
    HttpReply r = Reply(HttpMode::Trickle, "0123456789");
    // The reply is 49 bytes (17 + 20 + 2 + 10), so chunks of 16 make four sends. TCP may join some
    // of them, hence the check below asks for at least two pieces.
    r.trickleChunk = 16;
    r.trickleDelayMs = 30;
    FakeHttpServer server(r);
    ASSERT_TRUE(server.Start());
    Socket s(server.Port());
    ASSERT_TRUE(s.Send("GET / HTTP/1.1\n\n"));
    std::string all;
    int pieces = 0;
    for (std::string piece; !(piece = s.RecvOnce()).empty(); ++pieces) all += piece;
    EXPECT_EQ(all, r.Build());
    EXPECT_GE(pieces, 2);
}

TEST(FakeHttpServerTest, CloseAtOnceAndRawReplies) {
    FakeHttpServer server(Reply(HttpMode::CloseAtOnce, ""));
    HttpReply raw;
    // A raw reply goes out byte for byte: the missing space after the colon and the length of 1234
    // for three bytes of body both stay.
    raw.raw = "HTTP/1.1 200 OK\r\nContent-Length:1234\r\n\r\nxyz";
    server.SetReply("/raw", raw);
    ASSERT_TRUE(server.Start());
    {
        Socket s(server.Port());
        ASSERT_TRUE(s.Send("GET / HTTP/1.1\n\n"));
        EXPECT_TRUE(s.PeerClosed());
    }
    Socket s(server.Port());
    ASSERT_TRUE(s.Send("GET /raw HTTP/1.1\n\n"));
    EXPECT_EQ(s.RecvAll(), raw.raw);
}

TEST(FakeHttpServerTest, RequestPathOfAbsoluteAndPlainTargets) {
    EXPECT_EQ(FakeHttpServer::RequestPath("GET http://h:8/a/b HTTP/1.1\n\n"), "/a/b");
    // A target without a path gives "/", while a text that is no request line gives an empty
    // string, so the two can be told apart.
    EXPECT_EQ(FakeHttpServer::RequestPath("GET http://h HTTP/1.1\n\n"), "/");
    EXPECT_EQ(FakeHttpServer::RequestPath("GET /x/y HTTP/1.1\r\n\r\n"), "/x/y");
    EXPECT_EQ(FakeHttpServer::RequestPath("garbage"), "");
}

}  // namespace
