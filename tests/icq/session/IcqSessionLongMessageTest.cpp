// Texts longer than the client says it takes (8000 bytes) reach the screens
// cut on a whole character of their encoding, with a note that they were
// cut; a text of exactly 8000 bytes arrives whole. Every channel a message
// comes on: 1 in each charset, 2 with and without the UTF-8 capability, 4,
// and the messages the server kept while the account was off line.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "imcore/ChatMessage.h"
#include "tests/icq/oscar/OscarTestBytes.h"
#include "tests/icq/session/IcqSessionFixture.h"
#include "tests/peers/OscarServerBodies.h"

namespace {

using namespace icqsessiontest;

constexpr std::size_t kLimit = 8000;
const std::u16string kCutNote = u"\r\n(сообщение слишком длинное, показано начало)";

enum class Route { Channel1, Channel2Utf8, Channel2Plain, Channel4, Offline };

struct Case {
    const char* name;
    Route route;
    std::uint16_t charset;  // channel 1 only
    std::string bytes;
    std::u16string shown;
};

// count letters of the Latin alphabet over and over, as bytes and as text.
std::string Letters(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += static_cast<char>('a' + i % 26);
    }
    return text;
}

std::u16string Wide(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// count characters of Cyrillic text.
std::u16string Cyrillic(std::size_t count) {
    const std::u16string word = u"привет";
    std::u16string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += word[i % word.size()];
    }
    return text;
}

const std::u16string kFace = u"\U0001F600";  // a pair of UTF-16 units, four UTF-8 bytes
const std::string kFaceUtf8 = "\xF0\x9F\x98\x80";
const std::string kPeUtf8 = "\xD0\xBF";        // "п"
const std::string kEuroUtf8 = "\xE2\x82\xAC";  // "€"

// The cases of one UTF-8 route: a two-byte and a four-byte sequence that the
// limit would split, a text that ends at the limit with a whole sequence.
void AddUtf8Cases(std::vector<Case>& cases, Route route, std::uint16_t charset) {
    cases.push_back({"UTF-8, a two-byte letter across the limit", route, charset,
                     Letters(kLimit - 1) + kPeUtf8 + Letters(900),
                     Wide(Letters(kLimit - 1)) + kCutNote});
    cases.push_back({"UTF-8, a four-byte sequence across the limit", route, charset,
                     Letters(kLimit - 2) + kFaceUtf8 + Letters(50000),
                     Wide(Letters(kLimit - 2)) + kCutNote});
    cases.push_back({"UTF-8, exactly at the limit", route, charset, Letters(kLimit - 3) + kEuroUtf8,
                     Wide(Letters(kLimit - 3)) + u"€"});
}

// The cases of one route whose text is one byte a character.
void AddByteCases(std::vector<Case>& cases, Route route, std::uint16_t charset) {
    cases.push_back({"one byte a character, one over the limit", route, charset,
                     Letters(kLimit + 1), Wide(Letters(kLimit)) + kCutNote});
    cases.push_back({"one byte a character, exactly at the limit", route, charset, Letters(kLimit),
                     Wide(Letters(kLimit))});
}

// UTF-16 big-endian: a pair that the limit would split, and one that ends
// exactly at it.
void AddUtf16Cases(std::vector<Case>& cases, Route route, std::uint16_t charset) {
    const std::u16string before = Cyrillic(kLimit / 2 - 1);
    cases.push_back({"UTF-16, a pair across the limit", route, charset,
                     Utf16BigEndian(before + kFace + Cyrillic(3000)), before + kCutNote});
    const std::u16string whole = Cyrillic(kLimit / 2 - 2) + kFace;
    cases.push_back(
        {"UTF-16, a pair exactly at the limit", route, charset, Utf16BigEndian(whole), whole});
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    AddByteCases(cases, Route::Channel1, 0);
    AddUtf16Cases(cases, Route::Channel1, 2);
    AddUtf8Cases(cases, Route::Channel1, 3);
    AddUtf8Cases(cases, Route::Channel2Utf8, 0);
    AddByteCases(cases, Route::Channel2Plain, 0);
    AddByteCases(cases, Route::Channel4, 0);
    AddUtf8Cases(cases, Route::Offline, 0);
    AddUtf16Cases(cases, Route::Offline, 0);
    return cases;
}

// Each case from a stranger of its own.
std::string SenderOf(std::size_t index) {
    return std::to_string(300000 + index);
}

peer::SnacOut Push(const Case& c, const std::string& from) {
    switch (c.route) {
        case Route::Channel1:
            return peer::Channel1Message(from, c.bytes, c.charset);
        case Route::Channel2Utf8:
            return peer::Channel2Message(from, c.bytes, true);
        case Route::Channel2Plain:
            return peer::Channel2Message(from, c.bytes, false);
        default:
            return peer::Channel4Message(from, 1, c.bytes);
    }
}

// Enough of a long text to tell where it differs.
std::string Describe(const std::u16string& text) {
    std::string tail;
    for (std::size_t i = text.size() > 60 ? text.size() - 60 : 0; i < text.size(); ++i) {
        tail += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    }
    return std::to_string(text.size()) + " units ending \"" + tail + "\"";
}

TEST_F(IcqSession, TextsOverTheLimitArriveCutOnACharacterAndTextsAtItWhole) {
    const std::vector<Case> cases = Cases();
    peer::Scenario scenario = peer::MakeScenario("empty");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].route == Route::Offline) {
            scenario.offlineMessages.push_back({SenderOf(i), cases[i].bytes, 1, 0});
        } else {
            scenario.afterReady.push_back(Push(cases[i], SenderOf(i)));
        }
    }
    Start(std::move(scenario));
    ASSERT_NE(SignOnReady(), 0u);
    ASSERT_TRUE(WaitUntil([&] { return QueuedMessages() >= cases.size(); }))
        << QueuedMessages() << " of " << cases.size() << " messages arrived";

    std::map<std::u16string, std::unique_ptr<ChatMessage>> bySender;
    while (auto message = session->PopIncomingMessage()) {
        bySender[message->from] = std::move(message);
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const auto got = bySender.find(Wide(SenderOf(i)));
        ASSERT_NE(got, bySender.end()) << c.name;
        EXPECT_TRUE(got->second->text == c.shown)
            << c.name << " (route " << static_cast<int>(c.route) << "): got "
            << Describe(got->second->text) << ", wanted " << Describe(c.shown);
    }
}

}  // namespace
