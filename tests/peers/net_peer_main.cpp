// Runs one of the network test peers on its own, for trying a client by hand:
//   net_peer_main --kind socks5 --port 1080 --target-port 7 --user u --password p
// Kinds: echo, silent, socks4, socks5, http-proxy, http. Ends on SIGINT or SIGTERM.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "tests/peers/FakeHttpServer.h"
#include "tests/peers/FakeProxy.h"
#include "tests/peers/LoopbackServer.h"

namespace {

int Usage() {
    std::fprintf(
        stderr,
        "usage: net_peer_main --kind echo|silent|socks4|socks5|http-proxy|http [--port N]\n"
        "  proxies: [--target-port N] [--scenario "
        "accept|refuse|silence|silence-at-connect|close|short]\n"
        "           [--user U --password P] [--bound-type 1|3|4] [--early TEXT]\n"
        "  http:    [--mode respond|never-close|silence|trickle|close] [--status N] [--reason R] "
        "[--body TEXT]\n"
        "           [--content-length N]\n");
    return 2;
}

// Builds a proxy from the options, or returns null for an unknown scenario, which main answers
// with the usage text. The map is not const because [] adds an empty entry for an option that was
// not given; user, password and early data are then empty.
std::unique_ptr<peers::LoopbackServer> MakeProxy(peers::ProxyProtocol protocol,
                                                 std::map<std::string, std::string>& a) {
    static const std::map<std::string, peers::ProxyBehaviour> scenarios = {
        {"accept", peers::ProxyBehaviour::Accept},
        {"refuse", peers::ProxyBehaviour::Refuse},
        {"silence", peers::ProxyBehaviour::Silence},
        {"silence-at-connect", peers::ProxyBehaviour::SilenceAtConnect},
        {"close", peers::ProxyBehaviour::Close},
        {"short", peers::ProxyBehaviour::ShortReply}};
    peers::FakeProxyOptions o;
    o.protocol = protocol;
    // The count test is needed because [] would give an empty string for a missing option, and
    // that is not a key of the table.
    auto it = scenarios.find(a.count("scenario") ? a["scenario"] : "accept");
    if (it == scenarios.end())
        return nullptr;
    o.behaviour = it->second;
    // Without the option atoi gets an empty string and returns 0.
    o.targetPort = static_cast<uint16_t>(std::atoi(a["target-port"].c_str()));
    o.user = a["user"];
    o.password = a["password"];
    o.earlyData = a["early"];
    // Assigned only when given, so that the default of FakeProxyOptions stays in force otherwise.
    if (a.count("bound-type"))
        o.socks5BoundType = static_cast<uint8_t>(std::atoi(a["bound-type"].c_str()));
    return std::make_unique<peers::FakeProxy>(o);
}

// Follows the same pattern as MakeProxy: null for an unknown mode, and the defaults of HttpReply
// for status, reason and content length unless an option replaces them.
std::unique_ptr<peers::LoopbackServer> MakeHttp(std::map<std::string, std::string>& a) {
    static const std::map<std::string, peers::HttpMode> modes = {
        {"respond", peers::HttpMode::Respond},
        {"never-close", peers::HttpMode::NeverClose},
        {"silence", peers::HttpMode::Silence},
        {"trickle", peers::HttpMode::Trickle},
        {"close", peers::HttpMode::CloseAtOnce}};
    peers::HttpReply r;
    auto it = modes.find(a.count("mode") ? a["mode"] : "respond");
    if (it == modes.end())
        return nullptr;
    r.mode = it->second;
    if (a.count("status"))
        r.status = std::atoi(a["status"].c_str());
    if (a.count("reason"))
        r.reason = a["reason"];
    // Has to come after the status is set. With "--status 404" alone the reason becomes
    // "Scripted", so the default reason is not paired with another status; with 200 the default
    // stays.
    if (!a.count("reason") && r.status != 200)
        r.reason = "Scripted";
    r.body = a["body"];
    // Taken as given and not compared with the body, so a test can announce a length that differs
    // from what is sent.
    if (a.count("content-length"))
        r.contentLength = std::atol(a["content-length"].c_str());
    return std::make_unique<peers::FakeHttpServer>(r);
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> args;
    // Reads name and value in pairs, stopping before a last name without a value. A repeated
    // option keeps its last value, and an unknown one is stored but has no effect.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strncmp(argv[i], "--", 2) != 0)
            return Usage();
        args[argv[i] + 2] = argv[i + 1];
    }
    // argc includes the program's name, so complete pairs make it odd. "--port" alone gives 2,
    // which means that one argument is left over.
    if (argc % 2 == 0)
        return Usage();
    const std::string kind = args["kind"];
    std::unique_ptr<peers::LoopbackServer> server;
    if (kind == "echo")
        server = std::make_unique<peers::EchoServer>();
    if (kind == "silent")
        server = std::make_unique<peers::SilentServer>();
    if (kind == "socks4")
        server = MakeProxy(peers::ProxyProtocol::Socks4, args);
    if (kind == "socks5")
        server = MakeProxy(peers::ProxyProtocol::Socks5, args);
    if (kind == "http-proxy")
        server = MakeProxy(peers::ProxyProtocol::HttpConnect, args);
    if (kind == "http")
        server = MakeHttp(args);
    // Reached with null for a missing or unknown kind as well as for a bad scenario or mode, so
    // one test covers them all.
    if (!server)
        return Usage();

    // Blocked before any thread starts, so that only sigwait below takes them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // Threads inherit this mask from the thread that creates them. A signal that arrives while the
    // server is starting stays pending and is picked up by sigwait, so it is not lost.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    if (!server->Start(static_cast<uint16_t>(std::atoi(args["port"].c_str())))) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%s\n", args["port"].c_str());
        return 1;
    }
    std::printf("listening on 127.0.0.1:%u\n", server->Port());
    std::fflush(stdout);
    int signal = 0;
    // The main thread sleeps here while the server works; since the signal is taken as a return
    // value and not by a handler, Stop can be called in ordinary code.
    sigwait(&stop, &signal);
    server->Stop();
    return 0;
}
