// The history view: headers shared by messages of one sender and kind, the
// time without leading zeros, the kinds' pictures and colours, smiles.
#include <stdlib.h>
#include <time.h>

#include "imcore/SmileCodes.h"
#include "platform/Time.h"
#include "tests/screens/ChatFixture.h"
#include "ui/CResourceStrorage.h"
#include "ui/LoadImageResources.h"
#include "ui/CTextFont.h"

namespace {

uint64_t At(int hour, int minute) {
    return LocalTimeOn(3, 2, hour, minute);
}

HistoryMsgRecord Message(int type, const std::u16string& sender, const std::u16string& text,
                         uint64_t time) {
    HistoryMsgRecord record;
    record.type = type;
    record.sender = sender;
    record.message = text;
    record.time = time;
    return record;
}

class HistoryView : public ChatTest {
protected:
    void SetUp() override {
        ChatTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        StartWithContacts();
        CMessageDlg* chat = Open(m_anna);
        m_view = new CHistoryWidget;
        m_view->SetWidth(200);
        m_view->SetHeight(100);
        chat->AddChild(m_view);
    }
    void Append(const HistoryMsgRecord& record) { m_view->AppendMessage(&record); }
    // The image chunks' bitmaps in order.
    std::vector<CMemDC*> Pictures() const {
        std::vector<CMemDC*> pictures;
        for (const auto& line : m_view->GetLines().paragraphs) {
            for (const CRtfEdit::CChunk* chunk : line.chunks) {
                if (chunk->GetKind() == CRtfEdit::ChunkImage) {
                    pictures.push_back(m_view->GetChunkBitmap(chunk));
                }
            }
        }
        return pictures;
    }
    std::vector<uint32_t> TextColours() const {
        std::vector<uint32_t> colours;
        for (const auto& line : m_view->GetLines().paragraphs) {
            for (const CRtfEdit::CChunk* chunk : line.chunks) {
                if (chunk->GetKind() == CRtfEdit::ChunkText) {
                    colours.push_back(m_view->GetChunkColour(chunk));
                }
            }
        }
        return colours;
    }

    std::u16string ChunkText(const CRtfEdit::CChunk* chunk) const {
        return m_view->GetChunkText(chunk).ToStdString();
    }

    CHistoryWidget* m_view = nullptr;
};

TEST_F(HistoryView, MessagesOfOneSenderAndKindShareAHeader) {
    Append(Message(2, u"Анна", u"Привет", At(14, 7)));
    Append(Message(2, u"Анна", u"Как дела?\r\n", At(14, 8)));
    Append(Message(3, u"me@example.ru", u"Хорошо", At(9, 5)));
    Append(Message(5, u"me@example.ru", u"смс", At(0, 0)));
    EXPECT_EQ(ChunksOf(*m_view),
              u"[img]|[img]Анна (14:7) :|Привет| (14:8) : Как дела?|"
              u"[img]|[img]me@example.ru (9:5) :|Хорошо|"
              u"[img]|[img]me@example.ru (0:0) :|смс|");
    const std::vector<CMemDC*> pictures = Pictures();
    ASSERT_EQ(pictures.size(), 6u);
    CResourceStrorage* skin = CResourceStrorage::GetInstance(nullptr);
    // A grey line as wide as the view, then the kind's picture.
    EXPECT_EQ(pictures[0]->GetWidth(), 200);
    EXPECT_EQ(pictures[0]->GetHeight(), 1);
    EXPECT_EQ(pictures[0]->GetPixel(100, 0, false) & 0xFFFFFF, 0x808080u);
    EXPECT_EQ(pictures[1], skin->GetImage(51));
    EXPECT_EQ(pictures[3], skin->GetImage(52));
    EXPECT_EQ(pictures[5], skin->GetImage(51));
    EXPECT_EQ(m_view->GetLastType(), 5);
    EXPECT_EQ(m_view->GetLastSender(), u"me@example.ru");
}

// A chat of a thousand headers keeps one line's pixels, not a thousand.
TEST_F(HistoryView, HeadersShareOneGreyLineForEachWidthOfTheView) {
    for (int i = 0; i < 6; ++i) {
        Append(Message(i % 2 == 0 ? 2 : 3, u"Анна", u"текст", At(12, i)));
    }
    m_view->SetWidth(150);
    Append(Message(2, u"Борис", u"текст", At(13, 0)));
    const std::vector<CMemDC*> pictures = Pictures();
    ASSERT_EQ(pictures.size(), 14u);
    for (size_t header = 1; header < 6; ++header) {
        EXPECT_EQ(pictures[2 * header], pictures[0]) << header;
    }
    EXPECT_EQ(pictures[0]->GetWidth(), 200);
    ASSERT_NE(pictures[12], pictures[0]);
    EXPECT_EQ(pictures[12]->GetWidth(), 150);
    EXPECT_EQ(pictures[12]->GetPixel(100, 0, false) & 0xFFFFFF, 0x808080u);
}

TEST_F(HistoryView, NamesAndTimesTakeTheKindsColourAndTextsAreBlack) {
    const struct {
        int type;
        uint32_t colour;
    } cases[] = {
        {1, 0xFF00CB67}, {2, 0xFFE74517}, {3, 0xFF0067CB}, {5, 0xFF00FF00}, {4, 0xFF0067CB}};
    for (const auto& c : cases) {
        const size_t before = TextColours().size();
        Append(Message(c.type, u"x", u"текст", At(12, 30)));
        const std::vector<uint32_t> colours = TextColours();
        ASSERT_GE(colours.size(), before + 3) << c.type;
        EXPECT_EQ(colours[before], c.colour) << c.type;
        EXPECT_EQ(colours[before + 1], c.colour) << c.type;
        EXPECT_EQ(colours.back(), 0xFF000000u) << c.type;
    }
}

TEST_F(HistoryView, AnEmptySenderGivesAHeaderWithPictureAndTimeOnly) {
    Append(Message(5, u"", u"смс", At(10, 0)));
    EXPECT_EQ(ChunksOf(*m_view), u"[img]|[img] (10:0) :|смс|");
}

TEST_F(HistoryView, SmileTagsBecomeTheirPictures) {
    Append(Message(2, u"Анна", u"до " + FormatSmileTag(401) + u" после", At(8, 1)));
    EXPECT_EQ(ChunksOf(*m_view), u"[img]|[img]Анна (8:1) :|до [img] после|");
    const std::vector<CMemDC*> pictures = Pictures();
    ASSERT_EQ(pictures.size(), 3u);
    EXPECT_EQ(pictures[2], GetSmileImage(401));
    EXPECT_NE(pictures[2], nullptr);
}

// A message with a paragraph break shows a blank line one text line high
// between its paragraphs; the break under the grey line adds none.
TEST_F(HistoryView, AParagraphBreakShowsAsABlankLine) {
    Append(Message(2, u"Анна", u"первый\r\n\r\nвторой", At(14, 7)));
    const auto& lines = m_view->GetLines().paragraphs;
    std::vector<std::u16string> texts;
    for (const auto& line : lines) {
        std::u16string text;
        for (const CRtfEdit::CChunk* chunk : line.chunks) {
            text += chunk->GetKind() == CRtfEdit::ChunkLineBreak ? std::u16string(u"|")
                                                                 : ChunkText(chunk);
        }
        texts.push_back(text);
    }
    ASSERT_EQ(texts, (std::vector<std::u16string>{u"", u"|", u"Анна (14:7) :|", u"первый|", u"|",
                                                  u"второй|"}));
    EXPECT_EQ(lines[4].height, GetDefaultFont().textHeight);
    EXPECT_EQ(lines[5].y, lines[3].y + 2 * GetDefaultFont().textHeight);
    // The grey line's break went to a line of its own that shows nothing.
    EXPECT_EQ(lines[1].height, 0);
}

// A stranger's message of unclosed smile tags: each tag's start is smile 426
// (or the number that follows it) and what follows it comes back as text.
TEST_F(HistoryView, UnclosedSmileTagsShowAsSmilesWithTheirRestAsText) {
    Append(Message(2, u"Анна", u"a<SMILE>id=b<SMILE>id=<SMILE>id=417 c", At(8, 1)));
    EXPECT_EQ(ChunksOf(*m_view), u"[img]|[img]Анна (8:1) :|a[img]b[img][img]417 c|");
    const std::vector<CMemDC*> pictures = Pictures();
    ASSERT_EQ(pictures.size(), 5u);
    EXPECT_EQ(pictures[2], GetSmileImage(426));
    EXPECT_EQ(pictures[3], GetSmileImage(426));
    EXPECT_EQ(pictures[4], GetSmileImage(417));
    EXPECT_NE(pictures[4], nullptr);

    // A long run of them after a closed tag reads the same way.
    std::u16string flood;
    std::u16string shown;
    for (int i = 0; i < 2000; ++i) {
        flood += u"<SMILE>id=x";
        shown += u"[img]x";
    }
    Append(Message(2, u"Анна", FormatSmileTag(429) + flood, At(8, 2)));
    const std::u16string all = ChunksOf(*m_view);
    const std::u16string tail = u" (8:2) : [img]" + shown + u"|";
    ASSERT_GE(all.size(), tail.size());
    EXPECT_EQ(all.substr(all.size() - tail.size()), tail);
    const std::vector<CMemDC*> after = Pictures();
    ASSERT_EQ(after.size(), 5u + 1 + 2000);
    EXPECT_EQ(after[5], GetSmileImage(429));
    EXPECT_EQ(after.back(), GetSmileImage(426));
}

// The text of each line of a view, breaks as "|", pictures as "[img]".
std::vector<std::u16string> LinesOf(const CHistoryWidget& view) {
    std::vector<std::u16string> lines;
    for (const auto& line : view.GetLines().paragraphs) {
        lines.push_back(u"");
        for (const CRtfEdit::CChunk* chunk : line.chunks) {
            if (chunk->GetKind() == CRtfEdit::ChunkImage) {
                lines.back() += u"[img]";
            } else if (chunk->GetKind() == CRtfEdit::ChunkLineBreak) {
                lines.back() += u"|";
            } else {
                lines.back() += view.GetChunkText(chunk).ToStdString();
            }
        }
    }
    return lines;
}

// The line above, on a view too narrow for it whole: broken after its dash.
constexpr char16_t kCutNote[] = u"Ранние сообщения —|в «Архив сообщений»|";

// The lines of a view kept to a bound that let messages go: the lines above
// them, as one text however they wrapped, then the rest.
std::pair<std::u16string, std::vector<std::u16string>> SplitCutNote(const CHistoryWidget& view) {
    const std::vector<std::u16string> lines = LinesOf(view);
    std::u16string note;
    size_t rest = 0;
    while (rest < lines.size() && (note.empty() || !note.ends_with(u"»|"))) {
        note += lines[rest++];
    }
    return {note, {lines.begin() + static_cast<ptrdiff_t>(rest), lines.end()}};
}

// A view kept to a bound lets its oldest messages go, whole: under a line
// that says where they went, it holds then what a view given only the
// messages it kept holds, line for line, the newest always, the first kept
// under its sender's header even where the messages that went shared it;
// the mark of a message that went changes nothing, one of a kept message
// goes under it.
TEST_F(HistoryView, AViewKeptToABoundLetsItsOldestMessagesGoWhole) {
    const struct {
        const char* name;
        bool alternating;
    } cases[] = {{"two senders in turn", true}, {"one sender", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* view = new CHistoryWidget;
        view->SetWidth(200);
        view->SetHeight(100);
        m_view->GetParent()->AddChild(view);
        view->SetKeptChunks(300);
        std::vector<HistoryMsgRecord> messages;
        for (int i = 0; i < 40; ++i) {
            std::u16string text = u"сообщение " + std::u16string(1, u'A' + i % 26);
            text += std::u16string(static_cast<size_t>(i % 7) * 9, u'ж');
            const bool anna = !c.alternating || i % 2 == 0;
            messages.push_back(Message(anna ? 2 : 3, anna ? u"Анна" : u"я", text, At(10, i)));
            view->AppendMessage(&messages.back());
            ASSERT_LE(view->GetChunkCount(), 300u) << i;
        }
        const size_t kept = view->GetShownCount();
        ASSERT_GT(kept, 1u);
        ASSERT_LT(kept, 30u);
        auto* fresh = new CHistoryWidget;
        fresh->SetWidth(200);
        fresh->SetHeight(100);
        m_view->GetParent()->AddChild(fresh);
        for (size_t i = messages.size() - kept; i < messages.size(); ++i) {
            fresh->AppendMessage(&messages[i]);
        }
        const auto [note, rest] = SplitCutNote(*view);
        EXPECT_EQ(note, kCutNote);
        EXPECT_EQ(rest, LinesOf(*fresh));
        EXPECT_EQ(view->GetLines().paragraphs[0].y, 0);

        const std::u16string before = ChunksOf(*view);
        view->SetMark(messages[0].time, CHistoryWidget::Mark::Waiting);
        view->SetMark(messages[messages.size() - kept - 1].time, CHistoryWidget::Mark::Refused);
        EXPECT_EQ(ChunksOf(*view), before);
        view->SetMark(messages[messages.size() - 2].time, CHistoryWidget::Mark::Refused);
        const std::u16string last = (c.alternating ? u"[img]|[img]я (10:39) :|" : u" (10:39) : ") +
                                    messages.back().message + u"|";
        ASSERT_EQ(ChunksOf(*view).size(), before.size() + 14);
        EXPECT_EQ(ChunksOf(*view).substr(before.size() - last.size()), u"не доставлено|" + last);
        // One message larger than the bound stays whole, alone, under its
        // header whether or not it had one.
        const HistoryMsgRecord large = Message(2, u"Анна", std::u16string(400, u'ж'), At(11, 0));
        view->AppendMessage(&large);
        EXPECT_EQ(view->GetShownCount(), 1u);
        EXPECT_EQ(ChunksOf(*view), kCutNote + std::u16string(u"[img]|[img]Анна (11:0) :|") +
                                       std::u16string(400, u'ж') + u"|");
    }
}

// Counts its paints.
class CountingHistory : public CHistoryWidget {
public:
    void Draw(CMemDC& dc) override {
        ++draws;
        CHistoryWidget::Draw(dc);
    }
    int draws = 0;
};

// A message of many smiles, shown as a chat opens with it (nothing holds the
// window's repaints), paints the view once, not once for each picture.
TEST_F(HistoryView, AMessageOfManySmilesPaintsTheViewOnce) {
    auto* view = new CountingHistory;
    view->SetWidth(200);
    view->SetHeight(100);
    m_view->GetParent()->AddChild(view);
    Paint();
    view->draws = 0;
    std::u16string text;
    for (int i = 0; i < 50; ++i) {
        text += FormatSmileTag(400 + i % 33) + u"<SMILE>id=";
    }
    const HistoryMsgRecord record = Message(2, u"Анна", text, At(8, 1));
    view->AppendMessage(&record);
    Turn();
    EXPECT_EQ(view->draws, 1);
}

}  // namespace
