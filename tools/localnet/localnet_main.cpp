// velotak-localnet: the demo network that `make run` starts beside the
// program. Listens on 127.0.0.1 only; the first line on stdout names the
// ports, for the script that starts it:
//   velotak-localnet redirect-port=<N> chat-port=<M> icq-login-port=<K>
// then one line per event unless --quiet. Runs until SIGINT or SIGTERM.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/localnet/DemoNetwork.h"

namespace {

constexpr char kUsage[] =
    "usage: velotak-localnet [--redirect-port N] [--chat-port N] [--seed N] [--quiet]\n"
    "                        [--presence-ms N] [--typing-ms N] [--reply-ms N]\n"
    "ports 0 (the default) let the system choose; a timer of 0 ms is off\n";

bool ParseNumber(const char* text, unsigned long max, unsigned long& out) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (end == text || *end || v > max || text[0] == '-')
        return false;
    out = v;
    return true;
}

// Fills options from the arguments; false on anything it does not know.
bool ParseArguments(int argc, char** argv, localnet::DemoOptions& options, bool& quiet) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quiet") {
            quiet = true;
            continue;
        }
        unsigned long v = 0;
        if (i + 1 >= argc || !ParseNumber(argv[i + 1], a.ends_with("port") ? 65535 : 86400000, v))
            return false;
        ++i;
        if (a == "--redirect-port")
            options.redirectPort = static_cast<uint16_t>(v);
        else if (a == "--chat-port")
            options.chatPort = static_cast<uint16_t>(v);
        else if (a == "--seed")
            options.seed = static_cast<uint32_t>(v);
        else if (a == "--presence-ms")
            options.presenceEvery = localnet::Millis(v);
        else if (a == "--typing-ms")
            options.typingEvery = localnet::Millis(v);
        else if (a == "--reply-ms")
            options.replyDelay = localnet::Millis(v);
        else
            return false;
    }
    return true;
}

void PrintLine(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    localnet::DemoOptions options;
    bool quiet = false;
    if (!ParseArguments(argc, argv, options, quiet)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Blocked before any thread starts, so that every thread inherits the
    // mask and the signals wait for sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    localnet::DemoNetwork network(options, quiet ? localnet::DemoNetwork::Log{} : PrintLine);
    if (!network.Start()) {
        std::fprintf(stderr,
                     "velotak-localnet: cannot listen on 127.0.0.1:%u and %u, or on the ICQ "
                     "ports\n",
                     options.redirectPort, options.chatPort);
        return 1;
    }
    PrintLine("velotak-localnet redirect-port=" + std::to_string(network.redirectPort()) +
              " chat-port=" + std::to_string(network.chatPort()) +
              " icq-login-port=" + std::to_string(network.icqLoginPort()));
    int signal = 0;
    sigwait(&stopSignals, &signal);
    network.Stop();
    return 0;
}
