// How the session cuts its stream into writes, seen at the platform's socket
// send during a whole session against the fake OSCAR servers: sign-on on the
// login and the service server, a message, list edits and the icon
// connection. Every frame must leave in one write of its own, on a socket
// that sends small writes at once: a frame cut in two, or held for the
// acknowledgement of the one before it, waits for the server's delayed
// acknowledgement on every request/answer step.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "icq/session/CICQConnectionThread.h"
#include "platform/Socket.h"
#include "tests/icq/session/IcqSessionFixture.h"
#include "tests/peers/OscarServerBodies.h"

namespace {

using namespace icqsessiontest;
using Command = CICQConnectionThread;

struct Write {
    std::uint16_t peerPort = 0;
    int noDelay = -1;
    std::vector<std::uint8_t> bytes;
};

std::mutex g_writesMutex;
std::vector<Write> g_writes;

std::uint16_t PeerPort(platform::SOCKET socket) {
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &size) != 0 ||
        peer.sin_family != AF_INET) {
        return 0;
    }
    return ntohs(peer.sin_port);
}

void Watch(platform::SOCKET socket, const void* bytes, int sent) {
    Write write;
    write.peerPort = PeerPort(socket);
    write.noDelay = platform::GetSocketNoDelay(socket);
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    write.bytes.assign(first, first + sent);
    std::lock_guard lock(g_writesMutex);
    g_writes.push_back(std::move(write));
}

// What is wrong with a write that should be one whole frame; empty when
// nothing is.
std::string FrameFault(const Write& write) {
    const auto& b = write.bytes;
    std::ostringstream fault;
    if (b.size() < 6 || b[0] != 0x2A) {
        fault << b.size() << " bytes that do not start a frame";
    } else if (const std::size_t whole = 6u + (b[4] << 8 | b[5]); whole != b.size()) {
        fault << "a frame of " << whole << " bytes in a write of " << b.size();
    }
    if (write.noDelay != 1) {
        fault << (fault.tellp() > 0 ? "; " : "") << "a socket without TCP_NODELAY";
    }
    return fault.str();
}

class IcqFrameWrites : public IcqSession {
protected:
    void SetUp() override {
        IcqSession::SetUp();
        {
            std::lock_guard lock(g_writesMutex);
            g_writes.clear();
        }
        platform::SetSocketSendWatchForTests(&Watch);
    }
    void TearDown() override {
        // The session's thread ends first: nothing writes after this.
        IcqSession::TearDown();
        platform::SetSocketSendWatchForTests(nullptr);
    }

    // The session's writes to the fake servers, by the server's port.
    std::vector<Write> Writes() {
        std::lock_guard lock(g_writesMutex);
        std::vector<Write> writes;
        for (const Write& w : g_writes) {
            if (w.peerPort == server->LoginPort() || w.peerPort == server->ServicePort() ||
                w.peerPort == server->IconPort()) {
                writes.push_back(w);
            }
        }
        return writes;
    }
};

TEST_F(IcqFrameWrites, EveryFrameOfAWholeSessionLeavesInOneWriteAtOnce) {
    Start();
    ASSERT_NE(SignOnLooping(), 0u);

    Send(u"100001", u"Одним куском", 1000);
    ASSERT_TRUE(server->WaitForSnac(0x0004, 0x0006, 5s).has_value());

    // List edits: each one brackets its items with 0x13/0x11 and 0x13/0x12,
    // frames written back to back.
    auto rename = Command::MakeCommand(Command::kCommandRenameContact);
    rename->user.string1 = ZENTO_CString(u"100001");
    rename->user.string3 = ZENTO_CString(u"Аня");
    auto renamed = Run(std::move(rename));
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->result, 1);
    auto group = Command::MakeCommand(Command::kCommandAddGroup);
    group->user.string2 = ZENTO_CString(u"Учёба");
    auto added = Run(std::move(group));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->result, 1);

    // A listed contact's new icon has the session open the icon connection.
    ASSERT_TRUE(server->PushToClient(peer::UserOnline("100001", 0x0000, peer::Bytes(16, 0x5A))));
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& f : server->Frames())
            if (f.server == peer::Server::Icon && f.channel == 2)
                return true;
        return false;
    }));

    // Once the servers have read every byte written, each frame they read
    // must have come in a write of its own.
    std::vector<Write> writes;
    std::size_t frames = 0;
    ASSERT_TRUE(WaitUntil([&] {
        writes = Writes();
        std::size_t written = 0;
        for (const Write& w : writes) written += w.bytes.size();
        std::size_t read = 0;
        const auto recorded = server->Frames();
        for (const auto& f : recorded) read += 6 + f.data.size();
        frames = recorded.size();
        return written == read;
    }));
    EXPECT_EQ(writes.size(), frames);
    std::map<std::uint16_t, int> perPort;
    int faults = 0;
    for (const Write& w : writes) {
        ++perPort[w.peerPort];
        const std::string fault = FrameFault(w);
        if (!fault.empty() && ++faults <= 5) {
            ADD_FAILURE() << "to port " << w.peerPort << ": " << fault;
        }
    }
    EXPECT_EQ(faults, 0) << "of " << writes.size() << " writes";
    EXPECT_GT(perPort[server->LoginPort()], 0);
    EXPECT_GT(perPort[server->ServicePort()], 0);
    EXPECT_GT(perPort[server->IconPort()], 0);
}

}  // namespace
