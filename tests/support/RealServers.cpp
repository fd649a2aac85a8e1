#include "tests/support/RealServers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// Allowed for each attempt, not for all of them together.
constexpr int kStartTimeoutMs = 10000;
constexpr int kStopGraceMs = 2000;
constexpr int kPortAttempts = 3;

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// A port the system just handed out on 127.0.0.1, released for the server to take.
uint16_t FreePort() {
    // Binding to port 0 makes the kernel choose, and getsockname tells what it chose. Nothing ever
    // connects to this socket, so closing it frees the port at once. The result is 0 on failure.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr = Loopback(0);
    socklen_t len = sizeof addr;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    close(fd);
    return port;
}

// A connected socket to 127.0.0.1:port, or -1.
int ConnectTo(uint16_t port) {
    // Non-blocking, so that the wait for a connection is bounded by the poll below. The caller
    // gets the socket still in that mode and must poll before it reads.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr = Loopback(port);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (!ok && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        // POLLOUT is raised for a refused connection as well; SO_ERROR tells the two apart.
        ok = poll(&p, 1, 200) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 &&
             err == 0;
    }
    if (!ok) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends request and reads exactly reply.size() bytes within timeoutMs; true when they match.
bool Exchange(int fd, const std::string& request, const std::string& reply, int timeoutMs) {
    // MSG_NOSIGNAL turns a connection closed by the server into an error here instead of a SIGPIPE
    // that would end the test program. A partial send counts as failure.
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size()))
        return false;
    std::string got;
    char buffer[64];
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < reply.size()) {
        // Worked out anew for each piece, so that the limit covers the whole reply however it is
        // split.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        until - std::chrono::steady_clock::now())
                        .count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1)
            return false;
        // Asks for no more than is missing: with one byte of a two-byte reply in hand, it reads
        // one. Zero means that the peer closed early.
        ssize_t n = recv(fd, buffer, std::min(sizeof buffer, reply.size() - got.size()), 0);
        if (n <= 0)
            return false;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got == reply;
}

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The last max bytes of the file, or nothing when it cannot be opened, so Logs can ask for a log
// the server never got to write.
std::string Tail(const fs::path& path, size_t max) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    return s.size() > max ? s.substr(s.size() - max) : s;
}

}  // namespace

std::string FindProgram(const std::string& name) {
    std::vector<std::string> dirs;
    if (const char* path = std::getenv("PATH")) {
        std::stringstream ss(path);
        for (std::string dir; std::getline(ss, dir, ':');) {
            if (!dir.empty())
                dirs.push_back(dir);
        }
    }
    // Daemons are often installed here, and an ordinary user's PATH may lack these folders. They
    // come last, so a program found through PATH wins.
    for (const char* dir : {"/usr/sbin", "/sbin", "/usr/local/sbin"}) dirs.push_back(dir);
    for (const auto& dir : dirs) {
        std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

RealServer::RealServer(std::string binaryName) : binaryName_(std::move(binaryName)) {
    std::string pattern =
        (fs::temp_directory_path() / ("velotak-" + binaryName_ + "-XXXXXX")).string();
    // mkdtemp writes the final name over the X's in place. On failure dir_ stays empty, which
    // Start reports and the destructor respects.
    if (mkdtemp(pattern.data()) != nullptr)
        dir_ = pattern;
}

RealServer::~RealServer() {
    // The server must end before its folder goes, as it may still be writing logs there. Stop
    // calls no virtual method, so it works here although the derived part is already destroyed.
    Stop();
    std::error_code ec;
    if (!dir_.empty())
        fs::remove_all(dir_, ec);
}

bool RealServer::Start() {
    // Goes by pid_ alone: a server that has exited since it was started still counts as running
    // until Stop.
    if (pid_ > 0)
        return true;
    std::string binary = FindProgram(binaryName_);
    if (binary.empty()) {
        // Kept apart from the other failures, so that a test can skip instead of fail.
        binaryMissing_ = true;
        error_ = binaryName_ + " is not installed (tools/install-deps installs it); test skipped";
        return false;
    }
    if (dir_.empty()) {
        error_ = "cannot make a temporary folder for " + binaryName_;
        return false;
    }
    // The port is free when chosen but may be taken before the server binds it; try anew then.
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        bool retry = false;
        if (StartOn(FreePort(), binary, retry))
            return true;
        // Only an early exit is worth another port; a server that hangs would just use up the full
        // timeout again.
        if (!retry)
            break;
    }
    return false;
}

bool RealServer::StartOn(uint16_t port, const std::string& binary, bool& retry) {
    port_ = port;
    // Runs on each attempt, since the port is part of the configuration or the arguments.
    std::vector<std::string> args = Prepare(port);
    args.insert(args.begin(), binary);
    // These pointers lead into the strings of args, so args must be complete before they are taken
    // and stay unchanged until execv.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string logPath = (dir_ / "stdout.log").string();
    // Everything the child needs is made before fork: after it only async-signal-safe calls.
    int logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t pid = fork();
    if (pid == 0) {
        // Its own process group, so that helpers it forks can be ended with it.
        setpgid(0, 0);
        if (nullFd >= 0)
            dup2(nullFd, 0);
        if (logFd >= 0) {
            // The copies made by dup2 lack the close-on-exec flag and stay open in the server,
            // while the original descriptors close at execv.
            dup2(logFd, 1);
            dup2(logFd, 2);
        }
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers
        // inherited from the test program, which would otherwise run and be flushed twice.
        _exit(127);
    }
    if (logFd >= 0)
        close(logFd);
    if (nullFd >= 0)
        close(nullFd);
    if (pid < 0) {
        error_ = "fork failed for " + binaryName_;
        return false;
    }
    // Set before the wait, because WaitUntilAccepting watches this pid and Stop ends it.
    pid_ = pid;
    bool died = false;
    if (WaitUntilAccepting(kStartTimeoutMs, died))
        return true;
    // Ends a server that timed out. After an early exit pid_ is already -1 and this does nothing.
    Stop();
    retry = died;
    error_ = binaryName_ + (died ? " exited" : " did not accept") +
             " on 127.0.0.1:" + std::to_string(port) + "; its logs:\n" + Logs();
    return false;
}

bool RealServer::WaitUntilAccepting(int timeoutMs, bool& died) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        // Asked before Ready: if the server exited because its port was taken, whoever holds the
        // port could answer in its place.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child is reaped and the system may reuse its number, so Stop must not signal it.
            pid_ = -1;
            died = true;
            return false;
        }
        if (Ready(port_))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void RealServer::Stop() {
    if (pid_ <= 0)
        return;
    pid_t pid = pid_;
    // Cleared first, so that a second Stop, such as the destructor's, returns at once.
    pid_ = -1;
    kill(pid, SIGTERM);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopGraceMs);
    int status = 0;
    bool reaped = false;
    while (!reaped && std::chrono::steady_clock::now() < until) {
        reaped = waitpid(pid, &status, WNOHANG) == pid;
        if (!reaped)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!reaped) {
        kill(pid, SIGKILL);
        // May block without a limit of its own, since SIGKILL cannot be caught or ignored.
        waitpid(pid, &status, 0);
    }
    // Helpers the server forked (dante's) are in the group the child made; end any left.
    kill(-pid, SIGKILL);
}

// An accepted connection is enough by default; a server that has to prove more overrides this.
bool RealServer::Ready(uint16_t port) const {
    int fd = ConnectTo(port);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

std::string RealServer::Logs() const {
    std::string out;
    // The names are relative to the temporary folder. Each log is cut to its last 4096 bytes to
    // keep the error message readable.
    for (const auto& name : LogFiles()) {
        out += "--- " + name + "\n" + Tail(dir_ / name, 4096) + "\n";
    }
    return out;
}

DanteServer::DanteServer() : RealServer("danted") {}

// Returns the arguments without the program's name, which StartOn puts in front.
std::vector<std::string> DanteServer::Prepare(uint16_t port) {
    std::string config = "logoutput: " + (Dir() / "danted.log").string() + "\n" +
                         "internal: 127.0.0.1 port = " + std::to_string(port) + "\n" +
                         "external: 127.0.0.1\n"
                         "clientmethod: none\n"
                         "socksmethod: none\n";
    // As root, dante wants to know whom to become for its unprivileged work.
    if (geteuid() == 0)
        config += "user.privileged: root\nuser.unprivileged: nobody\n";
    config +=
        "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
        "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 command: connect }\n";
    fs::path path = Dir() / "danted.conf";
    WriteFile(path, config);
    return {"-f", path.string()};
}

bool DanteServer::Ready(uint16_t port) const {
    int fd = ConnectTo(port);
    if (fd < 0)
        return false;
    // A SOCKS5 greeting: version 5, one method offered, method 0 (no authentication). The answer
    // must be version 5 with method 0 chosen. The braces build the strings byte by byte; a plain
    // literal would end at the zero byte.
    bool ok = Exchange(fd, std::string{0x05, 0x01, 0x00}, std::string{0x05, 0x00}, 1000);
    close(fd);
    return ok;
}

MicroSocksServer::MicroSocksServer(std::string user, std::string password)
    : RealServer("microsocks"), user_(std::move(user)), password_(std::move(password)) {}

std::vector<std::string> MicroSocksServer::Prepare(uint16_t port) {
    std::vector<std::string> args = {"-i", "127.0.0.1", "-p", std::to_string(port)};
    // Without a user no login is asked for, and a password given alone is ignored.
    if (!user_.empty())
        args.insert(args.end(), {"-u", user_, "-P", password_});
    return args;
}

TinyProxyServer::TinyProxyServer(std::string user, std::string password,
                                 std::vector<uint16_t> connectPorts)
    : RealServer("tinyproxy"),
      user_(std::move(user)),
      password_(std::move(password)),
      connectPorts_(std::move(connectPorts)) {}

std::vector<std::string> TinyProxyServer::Prepare(uint16_t port) {
    std::string config = "Port " + std::to_string(port) + "\n" +
                         "Listen 127.0.0.1\n"
                         "Timeout 30\n"
                         "LogFile \"" +
                         (Dir() / "tinyproxy.log").string() + "\"\n" +
                         "LogLevel Info\n"
                         "MaxClients 20\n"
                         "Allow 127.0.0.1\n"
                         "DisableViaHeader Yes\n";
    if (!user_.empty())
        config += "BasicAuth " + user_ + " " + password_ + "\n";
    // With no ConnectPort line tinyproxy lets CONNECT reach any port; the first one limits it to
    // those listed.
    for (uint16_t p : connectPorts_) config += "ConnectPort " + std::to_string(p) + "\n";
    fs::path path = Dir() / "tinyproxy.conf";
    WriteFile(path, config);
    // -d: stay in the foreground, so that the pid we hold is the server's.
    return {"-d", "-c", path.string()};
}

// A keepAliveSeconds of 0 turns keep-alive off, so nginx closes each connection after its
// response.
NginxServer::NginxServer(int keepAliveSeconds)
    : RealServer("nginx"), keepAliveSeconds_(keepAliveSeconds) {
    std::error_code ec;
    // Gives nginx a folder to serve even if PutFile is never called. Skipped when there is no
    // temporary folder, which Start then reports.
    if (!Dir().empty())
        fs::create_directories(Root(), ec);
}

void NginxServer::PutFile(const std::string& relativePath, const std::string& bytes) const {
    // relativePath must not begin with a slash, or the path operator would drop Root(). Missing
    // folders on the way are made: "a/b.txt" makes "a" first.
    fs::path path = Root() / relativePath;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    WriteFile(path, bytes);
}

std::vector<std::string> NginxServer::Prepare(uint16_t port) {
    std::string dir = Dir().string();
    std::error_code ec;
    // nginx makes the last folder of each temporary path below but not its parents, so "temp" has
    // to exist before it starts.
    fs::create_directories(Dir() / "temp", ec);
    // One process in the foreground; every path inside the temporary folder.
    std::string config =
        "daemon off;\nmaster_process off;\nworker_processes 1;\n"
        "pid " +
        dir +
        "/nginx.pid;\n"
        "error_log " +
        dir +
        "/error.log info;\n"
        "events { worker_connections 64; }\n"
        "http {\n"
        "  access_log " +
        dir +
        "/access.log;\n"
        "  client_body_temp_path " +
        dir +
        "/temp/body;\n"
        "  proxy_temp_path " +
        dir +
        "/temp/proxy;\n"
        "  fastcgi_temp_path " +
        dir +
        "/temp/fastcgi;\n"
        "  uwsgi_temp_path " +
        dir +
        "/temp/uwsgi;\n"
        "  scgi_temp_path " +
        dir +
        "/temp/scgi;\n"
        "  types { image/jpeg jpg jpeg; image/png png; text/plain txt; }\n"
        "  default_type application/octet-stream;\n"
        "  keepalive_timeout " +
        std::to_string(keepAliveSeconds_) +
        ";\n"
        "  server {\n"
        "    listen 127.0.0.1:" +
        std::to_string(port) +
        ";\n"
        "    root " +
        Root().string() +
        ";\n"
        "  }\n"
        "}\n";
    fs::path path = Dir() / "nginx.conf";
    WriteFile(path, config);
    // -e: the early error log too goes into the folder, never to /var/log.
    return {"-p", dir + "/", "-c", path.string(), "-e", dir + "/error.log"};
}

}  // namespace testsupport
