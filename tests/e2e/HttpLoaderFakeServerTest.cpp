// The avatar loader against the scripted HTTP peer: what real servers will
// not do (lying lengths, connections never closed, silence, a trickle).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/CEvent.h"
#include "foundation/CHttpLoader.h"
#include "foundation/CObjectWaiter.h"
#include "platform/Files.h"
#include "tests/peers/FakeHttpServer.h"
#include "tests/peers/LoopbackServer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using peers::FakeHttpServer;
using peers::HttpMode;
using peers::HttpReply;

// Builds a scripted answer. A contentLength left at -1 lets the peer announce the body's real
// length; another value is announced as given, so "JPEG" with 9 promises five bytes that do not
// come. A status other than 200 gets the reason "Not Found".
HttpReply Reply(HttpMode mode, std::string body, long contentLength = -1, int status = 200) {
    HttpReply r;
    r.mode = mode;
    r.body = std::move(body);
    r.contentLength = contentLength;
    r.status = status;
    r.reason = status == 200 ? "OK" : "Not Found";
    return r;
}

class HttpLoaderFakeServerTest : public ::testing::Test {
protected:
    // Process id and test name together give each test a folder of its own, so tests running side
    // by side do not touch each other's file.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("velotak-loader-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a run that did not finish may have left under the same name, since several
        // tests rely on the file not being there.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The avatar folder is missing on purpose: the loader makes it.
        file_ = platform::FromNativePath((dir_ / "data" / "Avatars" / "mail.user.jpg").string());
        // Short limits keep the tests against slow peers quick. A test that depends on one certain
        // limit sets it again before Fetch.
        loader_.connectTimeoutMs = 1000;
        loader_.receiveIdleTimeoutMs = 400;
        loader_.receiveTotalTimeoutMs = 3000;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Downloads from a loopback port into file_ and leaves two things for the test to check:
    // event_, made new for each call, and elapsedMs_, the time the whole Download call took.
    int Fetch(uint16_t port, const std::string& path) {
        event_ = waiter_.CreateEvent();
        auto start = Clock::now();
        int result =
            loader_.Download("http://127.0.0.1:" + std::to_string(port) + path, file_, 80, event_);
        elapsedMs_ =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        return result;
    }
    // file_ holds the program's own form of the path, which has to be turned back into a native
    // one before the file system can use it.
    bool FileWritten() const { return fs::exists(platform::ToNativePath(file_)); }
    // Reads in binary so that no byte is changed. A missing file also gives an empty string, so
    // checks for absence go through FileWritten.
    std::string FileBytes() const {
        std::ifstream in(platform::ToNativePath(file_), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
    std::u16string file_;
    CObjectWaiter waiter_;
    CHttpLoader loader_;  // after the waiter: it deletes its event first
    CEvent* event_ = nullptr;
    long long elapsedMs_ = 0;
};

TEST_F(HttpLoaderFakeServerTest, GoodReplyLandsInTheFileAfterAValidRequest) {
    FakeHttpServer server;
    server.SetReply("/mail/user/_ovtpavatarsmall",
                    Reply(HttpMode::Respond, std::string("\xFF\xD8\0JPEG", 7)));
    ASSERT_TRUE(server.Start());
    // The short fixture timeouts are for the slow peers; on a loaded machine
    // under ThreadSanitizer they could cut this good reply off.
    loader_.receiveIdleTimeoutMs = 3000;
    loader_.receiveTotalTimeoutMs = 5000;
    EXPECT_EQ(Fetch(server.Port(), "/mail/user/_ovtpavatarsmall"), 0);
    EXPECT_TRUE(event_->IsSet());
    EXPECT_TRUE(loader_.IsSaved());
    // The length is spelled out because the body has a zero byte in it: FF D8 00 and "JPEG" make
    // 7. Built from the literal alone, the string would stop after two bytes.
    EXPECT_EQ(FileBytes(), std::string("\xFF\xD8\0JPEG", 7));
    ASSERT_TRUE(server.WaitForRequests(1, 2000));
    // Compares the whole request, so an added, missing or reordered header fails the test. The
    // Host header must name the port, as it is not the default one.
    EXPECT_EQ(server.Requests().at(0),
              "GET /mail/user/_ovtpavatarsmall HTTP/1.1\r\nHost: 127.0.0.1:" +
                  std::to_string(server.Port()) + "\r\nConnection: close\r\n\r\n");
}

struct NothingCase {
    const char* name;
    HttpReply reply;
};

// Each reply is wrong in its own way, yet the outcome has to be the same: the call returns 0, the
// event is set and no file appears.
TEST_F(HttpLoaderFakeServerTest, RepliesThatMustWriteNothing) {
    HttpReply bodyless = Reply(HttpMode::Respond, "JPEG");
    // Here the length is not wrong but absent, and the loader must not take the close of the
    // connection as the end of a good body.
    bodyless.omitContentLength = true;
    HttpReply hugeLength = Reply(HttpMode::Respond, "JPEG", 5000000);
    const NothingCase cases[] = {
        {"404 with a body", Reply(HttpMode::Respond, "not found", -1, 404)},
        {"length beyond the bytes sent", Reply(HttpMode::Respond, "JPEG", 9)},
        {"no length", bodyless},
        {"length beyond the bound", hugeLength},
        {"closed without a byte", Reply(HttpMode::CloseAtOnce, "")},
    };
    for (const NothingCase& c : cases) {
        FakeHttpServer server(c.reply);
        ASSERT_TRUE(server.Start());
        // A new loader for each case, so that a saved flag or a timeout does not carry over from
        // the case before.
        CHttpLoader loader;
        loader.receiveIdleTimeoutMs = 400;
        CEvent* event = waiter_.CreateEvent();
        // Zero says that the exchange was carried through, not that something was saved. Callers
        // have to ask IsSaved for that; the -1 of the later tests stands for a connection that was
        // not made.
        EXPECT_EQ(loader.Download("http://127.0.0.1:" + std::to_string(server.Port()) + "/a/b",
                                  file_, 80, event),
                  0)
            << c.name;
        EXPECT_TRUE(event->IsSet()) << c.name;
        EXPECT_FALSE(loader.IsSaved()) << c.name;
        // All cases share one target path, so a file written by one of them would also fail those
        // after it.
        EXPECT_FALSE(FileWritten()) << c.name;
    }
}

TEST_F(HttpLoaderFakeServerTest, BodyLongerThanItsLengthIsCut) {
    // Twelve bytes are sent and four announced. Only "JPEG" may reach the file.
    FakeHttpServer server(Reply(HttpMode::Respond, "JPEGtrailing", 4));
    ASSERT_TRUE(server.Start());
    EXPECT_EQ(Fetch(server.Port(), "/a/b"), 0);
    EXPECT_EQ(FileBytes(), "JPEG");
}

TEST_F(HttpLoaderFakeServerTest, ServerThatNeverClosesDoesNotHoldTheDownload) {
    FakeHttpServer server(Reply(HttpMode::NeverClose, "JPEG"));
    ASSERT_TRUE(server.Start());
    // Both limits are set far above the 2500 ms checked below, so a quick return can only come
    // from counting the body's bytes, not from a timeout.
    loader_.receiveIdleTimeoutMs = 5000;
    loader_.receiveTotalTimeoutMs = 10000;
    EXPECT_EQ(Fetch(server.Port(), "/a/b"), 0);
    EXPECT_LT(elapsedMs_, 2500) << "complete once the announced body is in";
    EXPECT_EQ(FileBytes(), "JPEG");
}

TEST_F(HttpLoaderFakeServerTest, SilentServerEndsAtTheReceiveTimeOut) {
    FakeHttpServer server(Reply(HttpMode::Silence, ""));
    ASSERT_TRUE(server.Start());
    EXPECT_EQ(Fetch(server.Port(), "/a/b"), 0);
    // The idle limit is 400 ms, and the lower bound leaves a little room for timer differences.
    // The upper bound lies below the total limit of 3000 ms, so it must have been the idle limit
    // that ended the wait.
    EXPECT_GE(elapsedMs_, 350);
    EXPECT_LT(elapsedMs_, 2000);
    EXPECT_TRUE(event_->IsSet());
    EXPECT_FALSE(FileWritten());
}

TEST_F(HttpLoaderFakeServerTest, TrickledReplyIsGatheredWhole) {
    HttpReply trickle = Reply(HttpMode::Trickle, "JPEG-in-pieces");
    // The 14 bytes go out in two pieces of 7 with 5 ms between them, well inside the idle limit,
    // so the loader has to join what several reads bring.
    trickle.trickleChunk = 7;
    trickle.trickleDelayMs = 5;
    FakeHttpServer server(trickle);
    ASSERT_TRUE(server.Start());
    EXPECT_EQ(Fetch(server.Port(), "/a/b"), 0);
    EXPECT_EQ(FileBytes(), "JPEG-in-pieces");
}

TEST_F(HttpLoaderFakeServerTest, TrickleBeyondTheTotalTimeIsCutOff) {
    // 400 bytes, one each 10 ms, need about four seconds. No single gap comes near the idle limit,
    // so only the total limit of 500 ms can stop this transfer, and the part already received must
    // not be saved.
    HttpReply trickle = Reply(HttpMode::Trickle, std::string(400, 'x'));
    trickle.trickleChunk = 1;
    trickle.trickleDelayMs = 10;
    FakeHttpServer server(trickle);
    ASSERT_TRUE(server.Start());
    loader_.receiveTotalTimeoutMs = 500;
    EXPECT_EQ(Fetch(server.Port(), "/a/b"), 0);
    EXPECT_LT(elapsedMs_, 1500);
    EXPECT_FALSE(FileWritten());
}

TEST_F(HttpLoaderFakeServerTest, FailedConnectCompletesWithFailure) {
    EXPECT_EQ(Fetch(peers::FindClosedPort(), "/a/b"), -1);
    // The event is set on failure too. A caller that waits for it would otherwise wait without
    // end.
    EXPECT_TRUE(event_->IsSet());
    EXPECT_FALSE(loader_.IsSaved());
}

TEST_F(HttpLoaderFakeServerTest, HangingConnectTimesOut) {
    peers::HangingConnectPort hanging;
    ASSERT_NE(hanging.Port(), 0);
    // Nothing answers this connect, so the loader's own limit has to end it; 300 ms keeps it well
    // clear of the 1500 ms bound.
    loader_.connectTimeoutMs = 300;
    EXPECT_EQ(Fetch(hanging.Port(), "/a/b"), -1);
    EXPECT_LT(elapsedMs_, 1500);
    EXPECT_TRUE(event_->IsSet());
}

TEST_F(HttpLoaderFakeServerTest, UnusableUrlCompletesWithoutConnecting) {
    event_ = waiter_.CreateEvent();
    // Even a download that does not get as far as a socket must set its event, since callers wait
    // for it in the same way.
    EXPECT_EQ(loader_.Download("", file_, 80, event_), -1);
    EXPECT_TRUE(event_->IsSet());
    EXPECT_FALSE(FileWritten());
}

TEST_F(HttpLoaderFakeServerTest, CompletionHappensOnce) {
    FakeHttpServer server(Reply(HttpMode::Respond, "JPEG"));
    ASSERT_TRUE(server.Start());
    EXPECT_EQ(Fetch(server.Port(), "/a/b"), 0);
    ASSERT_TRUE(event_->IsSet());
    // Both traces of the first completion are wiped, the event and the file, so that a second
    // completion would show up in either.
    event_->Reset();
    fs::remove(platform::ToNativePath(file_));
    loader_.Close();
    EXPECT_FALSE(event_->IsSet()) << "a second close must not complete again";
    EXPECT_FALSE(FileWritten());
    // The flag tells how the download ended, not whether the file is still there: it stays true
    // though the test has just removed the file.
    EXPECT_TRUE(loader_.IsSaved());
}

}  // namespace
