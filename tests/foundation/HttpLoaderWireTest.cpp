/*
 * Checks the text side of a small HTTP GET, with literal strings in place of a socket. A URL is
 * first split into an HttpTarget, from which the request text is built. For the answer,
 * ParseHttpReplyHead classifies the bytes received so far and fills an HttpReplyHead, and
 * StorableBodyLength then combines that head with the total byte count to decide how much body may
 * be kept. The head is therefore used only after the parser has reported Complete.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/HttpLoaderWire.h"

namespace {

TEST(HttpLoaderWireTest, RequestIsOriginFormWithHostAndCloseOverCrlf) {
    HttpTarget target;
    ASSERT_TRUE(ParseHttpUrl("http://127.0.0.1:8080/mail/user/_ovtpavatarsmall", 80, &target));
    EXPECT_EQ(target.hostName, "127.0.0.1");
    EXPECT_EQ(target.port, 8080);
    // The Host line repeats the port written in the URL, while the request line carries the path
    // alone.
    EXPECT_EQ(BuildHttpGetRequest(target),
              "GET /mail/user/_ovtpavatarsmall HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nConnection: "
              "close\r\n\r\n");
}

TEST(HttpLoaderWireTest, UrlWithoutPortTakesTheGivenPort) {
    HttpTarget target;
    ASSERT_TRUE(ParseHttpUrl("http://avatars.example/a/b", 80, &target));
    EXPECT_EQ(target.port, 80);
    // The default of 80 goes into port only; authority stays as the URL wrote it, with no ":80"
    // added.
    EXPECT_EQ(target.authority, "avatars.example");
    EXPECT_EQ(target.path, "/a/b");
}

TEST(HttpLoaderWireTest, UnusableUrlsAreRefused) {
    const char* urls[] = {
        "",                                // nothing
        "http://host",                     // no path
        "http:///path",                    // no host
        "host/path",                       // no "//"
        "http://host:0/p",                 // port out of range
        "http://host:65536/p",             // port out of range
        "http://host:8o/p",                // port not a number
        "http://user@host/p",              // not a host name
        "http://host/a b",                 // blank on the request line
        "http://host/a\r\nX-Injected: 1",  // header injection
        "http://host/\xD0\xB0",            // raw non-ASCII byte
    };
    for (const char* url : urls) {
        HttpTarget target;
        EXPECT_FALSE(ParseHttpUrl(url, 80, &target)) << url;
    }
}

struct ReplyCase {
    const char* name;
    std::string reply;
    // Expected body bytes to keep; 0 means the reply must not be stored.
    std::size_t storable;
};

TEST(HttpLoaderWireTest, OnlyACompleteOkReplyWithASaneLengthIsStored) {
    const ReplyCase cases[] = {
        {"plain 200", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nJPEG", 4},
        {"name in other case", "HTTP/1.1 200 OK\r\ncontent-LENGTH:4\r\n\r\nJPEG", 4},
        {"body longer than length", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nJPEG", 2},
        {"body shorter than length", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nJPEG", 0},
        {"404 with a body", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", 0},
        {"no length", "HTTP/1.1 200 OK\r\n\r\nJPEG", 0},
        {"length zero", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 0},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -4\r\n\r\nJPEG", 0},
        {"length with junk", "HTTP/1.1 200 OK\r\nContent-Length: 4x\r\n\r\nJPEG", 0},
        {"length over the bound", "HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\nJPEG", 0},
        {"huge length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nJPEG", 0},
        {"two lengths that disagree",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 4\r\n\r\nJPEG", 0},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 4\r\n\r\nJPEG", 0},
        {"length only in the body", "HTTP/1.1 200 OK\r\n\r\nContent-Length: 4\r\n\r\nJPEG", 0},
    };
    for (const ReplyCase& c : cases) {
        HttpReplyHead head;
        // Even the 404 and the malformed lengths must parse as Complete: refusing them is left to
        // StorableBodyLength, not to the head parser.
        ASSERT_EQ(ParseHttpReplyHead(c.reply.data(), c.reply.size(), &head),
                  HttpHeadState::Complete)
            << c.name;
        // The size passed is that of the whole reply, head included. In the plain 200 case that is
        // 42 bytes with a 38-byte head, which leaves the 4 announced.
        EXPECT_EQ(StorableBodyLength(head, c.reply.size()), c.storable) << c.name;
    }
}

TEST(HttpLoaderWireTest, HeadStatesForPartialAndBrokenReplies) {
    HttpReplyHead head;
    // The last header line is finished, but the blank line that ends a head has not arrived, so
    // more bytes could still complete it.
    std::string partial = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n";
    EXPECT_EQ(ParseHttpReplyHead(partial.data(), partial.size(), &head), HttpHeadState::Incomplete);
    // The blank line is present here, so the result must come from the wrong start line and not
    // from a missing end.
    std::string notHttp = "SSH-2.0-OpenSSH\r\n\r\n";
    EXPECT_EQ(ParseHttpReplyHead(notHttp.data(), notHttp.size(), &head), HttpHeadState::Bad);
    // Without an end of head, reaching the limit exactly already counts as Bad; Incomplete would
    // invite further reading.
    std::string endless(kMaxHttpHeadBytes, 'a');
    EXPECT_EQ(ParseHttpReplyHead(endless.data(), endless.size(), &head), HttpHeadState::Bad);
    // A head that arrived whole, with the body still missing: nothing to store yet.
    std::string headOnly = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n";
    ASSERT_EQ(ParseHttpReplyHead(headOnly.data(), headOnly.size(), &head), HttpHeadState::Complete);
    // The body starts right after the blank line, here at offset 38, which is also the end of the
    // data.
    EXPECT_EQ(head.bodyOffset, headOnly.size());
    EXPECT_EQ(StorableBodyLength(head, headOnly.size()), 0u);
}

}  // namespace
