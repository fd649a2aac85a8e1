#include "imcore/CContact.h"

#include <algorithm>
#include <iterator>

namespace {

struct CharRange {
    char16_t first;
    char16_t last;
};

// Letters of the scripts a display name is written in. The table is our own
// so that cleaning a name gives the same result whatever locale the process
// runs under.
constexpr CharRange kLetterRanges[] = {
    {u'A', u'Z'},     {u'a', u'z'},     {0x00AA, 0x00AA}, {0x00B5, 0x00B5}, {0x00BA, 0x00BA},
    {0x00C0, 0x00D6}, {0x00D8, 0x00F6}, {0x00F8, 0x02AF}, {0x0386, 0x0386}, {0x0388, 0x03FF},
    {0x0400, 0x0481}, {0x048A, 0x052F}, {0x0531, 0x0556}, {0x0561, 0x0587}, {0x05D0, 0x05EA},
    {0x0620, 0x064A}, {0x0E01, 0x0E30}, {0x10A0, 0x10FF}, {0x1E00, 0x1FBC}, {0x3041, 0x3096},
    {0x30A1, 0x30FA}, {0x4E00, 0x9FFF}, {0xAC00, 0xD7A3}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A},
};

// Decimal digits: ASCII, Arabic-Indic, extended Arabic-Indic, Devanagari, full width.
constexpr CharRange kDigitRanges[] = {
    {u'0', u'9'}, {0x0660, 0x0669}, {0x06F0, 0x06F9}, {0x0966, 0x096F}, {0xFF10, 0xFF19},
};

template <size_t N>
bool InRanges(char16_t c, const CharRange (&ranges)[N]) {
    return std::any_of(std::begin(ranges), std::end(ranges),
                       [c](const CharRange& r) { return c >= r.first && c <= r.last; });
}

bool IsKeptNicknameChar(char16_t c) {
    static constexpr std::u16string_view kPunctuation = u".*@!_- ()+?";
    if ((c >= 0x0410 && c <= 0x044F) || c == 0x0401 || c == 0x0451 || c == 0x2116) {
        return true;
    }
    if (kPunctuation.find(c) != std::u16string_view::npos) {
        return true;
    }
    return InRanges(c, kLetterRanges) || InRanges(c, kDigitRanges);
}

std::u16string TrimBlanks(const std::u16string& text) {
    const size_t first = text.find_first_not_of(u' ');
    if (first == std::u16string::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(u' ');
    return text.substr(first, last - first + 1);
}

}  // namespace

CContact::~CContact() {
    ZENTO_CAutoCriticalSection guard(&lock);
    // The event's destructor takes it off the waiter that made it.
    delete event;
    event = nullptr;
}

void CContact::ClearPending() {
    ZENTO_CAutoCriticalSection guard(&lock);
    unread.clear();
    Signal();
}

void CContact::Signal() {
    if (event != nullptr) {
        event->Set();
    }
}

void CContact::SanitizeNickname() {
    ZENTO_CAutoCriticalSection guard(&lock);
    std::u16string kept;
    kept.reserve(nickname.size());
    std::copy_if(nickname.begin(), nickname.end(), std::back_inserter(kept), IsKeptNicknameChar);
    kept = TrimBlanks(kept);
    nickname = kept.empty() ? uid : kept;
}

CContactGroup::~CContactGroup() {
    ZENTO_CAutoCriticalSection guard(&lock);
    members.clear();
}

void CContactGroup::AddContact(CContact* contact) {
    if (contact == nullptr) {
        return;
    }
    ZENTO_CAutoCriticalSection groupGuard(&lock);
    ZENTO_CAutoCriticalSection contactGuard(&contact->lock);
    members[contact->uid] = contact;
}

void CContactGroup::RemoveContact(CContact* contact) {
    if (contact == nullptr) {
        return;
    }
    ZENTO_CAutoCriticalSection groupGuard(&lock);
    ZENTO_CAutoCriticalSection contactGuard(&contact->lock);
    members.erase(contact->uid);
}

int CContactGroup::CountOnline() {
    ZENTO_CAutoCriticalSection groupGuard(&lock);
    int online = 0;
    for (auto& [uid, member] : members) {
        ZENTO_CAutoCriticalSection memberGuard(&member->lock);
        if (member->statusId != ImStatusOffline) {
            ++online;
        }
    }
    return online;
}
