// The server's side of the rate classes: the levels it announces in its rate
// reply, and the running average it keeps of each connection's SNACs, with
// what a real OSCAR server does to a client that sends faster than a class
// allows: a warning, then its SNACs dropped, then the connection closed.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "tests/peers/OscarScenario.h"
#include "tests/peers/OscarWire.h"

namespace peers::oscar {

// One rate class as the rate reply (1,7) carries it.
struct RateClassLevels {
    uint16_t id = 1;
    uint32_t window = 0;
    uint32_t clear = 0;
    uint32_t alert = 0;
    uint32_t limit = 0;
    uint32_t disconnect = 0;
    uint32_t current = 0;
    uint32_t max = 0;
};

// What the public ICQ servers announce: one class over every SNAC. A window
// of 80 SNACs brings a client that sends every few milliseconds from its
// starting level to the alert line within about forty SNACs.
inline constexpr RateClassLevels kPublicRateClass{1, 80, 2500, 2000, 1500, 800, 3433, 6000};
// A class so wide and so full that a client starting at its maximum stays
// above every line for about a thousand SNACs in a row.
inline constexpr RateClassLevels kLooseRateClass{1, 2000, 2500, 2000, 1500, 800, 6000, 6000};

// (1,7): the one class, governing (family, subtype) for every family given
// and subtypes 1 to 0x21.
Bytes RateReply(const RateClassLevels& levels, const std::vector<uint16_t>& families);
// (1,7) with two classes: `own` governs the SNACs given, `rest` every other
// of the families, as RateReply's one class does.
Bytes RateReply(const RateClassLevels& rest, const std::vector<uint16_t>& families,
                const RateClassLevels& own,
                const std::vector<std::pair<uint16_t, uint16_t>>& ownSnacs);

// The codes of the rate notice (1,0x0A).
enum class RateNotice : uint16_t { Changed = 1, Warning = 2, Limited = 3, Clear = 4 };
// The error code of a SNAC dropped for the rate: over the rate to the host.
constexpr uint16_t kErrorRateToHost = 0x0002;

class RateMeter {
public:
    using Clock = std::chrono::steady_clock;

    // What the server does with one SNAC.
    struct Verdict {
        std::optional<SnacOut> notice;  // (1,0x0A), sent before anything else
        bool dropped = false;           // the class is limited: not served
        bool disconnect = false;        // below the disconnect line
        uint16_t classId = 0;
        uint32_t level = 0;  // the average after this SNAC
    };

    // Meters from now on by the classes and groups of a rate reply's data;
    // false, and nothing metered, when they do not read.
    bool Load(const Bytes& rateReply, Clock::time_point now);
    bool Active() const { return !m_classes.empty(); }
    // Counts one SNAC that arrived at now.
    Verdict Count(uint16_t family, uint16_t subtype, Clock::time_point now);

private:
    enum class State { Clear, Alerted, Limited };
    struct Meter {
        RateClassLevels levels;
        double level = 0;
        Clock::time_point last;
        State state = State::Clear;
    };

    static SnacOut Notice(RateNotice code, const Meter& meter, uint32_t sinceLastMs);

    std::map<uint16_t, Meter> m_classes;
    std::map<uint32_t, uint16_t> m_classOf;  // family << 16 | subtype -> class id
};

}  // namespace peers::oscar
