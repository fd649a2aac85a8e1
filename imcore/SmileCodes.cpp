/*
 * Builds the smile tables once, on first use, and translates between smile ids and the tags in
 * message texts. FormatSmileTag writes a tag around the code found in the table. COvtpSmileParser
 * goes the other way: m_cursor moves forward through its own copy of the text, and each call hands
 * out either the plain text up to the next tag or the tag itself, whose id ParseSmileNumber reads.
 * The caller must look at the returned string first, since smile.id has meaning only when that is
 * empty.
 */
#include "imcore/SmileCodes.h"

#include <limits>

namespace {

constexpr std::u16string_view kTagStart = u"<SMILE>id=";
constexpr std::u16string_view kTagEnd = u"'</SMILE>";

std::vector<SmileCodeEntry> MakeCodeTable() {
    std::vector<SmileCodeEntry> rows;
    // Ids 400 to 416 get a row with the bare code "::" and no name, so a lookup finds them as
    // well.
    for (int32_t id = kFirstSmileId; id <= 416; ++id) {
        rows.emplace_back(id, u"::", u"");
    }
    const struct {
        int32_t id;
        const char16_t* name;
    } named[] = {
        {417, u"Слушаю музыку"},  {418, u"Не-а"},    {419, u"Извини"},
        {420, u"Лопну от смеха"}, {421, u"Мечтаю"},  {422, u"В печали"},
        {423, u"Надо подумать"},  {424, u"Ой, ё"},   {425, u"Кричу"},
        {426, u"Улыбаюсь"},       {427, u"Не знаю"}, {428, u"В изнеможении"},
        {429, u"Подмигиваю"},     {430, u"Уррра!"},  {431, u"Бойан"},
        {432, u"Ктулху"},
    };
    for (const auto& n : named) {
        rows.emplace_back(n.id, u":" + std::u16string(n.name) + u":", n.name);
    }
    return rows;
}

std::vector<SmileImageEntry> MakeImageTable() {
    const char16_t* files[] = {
        u"angel.png",     u"bad.png",      u"biggrin.png",   u"blum.png",
        u"blush.png",     u"cray.png",     u"crazy.png",     u"dance.png",
        u"diablo.png",    u"dirol.png",    u"drinks.png",    u"fool.png",
        u"give_rose.png", u"good.png",     u"kiss_mini.png", u"man_in_love.png",
        u"mocking.png",   u"music.png",    u"nea.png",       u"pardon.png",
        u"rofl.png",      u"rolleyes.png", u"sad.png",       u"scratch_one-s_head.png",
        u"shok.png",      u"shout.png",    u"smile.png",     u"unknw.png",
        u"wacko2.png",    u"wink.png",     u"yahoo.png",     u"boian.png",
        u"kut.png",
    };
    std::vector<SmileImageEntry> rows;
    // A file's place in the list decides its id: the first is 400, smile.png is 426 and the last
    // is 432. Inserting or removing a name shifts the ids of all that follow.
    int32_t id = kFirstSmileId;
    for (const char16_t* file : files) {
        rows.push_back({id++, file});
    }
    return rows;
}

const SmileCodeEntry* FindSmile(int32_t id) {
    // The returned pointer stays valid after the call because the rows live in a static table that
    // is not changed once built.
    for (const SmileCodeEntry& row : GetSmileCodeTable()) {
        if (row.id == id) {
            return &row;
        }
    }
    return nullptr;
}

bool IsWideSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

}  // namespace

std::span<const SmileCodeEntry> GetSmileCodeTable() {
    static const std::vector<SmileCodeEntry> table = MakeCodeTable();
    return table;
}

std::span<const SmileImageEntry> GetSmileImageTable() {
    static const std::vector<SmileImageEntry> table = MakeImageTable();
    return table;
}

SmileCodeEntry GetSmileCodeEntry(int id) {
    const SmileCodeEntry* row = FindSmile(id);
    return row != nullptr ? *row : SmileCodeEntry();
}

std::vector<int32_t> GetSmileIdList() {
    std::vector<int32_t> ids;
    for (const SmileCodeEntry& row : GetSmileCodeTable()) {
        ids.push_back(row.id);
    }
    return ids;
}

std::u16string FormatSmileTag(int id) {
    std::u16string tag(kTagStart);
    const std::string digits = std::to_string(id);
    tag.append(digits.begin(), digits.end());
    tag += u" alt='";
    tag += GetSmileCodeEntry(id).code;
    tag += kTagEnd;
    return tag;
}

int32_t ParseSmileNumber(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && IsWideSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Accumulate in 64 bits and clamp as the 32-bit conversion does.
    const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                   : std::numeric_limits<int32_t>::max();
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        // The limit is 2147483647, or 2147483648 after a minus so that the lowest 32-bit value can
        // be reached. Clamping after each digit keeps the next multiplication by ten far inside 64
        // bits, however long the number is.
        if (value > limit) {
            value = limit;
        }
    }
    return static_cast<int32_t>(negative ? -value : value);
}

COvtpSmileParser::COvtpSmileParser(std::u16string text) : m_text(std::move(text)) {}

size_t COvtpSmileParser::FindTagEnd(size_t from) {
    // A search that failed from an earlier position has already covered this one, so it need not
    // run again.
    if (from >= m_noTagEndFrom) {
        return std::u16string::npos;
    }
    const size_t end = m_text.find(kTagEnd, from);
    if (end == std::u16string::npos) {
        m_noTagEndFrom = from;
    }
    return end;
}

std::u16string COvtpSmileParser::GetNextToken(SmileCodeEntry& smile) {
    // For "Hi " and one closed tag with id 426, the first call returns "Hi ", the second an empty
    // string with smile.id 426, and the third an empty string with smile.id 0.
    const size_t tag = m_text.find(kTagStart, m_cursor);
    if (tag == std::u16string::npos) {
        if (m_cursor >= m_text.size()) {
            smile.id = 0;
            return std::u16string();
        }
        std::u16string rest = m_text.substr(m_cursor);
        m_cursor = m_text.size();
        return rest;
    }
    if (tag > m_cursor) {
        std::u16string before = m_text.substr(m_cursor, tag - m_cursor);
        // The cursor stops on the tag itself, so the next call finds it there and goes on to read
        // it.
        m_cursor = tag;
        return before;
    }
    std::u16string_view number = std::u16string_view(m_text).substr(tag + kTagStart.size());
    int32_t id = ParseSmileNumber(number);
    // A missing number and a plain 0 both read as 0 and become 426, which also keeps the 0 that
    // marks the end of the text from appearing for a tag. A number without a row, such as 999,
    // stays as read.
    smile.id = id != 0 ? id : kDefaultSmileId;
    if (const SmileCodeEntry* row = FindSmile(smile.id)) {
        smile.code = row->code;
        smile.name = row->name;
        smile.tagText = row->tagText;
    }
    // Unclosed, the tag is its start alone and the rest comes back as text.
    const size_t end = FindTagEnd(tag);
    // An unclosed "<SMILE>id=426 hi" moves the cursor past the ten units of the tag start, and the
    // next call returns "426 hi".
    m_cursor = end != std::u16string::npos ? end + kTagEnd.size() : tag + kTagStart.size();
    smile.tagText = m_text.substr(tag, m_cursor - tag);
    return std::u16string();
}
