/*
 * Connects the listening base class with its owner: Serve passes connections to the server, which
 * can call back through the public wrappers.
 */
#pragma once

#include "tests/peers/LoopbackServer.h"
#include "tests/peers/OscarScenario.h"

namespace peers::oscar {

class FakeOscarServer;

// One listener of the three; its connection threads run the server's Serve.
class OscarListener : public LoopbackServer {
public:
    OscarListener(FakeOscarServer& owner, Server kind) : m_owner(owner), m_kind(kind) {}
    // Stops before this part is destroyed, since connection threads use the overridden Serve and
    // m_owner.
    ~OscarListener() override { Stop(); }

    bool Read(int fd, size_t size, std::string& out, int timeoutMs) {
        return RecvExact(fd, size, out, timeoutMs);
    }
    bool Readable(int fd, int timeoutMs) { return WaitReadable(fd, timeoutMs); }
    bool IsStopping() const { return Stopping(); }

protected:
    void Serve(int fd) override;

private:
    FakeOscarServer& m_owner;
    Server m_kind;
};

}  // namespace peers::oscar
