#pragma once
// SNACs that arrived while the engine waited for something else, kept in
// arrival order until a later wait or the dispatcher takes them. Bounded far
// above what a full sign-on of a large list leaves behind: a server that
// floods past it gets its connection dropped rather than our memory. Chat
// (texts, typing notices, authorisation requests) is counted apart, since
// its owner hands it on and bounds it with what it holds for the screens.
#include <cstddef>
#include <deque>

#include "icq/oscar/SNACData.h"

// The pattern's family, subtype and request id equal the SNAC's, a 0 field
// of the pattern matching anything.
bool SnacMatches(const SNACData& snac, const SNACData& pattern);
// A text (4,7), a typing notice (4,0x14) or an authorisation request
// (0x13,0x19): what reaches the user's chats.
bool IsChatSnac(const SNACData& snac);

class SnacQueue {
public:
    static constexpr std::size_t kMaxSnacs = 10000;
    static constexpr std::size_t kMaxBytes = 8u * 1024 * 1024;

    // Appends a copy; false, with the queue unchanged, when it is full.
    bool Add(const SNACData& snac);
    // The oldest SNAC whose family, subtype and request id equal the
    // pattern's (a 0 field matches anything) moves into the pattern: 1; else 0.
    int TakeMatching(SNACData& pattern);
    // The oldest SNAC for which answers(snac) holds moves into out: 1; else 0.
    template <typename Answers>
    int TakeFirst(Answers answers, SNACData& out) {
        for (auto it = m_snacs.begin(); it != m_snacs.end(); ++it) {
            if (answers(*it)) {
                Take(it, out);
                return 1;
            }
        }
        return 0;
    }
    std::size_t GetCount() const { return m_snacs.size(); }
    std::size_t GetBytes() const { return m_bytes; }
    // Of those, the chat SNACs and their data bytes.
    std::size_t ChatCount() const { return m_chatCount; }
    std::size_t ChatBytes() const { return m_chatBytes; }
    void Clear();

private:
    void Take(std::deque<SNACData>::iterator it, SNACData& out);

    std::deque<SNACData> m_snacs;
    std::size_t m_bytes = 0;
    std::size_t m_chatCount = 0;
    std::size_t m_chatBytes = 0;
};
