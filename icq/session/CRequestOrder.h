#pragma once
// The order in which one connection wrote its requests. The server answers
// in the order it reads, so an answer shows that it read everything written
// before the request it answers, and that a request written before that one
// and still unanswered will get no answer. Request ids alone do not give
// that order: a move's requests go with fixed ids, above every id a
// connection reaches, and every move writes them again.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

class CRequestOrder {
public:
    // Requests remembered at most; the oldest are forgotten first.
    static constexpr std::size_t kKept = 1024;

    // What an answer with an id tells of the writes.
    struct Answer {
        // The place of the write it answers; 0 when no remembered write had
        // its id, or when it may answer more than one of them.
        std::uint64_t written = 0;
        // Two writes or more of its id still wait for an answer, none of
        // them passed over: it may be any one's, so it is nobody's.
        bool ambiguous = false;
    };

    // A request written with this id: its place in the order of writing,
    // counted from 1 and never given twice.
    std::uint64_t Written(std::uint32_t requestId);
    // The write at order is a list item of this contact (its uin).
    void About(std::uint64_t order, std::string contact);
    // An answer with this id: the write of that id still unanswered that no
    // answer to a later write has passed over, when there is one such write;
    // ambiguous when there are more (fixed ids written again while an older
    // write of them is open); else the latest of that id (a request may have
    // several answers). An ambiguous answer, with whether it refused, is
    // kept until a later one shows whose it was (TakeSettled).
    Answer Answered(std::uint32_t requestId, bool refused = false);
    // An ambiguous answer now known to be the write's at written.
    struct Settled {
        std::uint64_t written = 0;
        bool refused = false;
    };
    // The ambiguous answers that later answers have shown the writes of,
    // oldest first, each once: an answer to a write shows that every
    // answer before it was to a write before it, and of a fixed id only one
    // open write may be that.
    std::vector<Settled> TakeSettled();
    // The server took the write at order: its answer refused nothing.
    void Taken(std::uint64_t order);
    // Whether the server took a write of contact written after order.
    bool TakenAfter(std::uint64_t order, const std::string& contact) const;
    // Nothing waits for the answer to the write at order any more (the
    // operation that wrote it has ended): an answer that comes for it is
    // none of a later write's with the same id.
    void Abandon(std::uint64_t order);
    bool Abandoned(std::uint64_t order) const;
    // The place of the latest write of this id, 0 when none is remembered.
    std::uint64_t LatestOf(std::uint32_t requestId) const;
    // A new connection: nothing written on the last one is answered on it.
    void Clear();

private:
    struct Write {
        std::uint64_t order = 0;
        std::uint32_t requestId = 0;
        bool answered = false;
        bool abandoned = false;
        std::string contact;
    };
    // An answer that more than one open write of its id may own: they were
    // written at from or later.
    struct Ambiguous {
        std::uint32_t requestId = 0;
        std::uint64_t from = 0;
        bool refused = false;
    };
    // The index of the write at order; the count of writes when none is.
    std::size_t IndexOf(std::uint64_t order) const;
    // The answer to the write at order came: ambiguous answers before it
    // with one open write of their id before it were that write's.
    void SettleAmbiguous(std::uint64_t order);
    std::deque<Write> m_writes;
    std::uint64_t m_last = 0;
    // Writes before this place that have no answer will get none: the
    // server answered one written at or after it.
    std::uint64_t m_passed = 0;
    // Of each contact, the latest write the server took.
    std::map<std::string, std::uint64_t> m_lastTaken;
    // Oldest first, at most kKept.
    std::deque<Ambiguous> m_ambiguous;
    std::vector<Settled> m_settled;
};
