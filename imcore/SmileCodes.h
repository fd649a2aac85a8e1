#pragma once
// Smiles inside OVTP message texts, as tags:
//   <SMILE>id=426 alt=':Улыбаюсь:'</SMILE>
// The code table gives each smile id (400..432) its text code and name; the
// image table its file in the skin's smiles folder. Both are read-only and
// may be read from any thread. They sit below the protocols because the
// toolkit draws the pictures and the chat screens write and read the tags.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct SmileCodeEntry {
    SmileCodeEntry() = default;
    SmileCodeEntry(int32_t id, std::u16string code, std::u16string name)
        : id(id), code(std::move(code)), name(std::move(name)) {}

    int32_t id = 0;  // 0 when a lookup found nothing
    std::u16string code;
    std::u16string name;
    std::u16string tagText;  // the raw tag the parser read
};

struct SmileImageEntry {
    int32_t id = 0;
    std::u16string file;
};

constexpr int32_t kFirstSmileId = 400;
constexpr int32_t kLastSmileId = 432;
// What a tag without a usable id shows.
constexpr int32_t kDefaultSmileId = 426;

std::span<const SmileCodeEntry> GetSmileCodeTable();
std::span<const SmileImageEntry> GetSmileImageTable();

// A copy of the row with this id; id 0 and empty texts when there is none.
SmileCodeEntry GetSmileCodeEntry(int id);
// The ids in table order.
std::vector<int32_t> GetSmileIdList();
// "<SMILE>id=" id " alt='" code "'</SMILE>"; an unknown id has an empty code.
std::u16string FormatSmileTag(int id);

// Splits a message text into plain text and smiles, one token per call.
class COvtpSmileParser {
public:
    explicit COvtpSmileParser(std::u16string text);
    virtual ~COvtpSmileParser() = default;

    // A non-empty result is plain text (smile untouched). An empty result is
    // a smile when smile.id is not 0, else the end of the text.
    std::u16string GetNextToken(SmileCodeEntry& smile);

private:
    // Where the closing mark next stands from a tag's start, or npos.
    size_t FindTagEnd(size_t from);

    std::u16string m_text;
    size_t m_cursor = 0;
    // No closing mark stands at or after this position (npos: not known).
    // A run of unclosed tags would otherwise search to the end of the text
    // from each of them.
    size_t m_noTagEndFrom = std::u16string::npos;
};

// The decimal number at the start of text as the device's 32-bit wcstol
// reads it: leading white space and a sign, stops at the first non-digit,
// clamps to the 32-bit range; 0 when there are no digits.
int32_t ParseSmileNumber(std::u16string_view text);
