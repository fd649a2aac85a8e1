// A flood of authorisation requests: a few boxes up at once, each showing
// the whole reason the queue kept, the rest waiting in the window's queue
// and coming up in the order they came as boxes go, only a bounded number
// of them held in memory; a repeated request of a requester shown or
// waiting goes; a requester counts as in sight (his temporary contact
// kept) only while his box is up; what is left unanswered at a close comes
// back at the next start, once its account has signed on.
#include <filesystem>
#include <string>
#include <vector>

#include "app/CAuthRequestBox.h"
#include "app/CAuthRequestQueue.h"
#include "tests/app/MainWinFixture.h"
#include "tests/app/ScreenSizes.h"
#include "ui/CImageWidget.h"
#include "ui/CLableWidget.h"
#include "ui/CScrollableWidget.h"
#include "ui/CScrollbar.h"
#include "ui/CTextFont.h"

namespace {

// A reason far longer than any box shows: words of one requester.
std::u16string LongReason(int number) {
    std::u16string reason;
    const std::u16string words =
        u"Добавь меня, номер " + std::u16string(1, char16_t(u'0' + number)) + u", пожалуйста. ";
    while (reason.size() < 8000) {
        reason += words;
    }
    return reason;
}

std::u16string Number(int number) {
    const std::string digits = std::to_string(number);
    return std::u16string(digits.begin(), digits.end());
}

std::u16string Asker(int number) {
    return u"asker" + Number(number) + u"@example.ru";
}

class AuthRequestQueue : public MainWinTest {
protected:
    void SetUp() override {
        MainWinTest::SetUp();
        m_accountId = StoreAccount(u"me@example.ru", true, true);
        StartWithAskers(7);
    }

    void StartWithAskers(int count) {
        Start();
        m_session = Session();
        ASSERT_NE(m_session, nullptr);
        m_askers.clear();
        CContactGroup* group = m_session->AddGroup(1, u"Гости");
        for (int i = 0; i < count; ++i) {
            m_askers.push_back(m_session->AddContactToList(Asker(i), u"Гость", group));
        }
        Deliver();
    }
    // As the program ends and starts again in the same folder.
    void Restart(int askers) {
        m_win.reset();
        CAccounts::ReleaseInstance();
        CHistoryStorage::ReleaseInstance();
        CSettingStorage::ReleaseInstance();
        FakeAppSession::InstallFactory();
        StartWithAskers(askers);
    }

    void Ask(int asker, const std::u16string& reason) {
        m_session->Deliver(m_askers[asker], reason, true);
    }
    // Answers "Нет" to the box on top until none is left: the askers in the
    // order their boxes came up.
    std::vector<int> RefuseAll() {
        std::vector<int> order;
        while (CAuthRequestBox* top = Top()) {
            order.push_back(AskerOf(top));
            EXPECT_LE(Win().GetHeldRequestCount(), CAuthRequestQueue::kHeldWaiting);
            TapOn(Button(u"Нет", top));
        }
        return order;
    }
    static size_t StoredRequests() { return CHistoryStorage::GetInstance()->CountAuthRequests(0); }
    // The box on top of the window, or null.
    CAuthRequestBox* Top() { return dynamic_cast<CAuthRequestBox*>(Win().GetChildren().back()); }
    int AskerOf(const CAuthRequestBox* box) const {
        for (int i = 0; i < 1000; ++i) {
            if (Asker(i) == box->GetRequest().from) {
                return i;
            }
        }
        return -1;
    }
    int InSight(int asker) {
        ZENTO_CAutoCriticalSection guard(&m_askers[asker]->lock);
        return m_askers[asker]->openChats;
    }

    int m_accountId = 0;
    FakeAppSession* m_session = nullptr;
    std::vector<CContact*> m_askers;
};

TEST_F(AuthRequestQueue, AFewBoxesAreUpTheRestComeInOrderAsEachGoes) {
    for (int i = 0; i < 7; ++i) {
        Ask(i, LongReason(i));
    }
    Deliver();
    const int shown = static_cast<int>(CAuthRequestQueue::kShownBoxes);
    ASSERT_EQ(Count<CAuthRequestBox>(), shown);
    EXPECT_EQ(Win().GetWaitingRequestCount(), 7u - shown);
    // The newest of those shown is on top, as every new box is.
    ASSERT_NE(Top(), nullptr);
    EXPECT_EQ(AskerOf(Top()), shown - 1);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(InSight(i), i < shown ? 1 : 0) << "asker " << i;
    }

    // Repeats of a requester shown and of one waiting go; nothing moves.
    Ask(1, u"ещё раз");
    Ask(5, u"и я ещё раз");
    Deliver();
    EXPECT_EQ(Count<CAuthRequestBox>(), shown);
    EXPECT_EQ(Win().GetWaitingRequestCount(), 7u - shown);

    // Each box closed brings the oldest waiting one up on top; the first
    // ones stay under them until the queue is empty.
    std::vector<int> order;
    while (CAuthRequestBox* top = Top()) {
        order.push_back(AskerOf(top));
        EXPECT_LE(Count<CAuthRequestBox>(), shown);
        TapOn(Button(u"Нет", top));
    }
    EXPECT_EQ(order, (std::vector<int>{2, 3, 4, 5, 6, 1, 0}));
    EXPECT_EQ(Count<CAuthRequestBox>(), 0);
    EXPECT_EQ(Win().GetWaitingRequestCount(), 0u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(InSight(i), 0) << "asker " << i;
    }

    // Answered, a requester may ask again.
    Ask(5, u"снова");
    Deliver();
    ASSERT_NE(Top(), nullptr);
    EXPECT_EQ(AskerOf(Top()), 5);
}

// A flood of requests: no more than a bound of them wait in memory, the
// rest in the store alone; a repeat of one stored alone goes too; each
// comes up in the order it came, and each answered one leaves the store.
TEST_F(AuthRequestQueue, AFloodWaitsInTheStoreBeyondABoundAndEachComesUpInOrder) {
    const int askers = static_cast<int>(3 * CAuthRequestQueue::kHeldWaiting);
    Restart(askers);
    for (int i = 0; i < askers; ++i) {
        Ask(i, u"Добавь меня, номер " + Number(i));
    }
    Deliver();
    const size_t shown = CAuthRequestQueue::kShownBoxes;
    EXPECT_EQ(Count<CAuthRequestBox>(), static_cast<int>(shown));
    EXPECT_EQ(Win().GetWaitingRequestCount(), askers - shown);
    EXPECT_EQ(Win().GetHeldRequestCount(), CAuthRequestQueue::kHeldWaiting);
    EXPECT_EQ(StoredRequests(), static_cast<size_t>(askers));
    // Repeats of a requester held and of one in the store alone.
    Ask(10, u"ещё раз");
    Ask(askers - 1, u"и я ещё раз");
    Deliver();
    EXPECT_EQ(Win().GetWaitingRequestCount(), askers - shown);
    EXPECT_EQ(StoredRequests(), static_cast<size_t>(askers));

    std::vector<int> expected;
    for (int i = static_cast<int>(shown) - 1; i < askers; ++i) {
        expected.push_back(i);
    }
    for (int i = static_cast<int>(shown) - 2; i >= 0; --i) {
        expected.push_back(i);
    }
    EXPECT_EQ(RefuseAll(), expected);
    EXPECT_EQ(Win().GetWaitingRequestCount(), 0u);
    EXPECT_EQ(StoredRequests(), 0u);
}

// At a close, the requests up in boxes, those waiting behind them and those
// still in the session's queue are kept; one answered "Нет" is not, one
// whose "Да" is not carried out yet is. At the next start they wait for
// their account's sign-on, then come up in the order they came; one of an
// account gone is dropped, and one whose "Да" the session keeps is left to
// the session.
TEST_F(AuthRequestQueue, WhatIsLeftUnansweredComesBackAtTheNextStartOnceSignedOn) {
    for (int i = 0; i < 5; ++i) {
        Ask(i, u"Добавь меня, номер " + Number(i));
    }
    Deliver();
    TapOn(Button(u"Нет", Top()));  // 2 answered
    m_session->holdAdds = true;
    ASSERT_EQ(AskerOf(Top()), 3);
    TapOn(Button(u"Да", Top()));  // 3's answer not carried out yet
    Tick();
    ASSERT_EQ(m_session->added.size(), 1u);
    // Two more the window has not taken yet, and one of an account gone.
    Ask(5, u"Номер 5");
    Ask(6, u"Номер 6");
    AuthRequestRecord orphan;
    orphan.account = m_accountId + 100;
    orphan.uid = u"nobody@example.ru";
    CHistoryStorage::GetInstance()->AddAuthRequest(orphan);
    // A "Да" the session keeps to ask again after its sign-on: the question
    // comes back from there, not from the window's own row too.
    WaitingRecord grant;
    grant.account = m_accountId;
    grant.kind = kWaitingAuthorization;
    grant.uid = Asker(4);
    CHistoryStorage::GetInstance()->AddWaiting(grant);

    // The next start does not sign on by itself.
    for (LoginRecord login : CHistoryStorage::GetInstance()->GetLogins()) {
        login.fAutoConnect = false;
        CHistoryStorage::GetInstance()->UpdateLogin(login);
    }
    Restart(7);
    EXPECT_EQ(Count<CAuthRequestBox>(), 0);
    EXPECT_EQ(Win().GetWaitingRequestCount(), 5u);
    EXPECT_EQ(StoredRequests(), 5u) << "the request of an account gone must go";
    m_session->Connect(nullptr);
    m_session->AcceptLogin();
    Deliver();
    EXPECT_EQ(Count<CAuthRequestBox>(), static_cast<int>(CAuthRequestQueue::kShownBoxes));
    EXPECT_EQ(RefuseAll(), (std::vector<int>{3, 5, 6, 1, 0}));
    EXPECT_EQ(StoredRequests(), 0u);
}

// A letter that carries a request is released (its acknowledgement lets the
// server delete it) only once the request is in the file, as another
// program sees it: a kill in between must not lose the request.
TEST_F(AuthRequestQueue, ALetterWithARequestIsReleasedOnlyOnceTheRequestIsInTheFile) {
    const std::filesystem::path file = m_home->Path() / "data" / "vqz.dbs";
    std::vector<int> rowsAtTheRelease;
    m_session->onStored = [&] {
        rowsAtTheRelease.push_back(RowsSeenFromOutside(file, "TbAuthRequests"));
    };
    m_session->DeliverLetter(m_askers[0], u"Добавь меня", 0x01DC'0000'0000'0000ULL, 41, 5, true);
    Deliver();
    ASSERT_EQ(Count<CAuthRequestBox>(), 1);
    EXPECT_EQ(m_session->stored, std::vector<uint64_t>{5});
    EXPECT_EQ(rowsAtTheRelease, std::vector<int>{1});
}

// Reasons of every day and of the edges: a short one, two lines, 256
// characters, one cut at 256, eight short lines (about 200 characters), 24
// short lines, and the longest kept reason in wide letters.
const std::u16string kTwoLines = u"Привет! Это Настя из соседнего отдела. Добавь меня, пожалуйста.";
const std::u16string kEightLines =
    u"Привет! Это Настя, из 10 «Б».\nМы учились вместе в школе.\nПомнишь меня? Я сидела у "
    u"окна.\nНашла тебя через поиск.\nДобавь меня, пожалуйста.\nЗовём тебя на встречу "
    u"класса.\nБудут все наши, приходи!\nСпасибо!";

std::u16string ShortLines(int count) {
    std::u16string reason;
    for (int i = 1; i <= count; ++i) {
        reason += (i > 1 ? u"\nСтрока " : u"Строка ") + Number(i);
    }
    return reason;
}

std::u16string WideLetters() {
    return std::u16string(CAuthRequestQueue::kKeptReasonChars, u'Ш');
}

std::u16string Without(std::u16string text, const std::u16string& part) {
    for (size_t at = text.find(part); at != std::u16string::npos; at = text.find(part, at)) {
        text.erase(at, part.size());
    }
    return text;
}

// Who asks always shows whole, under the title; the whole reason the queue
// kept follows, wrapped, above the note: in one block with the panel grown
// to hold it, or, when even the whole screen's height cannot, scrolled under
// the requester's lines, which stay put while the finger takes the reason to
// its end. Texts from a contact keep arriving meanwhile, as in a flood.
class AuthRequestLayout : public MainWinTest, public ::testing::WithParamInterface<ScreenSize> {
protected:
    static CLableWidget* Label(CWidget* box, const ZENTO_CString& text) {
        for (CWidget* child : box->GetChildren()) {
            auto* label = dynamic_cast<CLableWidget*>(child);
            if (label != nullptr && label->GetText() == text) {
                return label;
            }
        }
        return nullptr;
    }
    // The label of the box whose text starts with that of the requester.
    static CLableWidget* WhoAsks(CWidget* box) {
        for (CWidget* child : box->GetChildren()) {
            auto* label = dynamic_cast<CLableWidget*>(child);
            if (label != nullptr && Text(label->GetText()).rfind(u"Пользователь ", 0) == 0) {
                return label;
            }
        }
        return nullptr;
    }
    // The rows the label's text covers, on the screen (centred in it when
    // it is told so).
    static std::pair<int, int> TextRows(const CLableWidget& label) {
        const int top =
            label.GetAbsY() +
            ((label.m_alignment & 12) == 4 ? (label.GetHeight() - label.GetTextHeight()) / 2 : 0);
        return {top, top + label.GetTextHeight()};
    }
    static std::pair<int, int> TextColumns(const CLableWidget& label) {
        const int left =
            label.GetAbsX() +
            ((label.m_alignment & 3) == 1 ? (label.GetWidth() - label.GetTextWidth()) / 2 : 0);
        return {left, left + label.GetTextWidth()};
    }
    // A texts' flood: one more from the contact.
    void OneMoreText() { m_session->Deliver(m_talker, u"Текст " + Number(++m_texts), false); }
    // Strokes of the finger up over the view, texts arriving in between,
    // until the reason's end is in sight.
    void ScrollToTheEnd(CScrollableWidget* view) {
        const int x = view->GetAbsX() + view->GetFrame()->GetWidth() / 2;
        const int bottom = view->GetAbsY() + view->GetHeight() - 2;
        const int lowest = view->GetHeight() - view->GetContentHeight();
        for (int i = 0; i < 60 && view->GetContentY() > lowest; ++i) {
            OneMoreText();
            Win().DispatchMouse(kMousePressFirst, x, bottom);
            Win().DispatchMouse(kMousePress, x, bottom);
            for (int step = 1; step <= 4; ++step) {
                Win().DispatchMouse(kMouseMove, x, bottom - step * (view->GetHeight() - 4) / 4);
                Turn();
            }
            Win().DispatchMouse(kMouseUp, x, bottom - (view->GetHeight() - 4));
            Deliver();
            Tick(3);
        }
        EXPECT_EQ(view->GetContentY(), lowest) << "the reason's end never came in sight";
    }

    FakeAppSession* m_session = nullptr;
    CContact* m_talker = nullptr;
    int m_texts = 0;
};

TEST_P(AuthRequestLayout, WhoAsksShowsWholeAndTheWholeKeptReasonUnderIt) {
    OnScreen(GetParam(), [&] {
        StoreAccount(u"me@example.ru", true, true);
        Start();
        m_session = Session();
        ASSERT_NE(m_session, nullptr);
        m_talker = m_session->AddContactToList(u"anna@example.ru", u"Анна", nullptr);
        m_session->AcceptLogin();
        Deliver();
        const std::u16string full = LongReason(3).substr(0, CAuthRequestQueue::kKeptReasonChars);
        const std::u16string reasons[] = {u"Привет!",  kTwoLines,      full,         LongReason(4),
                                          kEightLines, ShortLines(24), WideLetters()};
        int asker = 0;
        for (const std::u16string& reason : reasons) {
            SCOPED_TRACE("reason " + std::to_string(asker));
            // The 24 lines come from an address longer than a line.
            const std::u16string from = reason == ShortLines(24)
                                            ? u"a.very.long.address.of.a.stranger.who.asks" +
                                                  Number(asker++) + u"@mail.example.ru"
                                            : Asker(asker++);
            CContact* contact = m_session->AddContactToList(from, u"Гость", nullptr);
            OneMoreText();
            m_session->Deliver(contact, reason, true);
            OneMoreText();
            Deliver();
            auto* box = Find<CAuthRequestBox>();
            ASSERT_NE(box, nullptr);
            const std::u16string kept = CAuthRequestQueue::CutReason(reason);
            EXPECT_EQ(box->GetRequest().reason, kept);
            const int s = GetScale();
            const int textWidth = Win().GetWidth() - 16 * s;
            const std::u16string head =
                Text(WrapTextToWidth(ZENTO_CString(u"Пользователь " + box->GetRequest().from +
                                                   u"\nзапрашивает авторизацию:"),
                                     textWidth, nullptr));
            const std::u16string question =
                head + u"\n" + Text(WrapTextToWidth(ZENTO_CString(kept), textWidth, nullptr));
            EXPECT_EQ(Text(box->m_question), question);
            if (reason == kEightLines) {
                EXPECT_EQ(question.find(u"\r\n"), std::u16string::npos)
                    << "a line that fits was broken";
            }

            const CImageWidget* panel = Find<CImageWidget>({}, box);
            CLableWidget* title = Label(box, box->m_title);
            CLableWidget* asks = WhoAsks(box);
            CLableWidget* note = Label(box, box->m_note);
            ASSERT_TRUE(panel != nullptr && title != nullptr && asks != nullptr && note != nullptr);
            EXPECT_GE(panel->GetAbsY(), 0) << "the panel stays on the screen";
            EXPECT_EQ(panel->GetAbsY() + panel->GetHeight(), Win().GetHeight());
            EXPECT_LE(TextRows(*title).second, TextRows(*asks).first) << "under the title";
            EXPECT_LE(TextRows(*asks).second, TextRows(*note).first) << "above the note";
            EXPECT_LE(TextRows(*note).second, box->GetButtonBar()->GetAbsY())
                << "above the buttons";
            EXPECT_GE(TextColumns(*asks).first, 0) << "within the screen's sides";
            EXPECT_LE(TextColumns(*asks).second, box->GetWidth()) << "within the screen's sides";
            auto* view = Find<CScrollableWidget>({}, box);
            if (reason == ShortLines(24)) {
                EXPECT_NE(view, nullptr) << "24 lines fit no screen: they scroll";
            }
            if (view == nullptr) {
                EXPECT_EQ(Text(asks->GetText()), question) << "the whole question in one block";
            } else {
                // The requester's lines whole above, the reason below them.
                EXPECT_EQ(Text(asks->GetText()), head);
                EXPECT_LE(TextRows(*asks).second, view->GetAbsY());
                EXPECT_LE(view->GetAbsY() + view->GetHeight(), TextRows(*note).first);
                auto* shown = Find<CLableWidget>({}, view);
                ASSERT_NE(shown, nullptr);
                EXPECT_EQ(Without(Text(shown->GetText()), u"\r\n"), kept);
                EXPECT_LE(shown->GetAbsX() + shown->GetTextWidth(), view->GetBar()->GetAbsX())
                    << "clear of the bar";
                EXPECT_EQ(view->GetContentHeight(), shown->GetTextHeight());
                EXPECT_TRUE(view->GetBar()->IsVisible());
                const int headY = asks->GetAbsY();
                ScrollToTheEnd(view);
                EXPECT_EQ(asks->GetAbsY(), headY) << "who asks stays put";
                EXPECT_EQ(Find<CAuthRequestBox>(), box) << "the box stays up";
            }
            TapOn(Button(u"Нет", box));
            Deliver();
        }
        EXPECT_EQ(Find<CAuthRequestBox>(), nullptr);
    });
}

const ScreenSize kBoxScreens[] = {{"240x320", 1}, {"480x640", 2}, {"320x240", 1}};
INSTANTIATE_TEST_SUITE_P(Sizes, AuthRequestLayout, ::testing::ValuesIn(kBoxScreens),
                         ScreenSizeName);

// The box of a two-line reason, of the longest one the queue keeps, of
// eight and of 24 short lines and of the longest in wide letters: the
// requester's two lines, then the reason, whole or scrolled at its start,
// the note and the answers.
enum class Reason { TwoLines, Longest, EightLines, ManyLines, WideLetters };

struct PictureCase {
    ScreenSize screen;
    Reason reason;
};

const char* NameOf(Reason reason) {
    switch (reason) {
        case Reason::TwoLines:
            return "two_lines";
        case Reason::Longest:
            return "longest";
        case Reason::EightLines:
            return "eight_lines";
        case Reason::ManyLines:
            return "24_lines";
        case Reason::WideLetters:
            return "wide_letters";
    }
    return "";
}

std::u16string TextOf(Reason reason) {
    switch (reason) {
        case Reason::TwoLines:
            return kTwoLines;
        case Reason::Longest:
            return LongReason(7);
        case Reason::EightLines:
            return kEightLines;
        case Reason::ManyLines:
            return ShortLines(24);
        case Reason::WideLetters:
            return WideLetters();
    }
    return {};
}

class AuthRequestPictures : public MainWinTest,
                            public ::testing::WithParamInterface<PictureCase> {};

TEST_P(AuthRequestPictures, AReasonShowsWhole) {
    const PictureCase& c = GetParam();
    OnScreen(c.screen, [&] {
        StoreAccount(u"me@example.ru", true, true);
        Start();
        FakeAppSession* session = Session();
        ASSERT_NE(session, nullptr);
        CContact* asker = session->AddContactToList(u"asker@example.ru", u"Гость", nullptr);
        Deliver();
        session->Deliver(asker, TextOf(c.reason), true);
        Deliver();
        ASSERT_NE(Find<CAuthRequestBox>(), nullptr);
        Paint();
        EXPECT_TRUE(MatchesGoldenPicture(std::string("auth_request_") + NameOf(c.reason) + "_" +
                                         c.screen.name));
    });
}

std::string PictureCaseName(const ::testing::TestParamInfo<PictureCase>& info) {
    const char* names[] = {"TwoLines_", "Longest_", "EightLines_", "ManyLines_", "WideLetters_"};
    return names[static_cast<int>(info.param.reason)] +
           std::string(info.param.screen.name).replace(3, 1, "_");
}

std::vector<PictureCase> AllPictures() {
    std::vector<PictureCase> cases;
    for (Reason reason : {Reason::TwoLines, Reason::Longest, Reason::EightLines, Reason::ManyLines,
                          Reason::WideLetters}) {
        for (const ScreenSize& screen : kBoxScreens) {
            cases.push_back({screen, reason});
        }
    }
    return cases;
}
INSTANTIATE_TEST_SUITE_P(Sizes, AuthRequestPictures, ::testing::ValuesIn(AllPictures()),
                         PictureCaseName);

}  // namespace
