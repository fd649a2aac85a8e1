// The contact list: the merged model of several accounts, order, filters,
// collapsing, header counts, and what the rows show.
#include <algorithm>

#include "app/ContactImageSet.h"
#include "app/MainWinStandIns.h"
#include "tests/app/ContactListFixture.h"
#include "tests/app/ScreenSizes.h"
#include "ui/CScrollableWidget.h"
#include "ui/CScrollbar.h"
#include "ui/SkinImages.h"

namespace {

using Uids = std::vector<std::u16string>;

std::u16string LabelText(CLableWidget* label) {
    return label != nullptr ? Text(label->GetText()) : u"<none>";
}

TEST_F(TwoAccounts, AccountsThenGroupsByIdThenOnlineFirstAndNicknamesByCodeUnit) {
    EXPECT_EQ(List()->GetUids(),
              (Uids{// account 1, group 1
                    u"vera@example.ru", u"gleb@example.ru",
                    // group 2: Latin capital, Latin small, Cyrillic capital (the
                    // not-authorised one among them), Cyrillic small, offline last
                    u"zoe@example.ru", u"adam@example.ru", u"boris@example.ru", u"yan@example.ru",
                    u"anna@example.ru", u"bob@example.ru",
                    // the phone and conference groups come after the user's groups
                    u"79161234567", u"family@conference.example.ru",
                    // account 2
                    u"dina@example.ru"}));
    // Groups of one name in two accounts stay two headers.
    ASSERT_NE(Group(u"Друзья", 1), nullptr);
    EXPECT_NE(Group(u"Друзья", 0), Group(u"Друзья", 1));
    EXPECT_LT(Group(u"Друзья", 0)->GetY(), Group(u"Пустая")->GetY());
    EXPECT_LT(Group(u"Пустая")->GetY(), Group(u"Телефоны")->GetY());
    EXPECT_LT(Group(u"Конференции")->GetY(), Group(u"Друзья", 1)->GetY());
}

TEST_F(TwoAccounts, HeadersCountOnlineAndTotalLeavingOutHiddenRemovedAndNotAuthorised) {
    struct Case {
        const char16_t* name;
        int online;
        int total;
    } cases[] = {{u"Друзья", 1, 2},
                 {u"Работа", 4, 6},
                 {u"Пустая", 0, 0},
                 {u"Телефоны", 0, 1},
                 {u"Конференции", 1, 1}};
    for (const Case& c : cases) {
        CGroupWidject* group = Group(c.name);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->GetOnlineCount(), c.online);
        EXPECT_EQ(group->GetTotalCount(), c.total);
        CGroupNameButton* header = group->GetHeader();
        // The header reads: name " (", online count, "/" total ")".
        EXPECT_EQ(Text(header->GetText()).substr(Text(header->GetText()).size() - 2), u" (");
        EXPECT_GT(header->GetOnlineText().GetWidth(), 0);
        EXPECT_GT(header->GetTotalText().GetWidth(), header->GetOnlineText().GetWidth());
    }
    EXPECT_EQ(Row(u"hid@example.ru"), nullptr);
    EXPECT_EQ(Row(u"rem@example.ru"), nullptr);
}

TEST_F(TwoAccounts, AStatusChangeResortsAndRecountsItsGroup) {
    SetStatus(m_boris, ImStatusOffline);
    Deliver();
    const Uids shown = List()->GetUids();
    const auto boris = std::find(shown.begin(), shown.end(), u"boris@example.ru");
    const auto bob = std::find(shown.begin(), shown.end(), u"bob@example.ru");
    // Both offline now: Bob before Борис by code unit.
    ASSERT_NE(boris, shown.end());
    EXPECT_EQ(boris, bob + 1);
    EXPECT_EQ(Group(u"Работа")->GetOnlineCount(), 3);
}

TEST_F(TwoAccounts, OnlineOnlyHidesOfflineAndNotAuthorisedRows) {
    SaveSettings([](SettingsRecord& s) { s.fShowOnlineOnly = true; });
    EXPECT_TRUE(List()->GetOnlineOnly());
    EXPECT_EQ(List()->GetUids(),
              (Uids{u"vera@example.ru", u"zoe@example.ru", u"adam@example.ru", u"boris@example.ru",
                    u"anna@example.ru", u"family@conference.example.ru", u"dina@example.ru"}));
    // The headers still count every member.
    EXPECT_EQ(Group(u"Работа")->GetTotalCount(), 6);
    // A contact coming online shows up without a rebuild.
    CContact* gleb = m_first->Find(u"gleb@example.ru");
    SetStatus(gleb, ImStatusOnline);
    Deliver();
    EXPECT_EQ(List()->GetUids()[1], u"gleb@example.ru");
}

TEST_F(TwoAccounts, WithoutGroupsRowsStandInUidOrderUnsortedAndUnfiltered) {
    SaveSettings([](SettingsRecord& s) {
        s.fShowGroups = false;
        s.fShowOnlineOnly = true;
    });
    EXPECT_EQ(Find<CGroupWidject>(), nullptr);
    EXPECT_EQ(List()->GetUids(),
              (Uids{u"gleb@example.ru", u"vera@example.ru", u"adam@example.ru", u"anna@example.ru",
                    u"bob@example.ru", u"boris@example.ru", u"yan@example.ru", u"zoe@example.ru",
                    u"79161234567", u"family@conference.example.ru", u"dina@example.ru"}));
}

TEST_F(TwoAccounts, EmptyGroupsGoWhenTheSettingSaysSo) {
    ASSERT_NE(Group(u"Пустая"), nullptr);
    SaveSettings([](SettingsRecord& s) { s.fShowEmptyGroup = false; });
    EXPECT_EQ(Group(u"Пустая"), nullptr);
    EXPECT_NE(Group(u"Работа"), nullptr);
}

TEST_F(TwoAccounts, TappingAHeaderCollapsesTheGroupAndTheGroupsBelowMoveUp) {
    CGroupWidject* work = Group(u"Работа");
    CGroupWidject* below = Group(u"Пустая");
    const int belowY = below->GetY();
    const int expandedHeight = work->GetHeight();
    EXPECT_EQ(work->GetHeader()->m_currentImage, Skin(CGroupWidject::kExpandedImageId));

    TapOn(work->GetHeader());
    EXPECT_FALSE(work->IsExpanded());
    EXPECT_EQ(work->GetHeader()->m_currentImage, Skin(CGroupWidject::kCollapsedImageId));
    EXPECT_EQ(work->GetHeight(), work->GetHeader()->GetHeight());
    EXPECT_EQ(below->GetY(), belowY - (expandedHeight - work->GetHeight()));
    const Uids shown = List()->GetUids();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), u"zoe@example.ru"), 0);
    EXPECT_EQ(List()->GetScrollView()->GetContentHeight(), List()->GetRowList()->GetHeight());

    TapOn(work->GetHeader());
    EXPECT_TRUE(work->IsExpanded());
    EXPECT_EQ(below->GetY(), belowY);
}

TEST_F(TwoAccounts, GroupsStartCollapsedWhenTheSettingSaysSo) {
    SettingsRecord settings = CSettingStorage::GetInstance()->GetSettings();
    settings.fCollapseGroup = true;
    settings.fShowBlogStatus = !settings.fShowBlogStatus;  // a change that rebuilds
    CSettingStorage::GetInstance()->SaveSettings(settings);
    Deliver();
    EXPECT_FALSE(Group(u"Работа")->IsExpanded());
    EXPECT_TRUE(List()->GetUids().empty());
}

TEST_F(TwoAccounts, RowsShowTitlesTextsAndTheirKindsPictures) {
    CContactWidget* boris = Row(u"boris@example.ru");
    ASSERT_NE(boris, nullptr);
    EXPECT_EQ(LabelText(boris->GetNameLabel()), u"Борис");
    EXPECT_EQ(LabelText(boris->GetStatusLabel()), u"Отошел : на обеде");
    EXPECT_EQ(boris->GetStatusImage()->m_image, Skin(114));
    EXPECT_EQ(LabelText(Row(u"zoe@example.ru")->GetStatusLabel()), u"В сети");

    // A phone contact: no status picture, the name where it would be, the
    // number on the status line.
    CContactWidget* phone = Row(u"79161234567");
    EXPECT_EQ(phone->GetStatusImage(), nullptr);
    EXPECT_EQ(phone->GetNameLabel()->GetX(), phone->GetAvatarBox() + 7 * GetScale());
    EXPECT_EQ(LabelText(phone->GetStatusLabel()), u"79161234567");
    EXPECT_EQ(phone->GetScaledAvatar()->GetWidth(), Win().GetDefaultAvatar(2).GetWidth());

    // A conference: no status picture and no status line.
    CContactWidget* conference = Row(u"family@conference.example.ru");
    EXPECT_EQ(conference->GetStatusImage(), nullptr);
    EXPECT_EQ(conference->GetStatusLabel(), nullptr);
}

TEST_F(TwoAccounts, TypingAndNewMessagePicturesReplaceTheStatusPicture) {
    CContactWidget* boris = Row(u"boris@example.ru");
    {
        ZENTO_CAutoCriticalSection guard(&m_boris->lock);
        m_boris->typing = 1;
        m_boris->Signal();
    }
    Deliver();
    EXPECT_EQ(boris->GetStatusImage()->m_image, Skin(CCntListWidget::kTypingImageId));
    {
        ZENTO_CAutoCriticalSection guard(&m_boris->lock);
        m_boris->unread = 1;
        m_boris->Signal();
    }
    Deliver();
    EXPECT_EQ(boris->GetStatusImage()->m_image, Skin(CCntListWidget::kNewMessageImageId));
    m_boris->ClearPending();
    {
        ZENTO_CAutoCriticalSection guard(&m_boris->lock);
        m_boris->typing = 0;
        m_boris->Signal();
    }
    Deliver();
    EXPECT_EQ(boris->GetStatusImage()->m_image, Skin(114));
}

TEST_F(TwoAccounts, ALongMicroblogLineIsCutToTheRowWithDots) {
    CContactWidget* vera = Row(u"vera@example.ru");
    ASSERT_FALSE(vera->GetBlogLabels().empty());
    CLableWidget* line = vera->GetBlogLabels()[0];
    const std::u16string shown = LabelText(line);
    EXPECT_TRUE(shown.ends_with(u"..."));
    EXPECT_LT(shown.size(), 200u);
    EXPECT_LE(line->GetX() + line->GetWidth(), vera->GetWidth() + 1);
    // The blog icon of the OVTP network stands beside it.
    EXPECT_NE(Find<CImageWidget>(
                  [&](CImageWidget& image) {
                      return image.m_image == Skin(CCntListWidget::kBlogImageId);
                  },
                  vera),
              nullptr);
}

TEST_F(TwoAccounts, AnAccountsEmptyListRemovesOnlyItsRowsAndANullListRemovesAll) {
    CCntList emptied(m_second, nullptr);
    EXPECT_EQ(List()->SetContactList(&emptied), -1);
    Uids shown = List()->GetUids();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), u"dina@example.ru"), 0);
    EXPECT_EQ(shown.front(), u"vera@example.ru");
    EXPECT_FALSE(List()->HoldsAccount(m_secondId));

    EXPECT_EQ(List()->SetContactList(nullptr), 0);
    EXPECT_TRUE(List()->GetUids().empty());
    EXPECT_EQ(Find<CGroupWidject>(), nullptr);
}

TEST_F(TwoAccounts, EveryListedContactsNicknameIsStoredWithItsAccount) {
    std::unique_ptr<ContactInfoRecord> boris =
        CHistoryStorage::GetInstance()->GetContactInfo(m_firstId, u"boris@example.ru");
    ASSERT_NE(boris, nullptr);
    EXPECT_EQ(boris->nickname, u"Борис");
    EXPECT_NE(CHistoryStorage::GetInstance()->GetContactInfo(m_secondId, u"dina@example.ru"),
              nullptr);
    // A hidden contact is not the list's business.
    EXPECT_EQ(CHistoryStorage::GetInstance()->GetContactInfo(m_firstId, u"hid@example.ru"),
              nullptr);
}

TEST_F(TwoAccounts, ATappedRowOpensItsChat) {
    m_first->Deliver(m_vera, u"привет");
    Deliver();
    ASSERT_EQ(Text(Win().GetShield()->GetCaption()), u"1");
    // The first row is on screen at every size.
    TapOn(Row(u"vera@example.ru"));
    Win().GetTabWidget()->FinishSlide();
    // Her chat came forward and is read; the tab under it stays the list.
    EXPECT_EQ(Text(Win().GetShield()->GetCaption()), u"");
    EXPECT_EQ(Win().GetTabWidget()->GetActivePage(), Win().GetContactsPage());
}

// A screen over the list (a chat) hides every row: contacts coming and going
// meanwhile, as strangers do one a text past their bound, make or walk no
// row for each change. Once the screen goes, the next picture shows the list
// as a rebuild would, and the rows that came are there to tap.
// How the screen over the list goes: closed and the window painted, or slid
// away as a chat leaves, whose first picture must already show the rows.
enum class CoverGoes { kClosed, kSlidAway };

class HiddenListChanges : public TwoAccounts, public ::testing::WithParamInterface<CoverGoes> {};

TEST_P(HiddenListChanges, ReachItsRowsOnceTheListShows) {
    CGroupWidject* work = Group(u"Работа");
    ASSERT_NE(work, nullptr);
    const auto rowsOf = [](CGroupWidject* group) {
        std::vector<CWidget*> rows = group->GetRowList()->m_items;
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    const std::vector<CWidget*> before = rowsOf(work);
    auto* cover = new CWidget;
    cover->SetWidth(Win().GetWidth());
    cover->SetHeight(Win().GetHeight());
    cover->SetBackgroundMode(2);
    cover->SetBackgroundColor(0xFFFFFFFF);
    Win().AddChild(cover);
    CContactGroup* group = m_boris->group;
    CContact* previous = nullptr;
    for (int i = 0; i < 20; ++i) {
        const std::string uid = "new" + std::to_string(i) + "@example.ru";
        Put(m_first, std::u16string(uid.begin(), uid.end()), u"Новый", group);
        if (previous != nullptr) {
            group->RemoveContact(previous);
            m_first->CreateContactList()->RemoveContact(previous);
        }
        previous =
            m_first->CreateContactList()->FindContact(std::u16string(uid.begin(), uid.end()));
        Publish(m_first);
        ASSERT_EQ(rowsOf(work), before) << "a row made or closed under the screen, change " << i;
    }
    if (GetParam() == CoverGoes::kClosed) {
        cover->Close();
        Paint();
    } else {
        // The slide paints the screen it brings before its first step.
        cover->ReplaceWith(nullptr, nullptr, true, true);
        ASSERT_TRUE(Win().IsSliding());
    }
    // Read from the rows themselves, as painted.
    std::vector<std::u16string> shown;
    for (CWidget* item : work->GetRowList()->m_items) {
        shown.push_back(static_cast<CContactWidget*>(item)->GetContact()->uid);
    }
    EXPECT_NE(std::find(shown.begin(), shown.end(), u"new19@example.ru"), shown.end());
    EXPECT_EQ(std::find(shown.begin(), shown.end(), u"new18@example.ru"), shown.end());
    const Uids painted = List()->GetUids();
    const int online = work->GetOnlineCount();
    List()->Rebuild();
    EXPECT_EQ(painted, List()->GetUids());
    EXPECT_EQ(online, Group(u"Работа")->GetOnlineCount());
}

INSTANTIATE_TEST_SUITE_P(CoverGoes, HiddenListChanges,
                         ::testing::Values(CoverGoes::kClosed, CoverGoes::kSlidAway),
                         [](const ::testing::TestParamInfo<CoverGoes>& info) {
                             return info.param == CoverGoes::kClosed ? "Closed" : "SlidAway";
                         });

// --- rows on their own ---------------------------------------------------------------

struct HeightCase {
    bool avatars;
    int avatarSize;
    bool blog;
    int height;  // at scale 1
};

class RowHeights : public ContactListTest, public ::testing::WithParamInterface<HeightCase> {};

TEST_P(RowHeights, FollowTheAvatarAndBlogSettings) {
    Start();
    const HeightCase& c = GetParam();
    SettingsRecord settings = CSettingStorage::GetInstance()->GetSettings();
    settings.fShowAvatar = c.avatars;
    settings.AvatarSize = c.avatarSize;
    settings.fShowBlogStatus = c.blog;
    CSettingStorage::GetInstance()->SaveSettings(settings);
    CContactWidget row;
    const int s = GetScale();
    // The table's heights at scale 1; at scale 2 every term doubles but the 5.
    const int expected = s == 1              ? c.height
                         : !c.avatars        ? 50
                         : c.avatarSize == 1 ? (c.blog ? 80 : 65)
                                             : 95;
    EXPECT_EQ(row.GetHeight(), expected);
    EXPECT_EQ(row.GetAvatarBox(), (c.avatarSize == 1 ? 30 : 45) * s);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RowHeights,
    ::testing::Values(HeightCase{false, 0, true, 25}, HeightCase{false, 1, false, 25},
                      HeightCase{true, 1, false, 35}, HeightCase{true, 1, true, 40},
                      HeightCase{true, 0, false, 50}, HeightCase{true, 0, true, 50}));

TEST(ContactRowText, StatusLinesForEveryIdAndBeyondTheTable) {
    EXPECT_EQ(CContactWidget::StatusLine(ImStatusAway, u"обед"), u"Отошел : обед");
    EXPECT_EQ(CContactWidget::StatusLine(ImStatusNotAuthorized, u""), u"Не авторизованный");
    EXPECT_EQ(CContactWidget::StatusLine(ImStatusConnecting, u""), u"Подключение");
    EXPECT_EQ(CContactWidget::StatusLine(10, u""), u"В сети");
    EXPECT_EQ(CContactWidget::StatusLine(1234, u"x"), u"В сети : x");
    EXPECT_EQ(CContactWidget::StatusLine(-3, u""), u"");
}

TEST(ContactRowText, BlogTextsAreCutUntilTheyFitAndTheCuttingAlwaysEnds) {
    CTextFont& font = CContactWidget::RowFont();
    const std::u16string long300(300, u'ш');
    const int dots = font.GetCharWidth(u'.') * 3;
    struct Case {
        std::u16string text;
        int room;
    } cases[] = {{long300, 120}, {long300, 100000},   {u"коротко", 100000},
                 {long300, 0},   {long300, dots - 1}, {u"ab", 0},
                 {u"", 0}};
    for (const Case& c : cases) {
        const std::u16string fitted = CContactWidget::FitBlogText(c.text, c.room, font);
        auto widthOf = [&font](const std::u16string& text) {
            int width = 0;
            for (char16_t ch : text) {
                width += font.GetCharWidth(ch);
            }
            return width;
        };
        const std::u16string cut = c.text.substr(0, CContactWidget::kMaxBlogChars);
        if (cut.size() <= 3 || widthOf(cut) <= c.room) {
            EXPECT_EQ(fitted, cut);
        } else if (c.room < dots) {
            // Not even the dots fit: they are what is left.
            EXPECT_EQ(fitted, u"...");
        } else {
            EXPECT_TRUE(fitted.ends_with(u"...")) << c.room;
            EXPECT_LE(widthOf(fitted), c.room);
        }
    }
}

}  // namespace

namespace {

int WidthIn(CTextFont& font, const std::u16string& text) {
    int width = 0;
    for (char16_t ch : text) {
        width += font.GetCharWidth(ch);
    }
    return width;
}

TEST(ContactRowText, AStatusLineTooLongEndsInAnEllipsisWithinItsRoom) {
    CTextFont& font = CContactWidget::RowFont();
    const std::u16string line = u"Отошел : на работе до шести";
    const int whole = WidthIn(font, line);
    EXPECT_EQ(CContactWidget::FitStatusText(line, whole, font), line);
    // Not even the ellipsis fits: it is what is left.
    EXPECT_EQ(CContactWidget::FitStatusText(line, 1, font), u"\u2026");
    for (int room : {whole - 1, whole / 2, WidthIn(font, u"Отошел :") + 1}) {
        const std::u16string fitted = CContactWidget::FitStatusText(line, room, font);
        SCOPED_TRACE(room);
        ASSERT_FALSE(fitted.empty());
        EXPECT_EQ(fitted.back(), u'\u2026');
        EXPECT_LE(WidthIn(font, fitted), room);
        // What is left is the line's start, without a blank before the cut.
        const std::u16string kept = fitted.substr(0, fitted.size() - 1);
        EXPECT_EQ(line.substr(0, kept.size()), kept);
        EXPECT_TRUE(kept.empty() || kept.back() != u' ');
    }
}

// The list's bar under the finger, with texts arriving from one of its
// contacts all the while: a tap on the thumb moves nothing, wherever the
// thumb is; taps on the track's lowest row, just above the down arrow, page
// down to the list's end. (The bar used to take its place back from the
// thumb's row at every release: each tap on the thumb crept the list up.)
class ListBar : public ContactListTest, public ::testing::WithParamInterface<ScreenSize> {};

TEST_P(ListBar, ATapOnTheThumbMovesNothingAndTheTrackBelowItReachesTheEnd) {
    OnScreen(GetParam(), [&] {
        StoreAccount(u"me@example.ru", true, true);
        Start();
        FakeAppSession* session = Session();
        ASSERT_NE(session, nullptr);
        CContactGroup* group = session->AddGroup(1, u"Друзья");
        CContact* talker = nullptr;
        for (int i = 0; i < 80; ++i) {
            const std::string n = std::to_string(100 + i);
            const std::u16string number(n.begin(), n.end());
            CContact* contact =
                Put(session, u"c" + number + u"@example.ru", u"Друг " + number, group);
            talker = i == 40 ? contact : talker;
        }
        session->AcceptLogin();
        Publish(session);
        Paint();
        CScrollableWidget* view = List()->GetScrollView();
        CScrollbar* bar = view->GetBar();
        ASSERT_TRUE(bar != nullptr && bar->IsVisible() && bar->GetTravel() > 0);
        const int x = bar->GetAbsX() + bar->GetWidth() / 2;
        int texts = 0;
        const auto tapBar = [&](int y) {
            session->Deliver(talker, u"Текст " + std::u16string(1, u'0' + texts++ % 10));
            Tap(x, bar->GetAbsY() + y);
            Deliver();
        };
        const int lowest =
            bar->GetHeight() - SkinImage(CScrollbar::kDownArrowImage)->GetHeight() - 1;
        const int end = view->GetHeight() - view->GetContentHeight();
        for (int i = 0; i < 100 && view->GetContentY() > end; ++i) {
            const int before = view->GetContentY();
            tapBar(lowest);
            ASSERT_LT(view->GetContentY(), before) << "tap " << i << " on the lowest row";
        }
        EXPECT_EQ(view->GetContentY(), end);
        EXPECT_EQ(bar->GetThumbY() + bar->GetThumbHeight(), lowest + 1);

        for (int place : {bar->GetContentLength(), bar->GetContentLength() / 2, 7, 0}) {
            bar->Scroll(place);
            Turn();
            const int y = view->GetContentY();
            const int thumb = bar->GetThumbY();
            for (int row :
                 {thumb, thumb + bar->GetThumbHeight() / 2, thumb + bar->GetThumbHeight() - 1}) {
                tapBar(row);
                EXPECT_EQ(view->GetContentY(), y) << "a tap on the thumb at " << place;
                EXPECT_EQ(bar->GetThumbY(), thumb);
            }
        }
        auto* chats = dynamic_cast<COpenDialogsStandIn*>(Win().GetOpenDialogs());
        ASSERT_NE(chats, nullptr);
        EXPECT_EQ(chats->GetTexts(session, talker->uid).size(), static_cast<size_t>(texts))
            << "every text came";
    });
}

INSTANTIATE_TEST_SUITE_P(Sizes, ListBar,
                         ::testing::Values(ScreenSize{"240x320", 1}, ScreenSize{"480x640", 2},
                                           ScreenSize{"320x240", 1}),
                         ScreenSizeName);

// A finger pressed on the list and lifted on a tab or on a row: it chose
// neither. On a list of one row, pressed on the room below the row; on a
// long list, pressed on the bar's track. The tab in front stays, no chat
// opens; a tap on the row still opens its chat.
class ListRelease : public ContactListTest, public ::testing::WithParamInterface<ScreenSize> {
protected:
    // Presses at from, moves the finger to the middle of to in a few steps
    // and lifts it there; then the slides and deferred actions may run.
    void PressAndLiftOn(int fromX, int fromY, CWidget* to) {
        ASSERT_NE(to, nullptr);
        const int toX = to->GetAbsX() + to->GetWidth() / 2;
        const int toY = to->GetAbsY() + to->GetHeight() / 2;
        Win().DispatchMouse(kMousePressFirst, fromX, fromY);
        Win().DispatchMouse(kMousePress, fromX, fromY);
        Turn();
        constexpr int kMoves = 4;
        for (int move = 1; move <= kMoves; ++move) {
            Win().DispatchMouse(kMouseMove, fromX + (toX - fromX) * move / kMoves,
                                fromY + (toY - fromY) * move / kMoves);
        }
        Win().DispatchMouse(kMouseUp, toX, toY);
        Turn(2);
        Tick(10);
    }
    // Nothing was chosen: the list in front, no chat opened but Анна's,
    // which her text made, and her text unread.
    void ExpectNothingChosen(const char* how) {
        EXPECT_EQ(Win().GetTabWidget()->GetActivePage(), Win().GetContactsPage()) << how;
        EXPECT_EQ(Win().GetOpenDialogs()->GetChatCount(), 1u) << how;
        EXPECT_EQ(Text(Win().GetShield()->GetCaption()), u"1") << how;
    }
};

TEST_P(ListRelease, APressOnTheListLiftedOnATabOrARowActivatesNothing) {
    OnScreen(GetParam(), [&] {
        StoreAccount(u"me@example.ru", true, true);
        Start();
        FakeAppSession* session = Session();
        ASSERT_NE(session, nullptr);
        CContactGroup* group = session->AddGroup(1, u"Друзья");
        CContact* anna = Put(session, u"anna@example.ru", u"Анна", group);
        session->AcceptLogin();
        Publish(session);
        session->Deliver(anna, u"привет");
        Deliver();
        Paint();
        ASSERT_EQ(Text(Win().GetShield()->GetCaption()), u"1");
        CScrollableWidget* view = List()->GetScrollView();
        CWidget* row = Row(u"anna@example.ru");
        ASSERT_NE(row, nullptr);
        const int x = view->GetAbsX() + view->GetWidth() / 2;
        const int below = view->GetAbsY() + view->GetHeight() - 5 * GetScale();
        ASSERT_GT(below, row->GetAbsY() + row->GetHeight()) << "no room below the row";
        PressAndLiftOn(x, below, Button(u"Диалоги"));
        ExpectNothingChosen("from below the row to the tab");
        PressAndLiftOn(x, below, row);
        ExpectNothingChosen("from below the row to the row");

        // A long list: from its bar's track, below the thumb.
        for (int i = 0; i < 80; ++i) {
            const std::string n = std::to_string(100 + i);
            Put(session, u"c" + std::u16string(n.begin(), n.end()) + u"@example.ru",
                u"Друг " + std::u16string(n.begin(), n.end()), group);
        }
        Publish(session);
        Paint();
        CScrollbar* bar = view->GetBar();
        ASSERT_TRUE(bar != nullptr && bar->IsVisible() && bar->GetTravel() > 0);
        const int trackX = bar->GetAbsX() + bar->GetWidth() / 2;
        const auto track = [&] {
            return bar->GetAbsY() + bar->GetThumbY() + bar->GetThumbHeight() + 2 * GetScale();
        };
        PressAndLiftOn(trackX, track(), Button(u"Диалоги"));
        ExpectNothingChosen("from the track to the tab");
        view->ScrollTo(view->GetContentX(), 0);
        Paint();
        PressAndLiftOn(trackX, track(), Row(u"anna@example.ru"));
        ExpectNothingChosen("from the track to the row");

        view->ScrollTo(view->GetContentX(), 0);
        TapAndSettle(Row(u"anna@example.ru"));
        EXPECT_EQ(Text(Win().GetShield()->GetCaption()), u"") << "a tap on the row";
    });
}

INSTANTIATE_TEST_SUITE_P(Sizes, ListRelease,
                         ::testing::Values(ScreenSize{"240x320", 1}, ScreenSize{"480x640", 2},
                                           ScreenSize{"320x240", 1}),
                         ScreenSizeName);

}  // namespace
