// Runs the fake OVTP server on its own, for trying a client by hand:
//   fake_ovtp_server_main --port N --redirect-port M --scenario
//   accept-all|reject|contact-list|logout
// Prints every packet the client sends and every layout violation.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "tests/peers/FakeOvtpServer.h"

namespace {

// Written by the handler and polled by main, so a signal takes effect after at most about one
// sleep of 100 ms plus the printing of that round.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) {
    g_stop = 1;
}

// Accepts 0 to 65535 with nothing after the digits. A number too large for long is clamped by
// strtol and so fails the range test as well; on failure the caller's port keeps its value.
bool ParsePort(const char* text, uint16_t& port) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!end || *end || v < 0 || v > 65535)
        return false;
    port = static_cast<uint16_t>(v);
    return true;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: fake_ovtp_server_main [--port N] [--redirect-port M] [--scenario "
                 "accept-all|reject|contact-list|logout]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    uint16_t port = 0, redirectPort = 0;
    std::string scenario = "accept-all";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // This test comes before the name is looked at, so the ++i in the branches below can rely
        // on a value being there.
        if (i + 1 >= argc)
            return Usage();
        if (a == "--port") {
            if (!ParsePort(argv[++i], port))
                return Usage();
        } else if (a == "--redirect-port") {
            if (!ParsePort(argv[++i], redirectPort))
                return Usage();
        } else if (a == "--scenario") {
            scenario = argv[++i];
        } else {
            return Usage();
        }
    }
    bool known = false;
    peers::ovtp::FakeOvtpServer server(peers::ovtp::MakeScenario(scenario, &known));
    // The server object exists already but has not been started, so leaving here needs no Stop.
    if (!known) {
        std::fprintf(stderr, "unknown scenario %s\n", scenario.c_str());
        return Usage();
    }
    if (!server.Start(port, redirectPort)) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u / %u\n", port, redirectPort);
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // The ports are asked of the running server instead of being repeated from the options, which
    // are 0 when not given.
    std::printf("chat server 127.0.0.1:%u, redirect server 127.0.0.1:%u, scenario %s\n",
                server.chatPort(), server.redirectPort(), scenario.c_str());
    std::fflush(stdout);
    // Indexes of the first packet and the first violation not yet printed. They live outside the
    // loop, so each round continues where the last one ended.
    size_t shownPackets = 0, shownViolations = 0;
    while (!g_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // The list is fetched once per round and walked from the index onwards; packets that
        // arrive during the printing wait for the next round.
        auto packets = server.Packets();
        for (; shownPackets < packets.size(); ++shownPackets) {
            const auto& p = packets[shownPackets];
            std::printf("conn %llu seq %u code 0x%04X body %zu bytes\n",
                        static_cast<unsigned long long>(p.connection), p.header.sequence,
                        p.header.code, p.body.size());
        }
        // Fetched after the packets and not at the same moment, so the order of lines within a
        // round does not prove which came first.
        auto violations = server.Violations();
        for (; shownViolations < violations.size(); ++shownViolations)
            std::printf("VIOLATION: %s\n", violations[shownViolations].c_str());
        // One flush per round is enough to make the lines appear promptly when the output is
        // piped.
        std::fflush(stdout);
    }
    server.Stop();
    return 0;
}
