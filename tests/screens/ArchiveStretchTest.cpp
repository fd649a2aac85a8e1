// A long stored conversation in the message archive, with a real database
// file: only a stretch around the sight is laid out, whatever the length;
// scrolling either way reads the next messages from the store, every
// message is reached in order, the headers are those of the whole
// conversation laid out at once, and the bar tells where the sight is.
#include <algorithm>
#include <string>
#include <vector>

#include "screens/CArchiveView.h"
#include "screens/CHistoryDlg.h"
#include "screens/CMessageDlg.h"
#include "tests/app/ContactScreenWorld.h"
#include "ui/CScrollableWidget.h"
#include "ui/CScrollbar.h"

namespace {

constexpr const char16_t* kMe = u"me@example.ru";
constexpr const char16_t* kAnna = u"anna@example.ru";
constexpr int kMessages = 80;
// Long enough that the whole conversation is many stretches long.
constexpr size_t kTextLength = 1000;

std::u16string Marker(int i) {
    std::u16string marker = u"<";
    for (char digit : std::to_string(i)) {
        marker.push_back(static_cast<char16_t>(digit));
    }
    return marker + u">";
}

// Runs of one to three messages by each side, each text marked with its
// number at both ends.
std::vector<HistoryMsgRecord> Conversation() {
    std::vector<HistoryMsgRecord> talk;
    for (int i = 0; i < kMessages; ++i) {
        const bool hers = (i / 2 + i / 3) % 2 == 0;
        HistoryMsgRecord record;
        record.account = ContactScreenWorld::kAccountId;
        record.message_from = hers ? kAnna : kMe;
        record.message_to = hers ? kMe : kAnna;
        record.sender = hers ? u"Анна" : u"Я";
        record.type = hers ? 2 : 3;
        record.time = 133'000'000'000'000'000ULL + static_cast<uint64_t>(i) * 600'000'000ULL;
        std::u16string text = Marker(i);
        while (text.size() + 20 < kTextLength) {
            text += u"слово word ";
        }
        record.message = text + Marker(i);
        talk.push_back(record);
    }
    return talk;
}

struct OpenArchive {
    explicit OpenArchive(ContactScreenWorld& w) {
        for (const HistoryMsgRecord& record : talk) {
            w.Store()->AddMessage(record);
        }
        CMessageDlg* chat = w.OpenSized(new CMessageDlg(w.anna, nullptr));
        auto* dialog = new CHistoryDlg(w.anna);
        chat->AddChild(dialog);
        history = dialog->GetHistoryView();
        view = dynamic_cast<CArchiveView*>(history);
        scroll = view != nullptr ? view->GetScrollView() : nullptr;
    }
    std::u16string Shown() const { return view->GetText().ToStdString(); }
    bool Shows(int i) const { return Shown().find(Marker(i)) != std::u16string::npos; }
    int BarPosition() const { return scroll->GetBar()->GetPosition(); }
    int BarLength() const { return scroll->GetBar()->GetContentLength(); }

    std::vector<HistoryMsgRecord> talk = Conversation();
    CHistoryWidget* history = nullptr;
    CArchiveView* view = nullptr;
    CScrollableWidget* scroll = nullptr;
};

// The most chunks a stretch holds: its characters, a message's worth more
// at either edge, and headers.
constexpr size_t kMostChunks = CArchiveView::kStretchCharacters + 4 * kTextLength;

// The archive opens at the end with only a stretch laid out; a drag of the
// finger down through the whole conversation from its top reaches every
// message in order, each read as the sight nears it, and the bar's thumb
// goes from the top of its track to the bottom.
TEST(ArchiveStretch, ScrollingReadsEveryMessageInOrderAndKeepsTheLayoutBounded) {
    ContactScreenWorld w;
    OpenArchive a(w);
    EXPECT_LE(a.history->GetChunkCount(), kMostChunks) << "more than a stretch laid out";
    ASSERT_NE(a.view, nullptr);
    EXPECT_EQ(a.view->GetMessageCount(), static_cast<size_t>(kMessages));
    EXPECT_TRUE(a.Shows(kMessages - 1));
    EXPECT_FALSE(a.Shows(0));
    EXPECT_LE(a.view->GetChunkCount(), kMostChunks);
    EXPECT_EQ(a.scroll->GetContentY(),
              std::min(0, a.scroll->GetHeight() - a.scroll->GetContentHeight()))
        << "opens with its end in sight";
    EXPECT_EQ(a.BarPosition(), a.BarLength()) << "the thumb at the bottom of its track";
    EXPECT_GT(a.BarLength(), 2 * a.scroll->GetContentHeight())
        << "the bar measures the whole conversation, not the stretch";

    // The thumb dragged to the top: the start of the conversation.
    a.scroll->GetBar()->Scroll(0);
    EXPECT_EQ(a.view->GetStretchFirst(), 0u);
    EXPECT_EQ(a.scroll->GetContentY(), 0);
    EXPECT_TRUE(a.Shows(0));
    EXPECT_EQ(a.BarPosition(), 0);

    // The finger moves the content up a little at a time, as a drag does.
    std::vector<bool> reached(kMessages, false);
    int lastPosition = 0;
    size_t mostChunks = 0;
    for (int step = 0; step < 100000 && !reached[kMessages - 1]; ++step) {
        a.scroll->ScrollBy(0, -a.scroll->GetHeight());
        const std::u16string shown = a.Shown();
        for (size_t i = a.view->GetStretchFirst(); i < a.view->GetStretchEnd(); ++i) {
            reached[i] =
                reached[i] || shown.find(Marker(static_cast<int>(i))) != std::u16string::npos;
        }
        mostChunks = std::max(mostChunks, a.view->GetChunkCount());
        EXPECT_GE(a.BarPosition(), lastPosition) << "the thumb went back at step " << step;
        lastPosition = a.BarPosition();
    }
    EXPECT_EQ(std::count(reached.begin(), reached.end(), true), kMessages);
    EXPECT_LE(mostChunks, kMostChunks);
    EXPECT_GE(a.BarPosition(), a.BarLength() * 95 / 100);

    // And back up by the finger: the start is reached again.
    for (int step = 0; step < 100000 && a.scroll->GetContentY() < 0; ++step) {
        a.scroll->ScrollBy(0, a.scroll->GetHeight());
        if (a.view->GetStretchFirst() == 0 && a.scroll->GetContentY() == 0) {
            break;
        }
    }
    EXPECT_EQ(a.view->GetStretchFirst(), 0u);
    EXPECT_TRUE(a.Shows(0));
    EXPECT_LE(a.view->GetChunkCount(), kMostChunks);
}

// Any stretch reads as the same stretch of the whole conversation laid out
// at once: a message continuing its sender's run gets no header of its own
// at the top of a stretch either.
TEST(ArchiveStretch, AStretchShowsTheHeadersOfTheWholeConversation) {
    ContactScreenWorld w;
    OpenArchive a(w);
    ASSERT_NE(a.view, nullptr);
    CHistoryWidget whole;
    whole.SetWidth(a.view->GetWidth());
    whole.SetHeight(a.view->GetHeight());
    for (const HistoryMsgRecord& record : a.talk) {
        whole.AppendMessage(&record);
    }
    const std::u16string all = whole.GetText().ToStdString();
    for (int at : {0, 1, 2, 7, 40, 41, 42, 79}) {
        a.view->ShowMessage(static_cast<size_t>(at));
        ASSERT_LE(a.view->GetStretchFirst(), static_cast<size_t>(at));
        ASSERT_GT(a.view->GetStretchEnd(), static_cast<size_t>(at));
        EXPECT_NE(all.find(a.Shown()), std::u16string::npos)
            << "the stretch from message " << a.view->GetStretchFirst() << " reads otherwise";
        EXPECT_TRUE(a.Shows(at));
    }
}

// The thumb taken anywhere on its track shows the message of that place,
// and the bar then tells that place.
TEST(ArchiveStretch, TheBarTakesTheSightAnywhereInTheConversation) {
    ContactScreenWorld w;
    OpenArchive a(w);
    ASSERT_NE(a.view, nullptr);
    for (int percent : {50, 10, 90, 30}) {
        a.scroll->GetBar()->Scroll(a.BarLength() / 100 * percent);
        const size_t middle = kMessages * static_cast<size_t>(percent) / 100;
        EXPECT_LE(a.view->GetStretchFirst(), middle + 1) << percent << "%";
        EXPECT_GE(a.view->GetStretchEnd(), middle) << percent << "%";
        const int told = a.BarPosition() * 100 / a.BarLength();
        EXPECT_NEAR(told, percent, 2) << "the bar tells another place";
        EXPECT_LE(a.view->GetChunkCount(), kMostChunks);
    }
}

}  // namespace
