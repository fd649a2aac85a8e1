/*
 * Turns the rendezvous message record into the struct's fields and back, and picks the
 * status-message fields out of the marked-up text of a plugin message. Read walks the record in
 * wire order with a Cursor and fills the fields as it goes, so a result of 0 can leave the struct
 * partly overwritten. Write lays the fixed part by offset and appends the rest behind it.
 * ParseStatusReply and ParseStatusQuery work on pluginText alone, which must be set before they
 * run; both search with Between, whose position carries on from marker to marker and so enforces
 * the order of the elements.
 */
#include "icq/oscar/ICQType2Message.h"

#include <algorithm>
#include <cstring>

using namespace oscar;

const unsigned char kStatusPluginId[kPluginIdSize] = {
    0x3B, 0x60, 0xB3, 0xEF, 0xD8, 0x2A, 0x6C, 0x45, 0xA4, 0xE0, 0x9C, 0x5A, 0x5E, 0x67, 0xE8, 0x65};
const char kStatusPluginName[] = "Script Plug-in: Remote Notification Arrive";
// The inner elements stay escaped because ParseStatusQuery searches for the escaped markers; a
// change of wording here has to be made there too.
const char kStatusQueryHead[] =
    "<N><QUERY>&lt;Q&gt;&lt;PluginID&gt;srvMng&lt;/PluginID&gt;&lt;/Q&gt;</QUERY>"
    "<NOTIFY>&lt;srv&gt;&lt;id&gt;cAwaySrv&lt;/id&gt;&lt;req&gt;&lt;id&gt;AwayStat&lt;/id&gt;"
    "&lt;trans&gt;1&lt;/trans&gt;&lt;senderId&gt;";
const char kStatusQueryTail[] = "&lt;/senderId&gt;&lt;/req&gt;&lt;/srv&gt;</NOTIFY></N>";

namespace {

constexpr std::uint16_t kHeaderLength = 27;
// Offsets in the record.
constexpr std::size_t kVersionAt = 2;
constexpr std::size_t kZeroIdAt = 4;
constexpr std::size_t kSequenceAt = 31;
constexpr std::size_t kFixedEnd = 45;
constexpr std::size_t kTypeAt = 45;
// The plugin tail's length word counts this much beside the name.
constexpr std::size_t kPluginTailExtra = 37;
constexpr unsigned char kPluginFixed[15] = {0x00, 0x00, 0x01};

// Read refuses a type outside this set, while Write lays down whatever type is set.
bool CarriesText(std::uint8_t type) {
    return type == IcqMessageType::PlainText || type == IcqMessageType::Plugin ||
           (type >= IcqMessageType::FirstAutoRequest && type <= IcqMessageType::LastAutoRequest);
}

// A bounded reader over bytes from a start: every take checks what is left.
class Cursor {
public:
    Cursor(const OscarBytes& bytes, std::size_t at) : m_bytes(bytes), m_at(at) {}
    bool Has(std::size_t count) const { return Remaining(m_bytes, m_at) >= count; }
    // Does no check itself: a Has for at least the same count must come first, or the pointer runs
    // past the bytes.
    const unsigned char* Take(std::size_t count) {
        const unsigned char* p = m_bytes.data() + m_at;
        m_at += count;
        return p;
    }
    // Moves past bytes that are not kept; the next Has tells whether they were there.
    void Skip(std::size_t count) { m_at += count; }

private:
    // Held by reference, so the bytes must outlive the cursor and keep their size while it is in
    // use.
    const OscarBytes& m_bytes;
    std::size_t m_at;
};

// The text between open (searched from *from) and close (searched behind
// open); moves *from behind close. false when either is missing.
bool Between(const std::string& text, std::size_t* from, const char* open, const char* close,
             std::string* value) {
    // Neither *from nor *value changes until both markers are found. In "<a>7</a>", searched from
    // 0 for "<a>" and "</a>", start becomes 3, end is 4, the value is "7" and *from moves to 8.
    std::size_t start = text.find(open, *from);
    if (start == std::string::npos) {
        return false;
    }
    start += std::strlen(open);
    std::size_t end = text.find(close, start);
    if (end == std::string::npos) {
        return false;
    }
    *value = text.substr(start, end - start);
    *from = end + std::strlen(close);
    return true;
}

// Tests presence only, in whatever order the markers stand; the order is left to the Between calls
// that follow.
bool HasAll(const std::string& text, std::initializer_list<const char*> markers) {
    for (const char* marker : markers) {
        if (text.find(marker) == std::string::npos) {
            return false;
        }
    }
    return true;
}

std::int32_t LeadingDecimal(const std::string& text) {
    // Wider than the result, so that one more digit on a value up to INT32_MAX cannot overflow
    // before the test below. "12ab" gives 12, an empty text or "-5" gives 0, and "3000000000"
    // gives INT32_MAX.
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + (c - '0');
        if (value > INT32_MAX) {
            return INT32_MAX;
        }
    }
    return static_cast<std::int32_t>(value);
}

void Append(OscarBytes& out, const void* bytes, std::size_t count) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    out.insert(out.end(), p, p + count);
}

void AppendU16LE(OscarBytes& out, std::uint16_t value) {
    unsigned char b[2];
    PutU16LE(b, value);
    Append(out, b, 2);
}

void AppendU32LE(OscarBytes& out, std::uint32_t value) {
    unsigned char b[4];
    PutU32LE(b, value);
    Append(out, b, 4);
}

}  // namespace

int ICQType2Message::Read(const OscarBytes& bytes, std::size_t offset) {
    Cursor c(bytes, offset);
    if (!c.Has(2) || GetU16LE(c.Take(2)) != kHeaderLength) {
        return 0;
    }
    if (!c.Has(2)) {
        return 0;
    }
    version = GetU16LE(c.Take(2));
    if (!c.Has(kPluginIdSize)) {
        return 0;
    }
    const unsigned char* zeroId = c.Take(kPluginIdSize);
    // Sixteen zero bytes are required here; Write meets this by zeroing the whole fixed part.
    if (std::any_of(zeroId, zeroId + kPluginIdSize, [](unsigned char b) { return b != 0; })) {
        return 0;
    }
    // 31 - 4 - 16 leaves 11 bytes between the zero id and the sequence; the second skip, 45 - 31 -
    // 2, passes 12 more up to the type.
    c.Skip(kSequenceAt - kZeroIdAt - kPluginIdSize);
    if (!c.Has(2)) {
        return 0;
    }
    sequence = GetU16LE(c.Take(2));
    c.Skip(kTypeAt - kSequenceAt - 2);
    if (!c.Has(1)) {
        return 0;
    }
    type = *c.Take(1);
    if (!c.Has(1)) {
        return 0;
    }
    flags = *c.Take(1);
    if (!c.Has(2)) {
        return 0;
    }
    status = GetU16LE(c.Take(2));
    if (!c.Has(2)) {
        return 0;
    }
    priority = GetU16LE(c.Take(2));
    if (!c.Has(2)) {
        return 0;
    }
    std::size_t n = GetU16LE(c.Take(2));
    // The length counts the closing zero byte, so 0 is malformed and would make n - 1 wrap around;
    // a length of 1 is an empty text.
    if (!CarriesText(type) || n == 0 || !c.Has(n)) {
        return 0;
    }
    text = GetString(c.Take(n), n - 1);
    if (type == IcqMessageType::PlainText) {
        // The colours and the capability are optional at the end of the record: whatever is
        // missing keeps the value the struct had before, and the message still counts as read.
        if (c.Has(4)) {
            foreground = GetU32LE(c.Take(4));
        }
        if (c.Has(4)) {
            background = GetU32LE(c.Take(4));
        }
        if (c.Has(4)) {
            std::size_t length = GetU32LE(c.Take(4));
            if (c.Has(length)) {
                capability = GetString(c.Take(length), length);
            }
        }
        return 1;
    }
    if (type != IcqMessageType::Plugin) {
        return 1;
    }
    if (!c.Has(2 + kPluginIdSize + 2 + 4)) {
        return 0;
    }
    // The tail's own length word is passed over; the Has calls on the parts bound the reading
    // instead.
    c.Skip(2);
    std::copy_n(c.Take(kPluginIdSize), kPluginIdSize, pluginId);
    functionId = GetU16LE(c.Take(2));
    std::size_t nameLength = GetU32LE(c.Take(4));
    if (!c.Has(nameLength)) {
        return 0;
    }
    pluginName = GetString(c.Take(nameLength), nameLength);
    if (!c.Has(sizeof kPluginFixed + 8)) {
        return 0;
    }
    // Passes the 15 fixed bytes and the outer length of the text block, which leaves the cursor on
    // the inner length, the one that counts the text alone.
    c.Skip(sizeof kPluginFixed + 4);
    std::size_t textLength = GetU32LE(c.Take(4));
    if (!c.Has(textLength)) {
        return 0;
    }
    pluginText = GetString(c.Take(textLength), textLength);
    bool statusPlugin = std::equal(pluginId, pluginId + kPluginIdSize, kStatusPluginId);
    // Another plugin or function gives 0 although all the plugin fields have been filled by now.
    return statusPlugin && functionId == kStatusPluginFunction ? 1 : 0;
}

bool ICQType2Message::Write(OscarBytes& out, std::size_t offset) const {
    // All size checks stand before the first change to out, which is what keeps it untouched on
    // failure. The longest text is 65534 bytes, as its closing zero is counted too.
    if (text.size() + 1 > 0xFFFF) {
        return false;
    }
    bool plugin = type == IcqMessageType::Plugin;
    if (plugin &&
        (pluginName.size() + kPluginTailExtra > 0xFFFF || pluginText.size() + 4 > UINT32_MAX)) {
        return false;
    }
    if (type == IcqMessageType::PlainText && capability.size() > UINT32_MAX) {
        return false;
    }
    // Everything from the record's start is laid anew, so anything that stood
    // behind it in the output is cut off.
    out.resize(offset + kFixedEnd);
    // Valid only until the first push_back below, which may move the storage; writes by offset
    // must stay above that point.
    unsigned char* p = out.data() + offset;
    // resize keeps bytes that already stood within the new size, so they are cleared here.
    std::fill(p, p + kFixedEnd, 0);
    PutU16LE(p, kHeaderLength);
    PutU16LE(p + kVersionAt, version);
    p[22] = 3;
    p[26] = 4;
    p[29] = 14;
    out.push_back(type);
    out.push_back(flags);
    AppendU16LE(out, status);
    AppendU16LE(out, priority);
    AppendU16LE(out, static_cast<std::uint16_t>(text.size() + 1));
    Append(out, text.data(), text.size());
    out.push_back(0);
    if (type == IcqMessageType::PlainText) {
        AppendU32LE(out, foreground);
        AppendU32LE(out, background);
        // An empty capability gets no length word at all, so the record ends behind the background
        // colour.
        if (!capability.empty()) {
            AppendU32LE(out, static_cast<std::uint32_t>(capability.size()));
            Append(out, capability.data(), capability.size());
        }
    } else if (plugin) {
        // 37 is the id (16), the function (2), the name's length (4) and kPluginFixed (15). With
        // the 42 bytes of kStatusPluginName the word is 79.
        AppendU16LE(out, static_cast<std::uint16_t>(pluginName.size() + kPluginTailExtra));
        Append(out, pluginId, kPluginIdSize);
        AppendU16LE(out, functionId);
        AppendU32LE(out, static_cast<std::uint32_t>(pluginName.size()));
        Append(out, pluginName.data(), pluginName.size());
        Append(out, kPluginFixed, sizeof kPluginFixed);
        // The outer length also counts the four bytes of the inner one: a text of 10 bytes is
        // preceded by 14 and then 10.
        AppendU32LE(out, static_cast<std::uint32_t>(pluginText.size() + 4));
        AppendU32LE(out, static_cast<std::uint32_t>(pluginText.size()));
        Append(out, pluginText.data(), pluginText.size());
    }
    return true;
}

int ICQType2Message::ParseStatusReply() {
    const std::string& t = pluginText;
    if (!HasAll(t, {"<NR>", "</NR>", "<RES>", "</RES>"})) {
        return 0;
    }
    std::size_t from = 0;
    // Each result goes straight into its field, so a later missing element returns 0 with the
    // earlier fields already replaced.
    if (!Between(t, &from, "&lt;uin&gt;", "&lt;/uin&gt;", &uin)) {
        return 0;
    }
    std::string number;
    if (!Between(t, &from, "&lt;index&gt;", "&lt;/index&gt;", &number)) {
        return 0;
    }
    // An index without leading digits becomes 0 and does not fail the parse.
    index = LeadingDecimal(number);
    if (!Between(t, &from, "&lt;title&gt;", "&lt;/title&gt;", &title)) {
        return 0;
    }
    return Between(t, &from, "&lt;desc&gt;", "&lt;/desc&gt;", &description) ? 1 : 0;
}

int ICQType2Message::ParseStatusQuery() {
    const std::string& t = pluginText;
    if (!HasAll(t, {"<QUERY>", "</QUERY>", "<NOTIFY>", "</NOTIFY>"})) {
        return 0;
    }
    std::size_t from = 0;
    std::string value;
    if (!Between(t, &from, "&lt;PluginID&gt;", "&lt;/PluginID&gt;", &value) || value != "srvMng") {
        return 0;
    }
    // The opening marker spans three elements in a row, so the id is matched only directly behind
    // NOTIFY and srv, with no space between them.
    if (!Between(t, &from, "<NOTIFY>&lt;srv&gt;&lt;id&gt;", "&lt;/id&gt;", &value) ||
        value != "cAwaySrv") {
        return 0;
    }
    if (!Between(t, &from, "&lt;req&gt;&lt;id&gt;", "&lt;/id&gt;", &value) || value != "AwayStat") {
        return 0;
    }
    return Between(t, &from, "&lt;senderId&gt;", "&lt;/senderId&gt;", &uin) ? 1 : 0;
}
