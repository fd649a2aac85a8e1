#pragma once
// How much of a session's messages one turn of the main window takes: at
// most about 64,000 characters, and no more than what handing them on (to
// their chats, their rows, the badge) fits in a frame's time at the cost
// the last turns measured. A flood then comes in turns short enough that a
// slide's step, a tap and a repaint come every few tens of milliseconds,
// also where a text costs much (a slow machine, a sanitizer build).
//
// The frame's time grows to what the loop spent on everything else since
// the last turn of texts (the turn's picture and durable step, the rows
// its texts changed, a screen the user opened), so that the texts always
// get at least half of the loop: where that rest is long, shorter turns
// would cost it again for fewer texts, and the screens would fall behind
// the flood without answering the user any sooner.
#include <array>
#include <chrono>
#include <cstddef>

class CTextPerTurn {
public:
    // Characters, a text without any (a typing notice) counting as kLeast.
    static constexpr std::size_t kMost = 64 * 1024;
    static constexpr std::size_t kLeast = 64;
    static constexpr std::chrono::microseconds kFrame{20000};

    // What the next turn may take, the loop having spent sinceLast on
    // everything else since the last turn's texts; a turn takes at least
    // one message.
    std::size_t Allowed(std::chrono::microseconds sinceLast) const;
    // A turn took text characters and spent this handing them on.
    void Note(std::size_t text, std::chrono::microseconds spent);

private:
    // The cost a character of the last few turns, the least of them taken:
    // one turn that costs more (a chat built for its first text, a page
    // laid out) does not shrink the turns after it, a lasting cost does
    // after a few turns. 0: not measured.
    std::array<double, 4> m_costPerChar{};
    std::size_t m_next = 0;
};
