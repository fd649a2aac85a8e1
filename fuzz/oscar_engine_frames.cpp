// The engine's own frame reader on an arbitrary byte stream from the server:
// the input (after its first byte) arrives on the engine's socket, and the
// first byte picks the reading path. Even: the socket loop's read without
// blocking, SNAC after SNAC, as long as frames come. Odd: a reply wait for a
// SNAC that never comes, which queues every SNAC it reads meanwhile. Both
// end where the stream ends.
#include <cstddef>
#include <cstdint>

#include "fuzz/PairedEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    InstantClock clock;
    PairedEngine paired(clock);
    paired.Feed(data + 1, size - 1);
    paired.HangUp();
    ICQLib& engine = paired.engine;
    if (data[0] % 2 == 0) {
        // Each turn takes a whole frame, or ends the stream; the bound only
        // guards against a reader that stops taking bytes.
        for (std::size_t turn = 0; turn <= size; ++turn) {
            SNACData any;
            int result = engine.ReceiveSnac(any);
            if (result != OscarResult::Ok && result != OscarResult::TimedOut) {
                break;
            }
        }
        return 0;
    }
    SNACData never;
    never.family = 0xFFFF;
    never.subtype = 0xFFFF;
    never.requestId = 1;
    engine.WaitSnac(&never, kReplyTimeoutMs);
    return 0;
}
