// Runs the fake OSCAR servers on their own, for trying a client by hand and
// for the local network of `make run`:
//   fake_oscar_server [--login-port N] [--service-port M] [--icon-port K]
//                     [--scenario demo|empty|refuse-unknown-uin|refuse-bad-password|
//                                 refuse-rate-limit|refuse-suspended]
// Prints every SNAC the clients send and every connection the server ends.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "tests/peers/FakeOscarServer.h"

namespace {

namespace oscar = peers::oscar;

// A signal handler may do very little, so it only sets this flag; the loop in main sees it on its
// next round and does the actual stopping.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) {
    g_stop = 1;
}

// The whole text must be a number: "80x" stops at the x and is refused. The range is checked on
// the long, before narrowing, since 65536 would otherwise turn into 0. The port is written only on
// success.
bool ParsePort(const char* text, uint16_t& port) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!end || *end || v < 0 || v > 65535)
        return false;
    port = static_cast<uint16_t>(v);
    return true;
}

// Returns the exit code so that callers can write "return Usage()"; 2 means bad arguments, while
// main uses 1 when the server cannot start.
int Usage() {
    std::fprintf(stderr,
                 "usage: fake_oscar_server [--login-port N] [--service-port M] [--icon-port K] "
                 "[--scenario demo|empty|refuse-unknown-uin|refuse-bad-password|"
                 "refuse-rate-limit|refuse-suspended]\n");
    return 2;
}

// Prints only what is new since the last call. The caller keeps both markers between calls: snacs
// is the index of the first SNAC not yet shown, which relies on the list only growing, and ended
// holds the ids of connections already reported.
void ShowNews(const oscar::FakeOscarServer& server, size_t& snacs, std::set<uint64_t>& ended) {
    auto all = server.Snacs();
    for (; snacs < all.size(); ++snacs) {
        const auto& s = all[snacs];
        std::printf("conn %llu %s seq %u SNAC (0x%02X,0x%02X) flags 0x%X id %u, %zu bytes\n",
                    static_cast<unsigned long long>(s.connection), oscar::ServerName(s.server),
                    s.sequence, s.family, s.subtype, s.flags, s.requestId, s.data.size());
    }
    for (const auto& c : server.Connections()) {
        // Connections can end in any order, so an index would not do here. The insert succeeds
        // only the first time an id is seen, which gives one line per ended connection.
        if (!c.closed || !ended.insert(c.id).second)
            continue;
        std::printf("conn %llu %s uin %s ended: %s\n", static_cast<unsigned long long>(c.id),
                    oscar::ServerName(c.role), c.uin.c_str(), c.closeReason.c_str());
    }
    // Output to a pipe or file is buffered in blocks; without the flush it would show up late.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    oscar::FakeOscarServer::Ports ports;
    std::string scenario = "demo";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Every option takes a value, so a name in last place is an error whatever it is.
        if (i + 1 >= argc)
            return Usage();
        const char* value = argv[++i];
        bool ok = true;
        if (a == "--login-port")
            ok = ParsePort(value, ports.login);
        else if (a == "--service-port")
            ok = ParsePort(value, ports.service);
        else if (a == "--icon-port")
            ok = ParsePort(value, ports.icon);
        else if (a == "--scenario")
            scenario = value;
        else
            ok = false;
        if (!ok)
            return Usage();
    }
    bool known = false;
    oscar::FakeOscarServer server(oscar::MakeScenario(scenario, &known));
    // Tested before Start, so a misspelt scenario ends the program without opening a port.
    if (!known) {
        std::fprintf(stderr, "unknown scenario %s\n", scenario.c_str());
        return Usage();
    }
    if (!server.Start(ports)) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u / %u / %u\n", ports.login,
                     ports.service, ports.icon);
        return 1;
    }
    // Set only once the servers run; until then Ctrl+C ends the process in the default way.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::printf("login 127.0.0.1:%u, service 127.0.0.1:%u, icon 127.0.0.1:%u, scenario %s\n",
                server.LoginPort(), server.ServicePort(), server.IconPort(), scenario.c_str());
    std::fflush(stdout);
    size_t snacs = 0;
    std::set<uint64_t> ended;
    // The demo's contacts come and go: one of them changes presence now and then.
    int tick = 0;
    while (!g_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ShowNews(server, snacs, ended);
        // The counter moves only in the demo scenario, because && skips the increment otherwise.
        // 150 rounds of 100 ms are about 15 seconds: at tick 150 the remainder by 300 is not zero
        // and the contact goes offline, at 300 it is zero and the contact comes back.
        if (scenario == "demo" && ++tick % 150 == 0)
            server.PushToClient(tick % 300 ? oscar::UserOffline("100003")
                                           : oscar::UserOnline("100003", 0x0010));
    }
    server.Stop();
    return 0;
}
