/*
 * Writes the rate reply and holds a connection to it. Load parses the bytes of a reply into
 * classes and a map from SNAC to class; Count then moves the running average of the SNAC's class
 * and turns it into a verdict, with a notice when the class changes state. Until a Load succeeds,
 * Count returns an empty verdict.
 */
#include "tests/peers/OscarRateMeter.h"

#include <algorithm>

namespace peers::oscar {

namespace {

constexpr uint32_t Key(uint16_t family, uint16_t subtype) {
    return uint32_t(family) << 16 | subtype;
}

// Reads the 35 bytes in the order WriteLevels puts them. The last time and the state are read only
// to get past them, as a meter starts with its own.
bool ReadLevels(Reader& r, RateClassLevels& l) {
    uint32_t lastTime = 0;
    uint8_t state = 0;
    return r.U16(l.id) && r.U32(l.window) && r.U32(l.clear) && r.U32(l.alert) && r.U32(l.limit) &&
           r.U32(l.disconnect) && r.U32(l.current) && r.U32(l.max) && r.U32(lastTime) &&
           r.U8(state);
}

void WriteLevels(Writer& w, const RateClassLevels& l, uint32_t current, uint32_t sinceLastMs,
                 bool dropping) {
    w.U16(l.id).U32(l.window).U32(l.clear).U32(l.alert).U32(l.limit).U32(l.disconnect);
    w.U32(current).U32(l.max).U32(sinceLastMs).U8(dropping ? 1 : 0);
}

}  // namespace

Bytes RateReply(const RateClassLevels& levels, const std::vector<uint16_t>& families) {
    Writer w;
    w.U16(1);
    WriteLevels(w, levels, levels.current, 0, false);
    // The pairs are collected apart because their count precedes them; seven families give 7 * 33
    // = 231.
    Writer pairs;
    uint16_t count = 0;
    for (uint16_t f : families)
        for (uint16_t s = 1; s <= 0x21; ++s, ++count) pairs.U16(f).U16(s);
    w.U16(levels.id).U16(count).Raw(pairs.bytes());
    return w.bytes();
}

Bytes RateReply(const RateClassLevels& rest, const std::vector<uint16_t>& families,
                const RateClassLevels& own,
                const std::vector<std::pair<uint16_t, uint16_t>>& ownSnacs) {
    Writer w;
    w.U16(2);
    WriteLevels(w, rest, rest.current, 0, false);
    WriteLevels(w, own, own.current, 0, false);
    Writer restPairs;
    uint16_t restCount = 0;
    for (uint16_t f : families) {
        for (uint16_t s = 1; s <= 0x21; ++s) {
            // Each SNAC should stand in one group only, since Load lets a later group override an
            // earlier one. The two classes need different ids for the same reason.
            if (std::find(ownSnacs.begin(), ownSnacs.end(), std::make_pair(f, s)) ==
                ownSnacs.end()) {
                restPairs.U16(f).U16(s);
                ++restCount;
            }
        }
    }
    Writer ownPairs;
    for (const auto& [f, s] : ownSnacs) ownPairs.U16(f).U16(s);
    w.U16(rest.id).U16(restCount).Raw(restPairs.bytes());
    w.U16(own.id).U16(static_cast<uint16_t>(ownSnacs.size())).Raw(ownPairs.bytes());
    return w.bytes();
}

bool RateMeter::Load(const Bytes& rateReply, Clock::time_point now) {
    // The old classes go first and the new ones are built in locals, so a reply that fails to read
    // leaves nothing metered.
    m_classes.clear();
    m_classOf.clear();
    Reader r(rateReply);
    uint16_t count = 0;
    if (!r.U16(count))
        return false;
    std::map<uint16_t, Meter> classes;
    for (uint16_t i = 0; i < count; ++i) {
        Meter m;
        if (!ReadLevels(r, m.levels))
            return false;
        m.level = m.levels.current;
        m.last = now;
        classes[m.levels.id] = m;
    }
    std::map<uint32_t, uint16_t> classOf;
    while (!r.AtEnd()) {
        uint16_t id = 0, pairs = 0;
        if (!r.U16(id) || !r.U16(pairs))
            return false;
        for (uint16_t i = 0; i < pairs; ++i) {
            uint16_t family = 0, subtype = 0;
            if (!r.U16(family) || !r.U16(subtype))
                return false;
            // Pairs of a class that was not announced are skipped, so Count can rely on finding
            // the class of any mapped SNAC.
            if (classes.count(id))
                classOf[Key(family, subtype)] = id;
        }
    }
    m_classes = std::move(classes);
    m_classOf = std::move(classOf);
    return true;
}

RateMeter::Verdict RateMeter::Count(uint16_t family, uint16_t subtype, Clock::time_point now) {
    Verdict v;
    auto of = m_classOf.find(Key(family, subtype));
    if (of == m_classOf.end())
        return v;
    Meter& m = m_classes[of->second];
    // At least 1, because the average is divided by it.
    const double window = std::max<uint32_t>(m.levels.window, 1);
    const double sinceMs =
        std::max(0.0, std::chrono::duration<double, std::milli>(now - m.last).count());
    // With window 80, level 3433 and 10 ms since the last SNAC, this gives (79 * 3433 + 10) / 80,
    // about 3390. Quick SNACs pull the level down, pauses raise it, and max caps it.
    m.level = std::min<double>(m.levels.max, ((window - 1) * m.level + sinceMs) / window);
    m.last = now;
    v.classId = m.levels.id;
    v.level = static_cast<uint32_t>(m.level);
    const auto since = static_cast<uint32_t>(sinceMs);
    // Tested before the state, so falling below this line disconnects a limited client too.
    if (m.level < m.levels.disconnect) {
        v.disconnect = true;
        return v;
    }
    if (m.state == State::Limited) {
        // A limited client is served again only once its average climbed
        // back over the clear line.
        if (m.level < m.levels.clear) {
            // A dropped SNAC has already been counted above, so a client that keeps sending
            // quickly holds its own average down.
            v.dropped = true;
            return v;
        }
        m.state = State::Clear;
        v.notice = Notice(RateNotice::Clear, m, since);
        return v;
    }
    if (m.level < m.levels.limit) {
        // The state must change before Notice is called, which writes the dropping byte from it.
        m.state = State::Limited;
        v.notice = Notice(RateNotice::Limited, m, since);
        v.dropped = true;
        return v;
    }
    // Warns once: an alerted class stays so until it reaches the clear line. With alert 2000 and
    // clear 2500, a level wavering around 2000 brings no further notices.
    if (m.level < m.levels.alert && m.state == State::Clear) {
        m.state = State::Alerted;
        v.notice = Notice(RateNotice::Warning, m, since);
    } else if (m.level >= m.levels.clear && m.state == State::Alerted) {
        m.state = State::Clear;
        v.notice = Notice(RateNotice::Clear, m, since);
    }
    return v;
}

SnacOut RateMeter::Notice(RateNotice code, const Meter& meter, uint32_t sinceLastMs) {
    Writer w;
    w.U16(static_cast<uint16_t>(code));
    WriteLevels(w, meter.levels, static_cast<uint32_t>(meter.level), sinceLastMs,
                meter.state == State::Limited);
    return {0x0001, 0x000A, 0, 0, w.bytes()};
}

}  // namespace peers::oscar
