/*
 * Derives the next turn's limit from measured costs: Note keeps microseconds per character in a
 * ring of four, and Allowed divides the time at hand by the least nonzero one.
 */
#include "app/CTextPerTurn.h"

#include <algorithm>

std::size_t CTextPerTurn::Allowed(std::chrono::microseconds sinceLast) const {
    double least = 0;
    for (const double cost : m_costPerChar) {
        least = cost > 0 && (least <= 0 || cost < least) ? cost : least;
    }
    if (least <= 0) {
        return kMost;
    }
    // At 2 microseconds a character, 20,000 allow 10,000 characters; at 0.1 the result, 200,000,
    // is cut to 65,536.
    const auto time = std::max(kFrame, sinceLast);
    const double fits = static_cast<double>(time.count()) / least;
    return static_cast<std::size_t>(
        std::clamp(fits, static_cast<double>(kLeast), static_cast<double>(kMost)));
}

void CTextPerTurn::Note(std::size_t text, std::chrono::microseconds spent) {
    if (text == 0) {
        return;
    }
    // A microsecond at least: a turn too quick for the clock costs little,
    // not nothing.
    const double micros = static_cast<double>(std::max<long long>(spent.count(), 1));
    m_costPerChar[m_next] = micros / static_cast<double>(text);
    m_next = (m_next + 1) % m_costPerChar.size();
}
