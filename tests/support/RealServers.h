#pragma once
// Real third-party servers for the network tests: dante (SOCKS4/SOCKS5),
// microsocks (SOCKS5 with a login), tinyproxy (HTTP CONNECT with Basic auth)
// and nginx (plain HTTP files). Each runs in the foreground from a config
// written into its own temporary folder, listens on 127.0.0.1 with a port
// chosen here, and is stopped by its process id.
//
//   testsupport::DanteServer dante;
//   VELOTAK_START_OR_SKIP(dante);   // skips when the binary is not installed
//   ... connect to 127.0.0.1:dante.Port() ...

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace testsupport {

class RealServer {
public:
    virtual ~RealServer();
    RealServer(const RealServer&) = delete;
    RealServer& operator=(const RealServer&) = delete;

    // Starts the server and waits (bounded) until its port accepts. False with
    // Error() set; BinaryMissing() then tells whether the test should be skipped.
    bool Start();
    // SIGTERM, then SIGKILL after a grace period; reaps the process. Idempotent.
    void Stop();

    uint16_t Port() const { return port_; }
    pid_t Pid() const { return pid_; }
    bool BinaryMissing() const { return binaryMissing_; }
    const std::string& Error() const { return error_; }
    const std::filesystem::path& Dir() const { return dir_; }
    // The tail of the server's own log files, for failure messages.
    std::string Logs() const;

protected:
    explicit RealServer(std::string binaryName);
    // Writes the config for port into Dir() and gives argv (without the binary).
    virtual std::vector<std::string> Prepare(uint16_t port) = 0;
    // True once the server on port does its work; by default, once it accepts.
    virtual bool Ready(uint16_t port) const;
    // Log files inside Dir() worth showing when something fails.
    virtual std::vector<std::string> LogFiles() const { return {}; }

private:
    bool StartOn(uint16_t port, const std::string& binary, bool& retry);
    bool WaitUntilAccepting(int timeoutMs, bool& died);

    std::string binaryName_;
    std::filesystem::path dir_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
    bool binaryMissing_ = false;
    std::string error_;
};

// SOCKS4 and SOCKS5 without authentication.
class DanteServer : public RealServer {
public:
    DanteServer();

protected:
    std::vector<std::string> Prepare(uint16_t port) override;
    // Its listener is up before the helper processes that answer; so a greeting must be answered.
    bool Ready(uint16_t port) const override;
    std::vector<std::string> LogFiles() const override { return {"danted.log", "stdout.log"}; }
};

// SOCKS5 that demands user and password.
class MicroSocksServer : public RealServer {
public:
    MicroSocksServer(std::string user, std::string password);

protected:
    std::vector<std::string> Prepare(uint16_t port) override;
    std::vector<std::string> LogFiles() const override { return {"stdout.log"}; }

private:
    std::string user_;
    std::string password_;
};

// HTTP proxy allowing CONNECT to the given ports (all ports when empty),
// demanding Basic authentication when user is not empty.
class TinyProxyServer : public RealServer {
public:
    TinyProxyServer(std::string user, std::string password,
                    std::vector<uint16_t> connectPorts = {});

protected:
    std::vector<std::string> Prepare(uint16_t port) override;
    std::vector<std::string> LogFiles() const override { return {"tinyproxy.log", "stdout.log"}; }

private:
    std::string user_;
    std::string password_;
    std::vector<uint16_t> connectPorts_;
};

// Serves the files under Root() (Dir()/www, made by the constructor).
class NginxServer : public RealServer {
public:
    // keepAliveSeconds 0 closes every connection after its reply, so that a
    // client reading until the close is not held for nginx's default 75 s.
    explicit NginxServer(int keepAliveSeconds = 0);
    std::filesystem::path Root() const { return Dir() / "www"; }
    // Writes a file under Root() (folders made as needed).
    void PutFile(const std::string& relativePath, const std::string& bytes) const;

protected:
    std::vector<std::string> Prepare(uint16_t port) override;
    std::vector<std::string> LogFiles() const override { return {"error.log", "stdout.log"}; }

private:
    int keepAliveSeconds_;
};

// The full path of an installed program (PATH, then the sbin folders); empty when absent.
std::string FindProgram(const std::string& name);

}  // namespace testsupport

// Starts a RealServer in a test body or SetUp(): skips when its program is not
// installed, fails with its logs when it is installed but does not come up.
#define VELOTAK_START_OR_SKIP(server)             \
    do {                                          \
        if (!(server).Start()) {                  \
            if ((server).BinaryMissing())         \
                GTEST_SKIP() << (server).Error(); \
            FAIL() << (server).Error();           \
        }                                         \
    } while (0)
