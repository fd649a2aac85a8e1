/*
 * Builds a complete RTF document in UTF-16 from plain text and, separately, turns the CR LF pairs
 * of a text into RTF paragraph marks. BuildRtfMessage writes header, colour table and prefix, then
 * walks the text once, escaping what RTF would read as markup. RtfReplaceLineBreaks shares the
 * paragraph mark but escapes nothing, so braces and backslashes pass through it as they are.
 */
#include "ovtp/RtfBuilder.h"

#include <cstdio>
#include <string>

#include "platform/CaseFold.h"
#include "platform/CodePage.h"

namespace {

// Colours are picked by position: the empty entry before the first semicolon is 0, so \cf1 is
// black and \cb3 red. Inserting an entry shifts the numbers of those after it.
constexpr const char16_t* kColourTable =
    u"{\\colortbl;\\red0\\green0\\blue0;\\red255\\green255\\blue255;\\red255\\green0\\blue0;"
    u"\\red0\\green255\\blue0;\\red0\\green0\\blue255;\\red51\\green153\\blue0;"
    u"\\red255\\green153\\blue153;"
    u"\\red153\\green153\\blue255;\\red64\\green64\\blue64;\\red0\\green0\\blue128;"
    u"\\red135\\green135\\blue135;"
    u"\\red00\\green70\\blue140;}";
// The trailing space ends the control word; without it "\par" and a following "abc" would read as
// one word.
constexpr const char16_t* kLineBreak = u"\\par ";

void AppendAscii(std::u16string& out, const char* text) {
    for (; *text != 0; ++text) {
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
    }
}

}  // namespace

ZENTO_CString BuildRtfMessage(ZENTO_CString text, ZENTO_CString prefix) {
    std::u16string out;
    char header[160];
    std::snprintf(
        header, sizeof header,
        "{\\rtf1\\ansi\\ansicpg%d\\deff0\\deflang%d{\\fonttbl{\\f0\\fnil\\fcharset%d Tahoma;}}\r\n",
        platform::GetACP(), platform::GetSystemDefaultLangID() & 0xFFFF, 1);
    AppendAscii(out, header);
    out += kColourTable;
    out += u"\r\n";
    // The prefix goes in unescaped so that its control words take effect.
    out += prefix.GetText();
    out += u"\r\n";
    const char16_t* units = text.GetText();
    const int length = text.GetLength();
    for (int i = 0; i < length; ++i) {
        const char16_t unit = units[i];
        if (unit == u'\r' && i + 1 < length && units[i + 1] == u'\n') {
            out += kLineBreak;
            ++i;
        } else if (unit == u'\\' || unit == u'{' || unit == u'}') {
            out.push_back(u'\\');
            out.push_back(unit);
        } else if (unit < 0x80) {
            out.push_back(unit);
        } else {
            char escape[16];
            std::snprintf(escape, sizeof escape, "\\u%.4d?", static_cast<int>(unit));
            AppendAscii(out, escape);
        }
    }
    out += u"\r\n}";
    return ZENTO_CString(out);
}

int RtfReplaceLineBreaks(ZENTO_CString& text) {
    const std::u16string source = text.ToStdString();
    std::u16string out;
    int replaced = 0;
    for (size_t i = 0; i < source.size(); ++i) {
        if (source[i] == u'\r' && i + 1 < source.size() && source[i + 1] == u'\n') {
            ++replaced;
        }
    }
    if (replaced == 0) {
        return 0;
    }
    // Each pair grows from two units to five, so "a\r\nb" goes from 4 units to 7.
    out.reserve(source.size() + static_cast<size_t>(replaced) * 3);
    for (size_t i = 0; i < source.size(); ++i) {
        if (source[i] == u'\r' && i + 1 < source.size() && source[i + 1] == u'\n') {
            out += kLineBreak;
            ++i;
        } else {
            out.push_back(source[i]);
        }
    }
    text = ZENTO_CString(out);
    return replaced;
}
