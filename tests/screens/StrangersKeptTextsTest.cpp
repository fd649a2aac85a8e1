// With history not saved, what strangers wrote is kept only by their
// conversations waiting unbuilt: as many strangers as an account keeps
// conversations of, each writing his longest texts, stay within the bound
// of all kept texts. The oldest texts of the oldest conversations go first,
// every conversation keeps its newest, a conversation the user opened gives
// up nothing, and one that lost texts opens with a note saying so.
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "tests/app/ScreenSizes.h"
#include "tests/screens/ChatFixture.h"
#include "tests/support/HeapBytes.h"
#include "ui/CScrollableWidget.h"

namespace {

std::u16string UidOf(int i) {
    const std::string uid = std::to_string(500001 + i);
    return std::u16string(uid.begin(), uid.end());
}

// A long text of words of both alphabets in an order of its own, as long
// as the longest a session takes (8,000 bytes of UTF-8), and numbered.
std::u16string WordsText(int number) {
    static const char16_t* const kWords[] = {
        u"привет", u"как",     u"дела",    u"сегодня", u"завтра",  u"вечером", u"встретимся",
        u"у",      u"метро",   u"не",      u"забудь",  u"купить",  u"хлеба",   u"позвони",
        u"мне",    u"когда",   u"сможешь", u"работа",  u"отпуск",  u"море",    u"погода",
        u"hello",  u"how",     u"are",     u"you",     u"meeting", u"office",  u"please",
        u"call",   u"back",    u"free",    u"thanks",  u"weekend", u"trip",    u"tickets",
        u"train",  u"station", u"coffee",  u"lunch",   u"project", u"report",  u"later"};
    constexpr size_t kCount = sizeof kWords / sizeof kWords[0];
    const std::string digits = std::to_string(number);
    std::u16string text = u"Текст " + std::u16string(digits.begin(), digits.end()) + u":";
    uint32_t state = 2654435761u * static_cast<uint32_t>(number + 1);
    size_t bytes = 0;
    for (;;) {
        state = state * 1664525u + 1013904223u;
        const std::u16string word = std::u16string(u" ") + kWords[(state >> 8) % kCount];
        for (char16_t c : word) {
            bytes += c < 0x80 ? 1 : 2;
        }
        if (bytes > 7900) {
            return text;
        }
        text += word;
    }
}

class StrangersKeptTextsTest : public ChatTest {
protected:
    void SaveHistory(bool save) {
        SettingsRecord settings = CSettingStorage::GetInstance()->GetSettings();
        settings.fSaveHistory = save;
        CSettingStorage::GetInstance()->SaveSettings(settings);
    }
    // Stranger i, as the session enters him.
    CKindContact* Stranger(int i) {
        CKindContact* stranger = AddKindContact(m_session, UidOf(i), u"", m_group);
        stranger->temporary = true;
        return stranger;
    }
    // Each of the strangers writes once, text numbers from first on; the
    // window takes them in as many turns as they need.
    void WriteRound(int first) {
        for (size_t i = 0; i < m_strangers.size(); ++i) {
            m_session->Deliver(m_strangers[i], WordsText(first + static_cast<int>(i)));
        }
        ASSERT_TRUE(TurnUntil([&] { return Pending(m_strangers.back()) == m_round + 1; }));
        ++m_round;
    }

    // kStrangers strangers write kRounds texts each, in turn, the first
    // stranger's chat opened by the user after the first round and left:
    // what comes to it stays there. How much the heap grew meanwhile.
    size_t WriteRounds(bool saveHistory) {
        SaveHistory(saveHistory);
        StartWithContacts();
        m_strangers.clear();
        m_round = 0;
        for (int i = 0; i < kStrangers; ++i) {
            m_strangers.push_back(Stranger(i));
        }
        const size_t before = testsupport::HeapBytes();
        WriteRound(0);
        Win().ShowDialogsTab(0, 0);
        Win().GetTabWidget()->FinishSlide();
        m_opened = Open(m_strangers[0]);
        if (m_opened != nullptr) {
            m_opened->Park();
        }
        for (int round = 1; round < kRounds; ++round) {
            WriteRound(round * kStrangers);
        }
        const size_t after = testsupport::HeapBytes();
        return after > before ? after - before : 0;
    }

    // The conversations an account keeps: 100 listed, 1,000 set aside.
    static constexpr int kStrangers = 1100;
    static constexpr int kRounds = 3;
    std::vector<CKindContact*> m_strangers;
    CMessageDlg* m_opened = nullptr;
    size_t m_round = 0;
};

// Once with history saved, once without. About 20 s under the address
// sanitizer: twice 3,300 texts of 8,000 bytes are told and stored or
// packed and kept, and 1,100 rows made.
TEST_F(StrangersKeptTextsTest, StayWithinTheirBoundAndEachConversationKeepsItsNewest) {
    bool first = true;
    Restart(first);
    const size_t saved = WriteRounds(true);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Page().GetKeptTextBytes(), 0u);
    EXPECT_EQ(Stored(UidOf(1)).size(), static_cast<size_t>(kRounds));
    Restart(first);
    const size_t notSaved = WriteRounds(false);
    ASSERT_FALSE(HasFatalFailure());
    std::cout << kStrangers << " strangers x " << kRounds << " texts: heap grown by " << saved
              << " bytes with history saved, " << notSaved << " without, its texts kept in "
              << Page().GetKeptTextBytes() << " bytes\n";
    EXPECT_LE(notSaved, 2 * saved);
    EXPECT_LE(Page().GetKeptTextBytes(), COpenDialogs::kKeptTextBytes);
    ASSERT_EQ(Page().GetChatCount(), static_cast<size_t>(kStrangers));
    EXPECT_EQ(Stored(UidOf(1)).size(), 0u);

    // Every conversation keeps its newest; the oldest gave up theirs first,
    // all but the newest of them down to that one.
    size_t lost = 0;
    for (int i = 1; i < kStrangers; ++i) {
        const CUnbuiltChat* unbuilt = Page().GetUnbuiltAt(static_cast<size_t>(i));
        ASSERT_NE(unbuilt, nullptr) << i;
        ASSERT_GE(unbuilt->GetKeptCount(), 1u) << i;
        if (unbuilt->LostTexts()) {
            EXPECT_EQ(lost, static_cast<size_t>(i - 1)) << "a newer conversation lost texts first";
            ++lost;
        }
    }
    for (size_t i = 1; i < lost; ++i) {
        EXPECT_EQ(Page().GetUnbuiltAt(i)->GetKeptCount(), 1u) << i;
    }
    EXPECT_GT(lost, 0u) << "the texts never reached the bound";
    EXPECT_LT(lost, static_cast<size_t>(kStrangers - 1)) << "every conversation lost texts";
    // The chat the user opened shows all its texts.
    ASSERT_NE(m_opened, nullptr);
    for (int round = 0; round < kRounds; ++round) {
        EXPECT_NE(Shown(m_opened).find(WordsText(round * kStrangers).substr(0, 40)),
                  std::u16string::npos)
            << round;
    }
    // One that lost texts opens on its newest under the note; the newest
    // conversation, which lost none, on all its texts without it.
    for (int i : {1, kStrangers - 1}) {
        CMessageDlg* chat = Open(m_strangers[i]);
        ASSERT_NE(chat, nullptr) << i;
        const std::u16string shown = Shown(chat);
        const size_t note = shown.find(u"Ранние сообщения не сохранены");
        EXPECT_EQ(note != std::u16string::npos, i == 1) << i;
        const std::u16string newest = WordsText((kRounds - 1) * kStrangers + i);
        const size_t at = shown.find(newest.substr(0, 40));
        EXPECT_NE(at, std::u16string::npos) << i;
        EXPECT_NE(shown.find(newest.substr(newest.size() - 40)), std::u16string::npos) << i;
        EXPECT_EQ(shown.find(WordsText(i).substr(0, 40)) != std::u16string::npos, i != 1) << i;
        if (note != std::u16string::npos) {
            EXPECT_LT(note, at);
        }
        chat->Park();
    }
}

}  // namespace

namespace {

class LostTextsPictures : public StrangersKeptTextsTest,
                          public ::testing::WithParamInterface<ScreenSize> {};

// A stranger's conversation, history not saved, that let its oldest text
// go: five texts of words as long as a session lets through are more than
// a chat's view keeps. Opened, its top shows the note and under it the
// oldest text kept, with its header.
TEST_P(LostTextsPictures, TheNoteAboveTheOldestTextAStrangersConversationKept) {
    OnScreen(GetParam(), [&] {
        // Times are shown in local time: the pictures use UTC.
        setenv("TZ", "UTC", 1);
        tzset();
        SaveHistory(false);
        StartWithContacts();
        CKindContact* stranger = Stranger(0);
        constexpr size_t kTexts = 5;
        for (size_t i = 0; i < kTexts; ++i) {
            m_session->Deliver(stranger, WordsText(static_cast<int>(i)));
        }
        ASSERT_TRUE(TurnUntil([&] { return Pending(stranger) == kTexts; }));
        ASSERT_NE(Page().GetUnbuiltAt(0), nullptr);
        ASSERT_TRUE(Page().GetUnbuiltAt(0)->LostTexts());
        Win().ShowDialogsTab(0, 0);
        Win().GetTabWidget()->FinishSlide();
        CMessageDlg* chat = Open(stranger);
        ASSERT_NE(chat, nullptr);
        CHistoryWidget* history = chat->GetHistory();
        history->GetScrollView()->ScrollTo(history->GetScrollView()->GetContentX(), 0);
        Tick(5);
        Paint();
        EXPECT_TRUE(testsupport::MatchesGolden(
            "screens", std::string("chat_lost_texts_") + GetParam().name, View()));
    });
}

INSTANTIATE_TEST_SUITE_P(Sizes, LostTextsPictures, kBothScreenSizes, ScreenSizeName);

}  // namespace
