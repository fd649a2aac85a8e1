// The contacts tab page: the sign-in button without accounts, the hint
// while no account is connected (never over the rows of an account that
// kept its list), and its menu bar.
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "app/CAddContactDlg.h"
#include "app/CCntListTab.h"
#include "tests/app/ContactListFixture.h"
#include "tests/app/ScreenSizes.h"
#include "ui/CMenuBar.h"

namespace {

// ShowsHint is the page's own answer and HintPainted is read from the pixels. The tests compare
// both with what they expect, so a hint that is announced but not drawn, or drawn but not
// announced, fails.
class ContactsTab : public ContactListTest {
protected:
    CCntListTab* Page() { return Win().GetContactsPage(); }
    // Whether the page's last paint left a dark pixel where the hint starts.
    bool HintPainted() {
        // The searched box starts a third of the way across and down the page. It is one text line
        // high and eight line heights wide: with a text height of 12 that is 96 by 12 pixels.
        const int x0 = Page()->GetAbsX() + Page()->GetWidth() / 3;
        const int y0 = Page()->GetAbsY() + Page()->GetHeight() / 3;
        const int h = GetDefaultFont().textHeight;
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + 8 * h; ++x) {
                // Only pure black counts, and black text of a contact row would count too. The
                // check therefore suits pages with no rows in this place, and needs a Paint before
                // it.
                if (Pixel(x, y) == 0x000000) {
                    return true;
                }
            }
        }
        return false;
    }
};

TEST_F(ContactsTab, WithoutAccountsOnlyTheSignInButtonAndTheMenuBar) {
    Start();
    // The first-run manager lies on top; the page under it is what is tested.
    ASSERT_NE(Win().GetAccountManager(), nullptr);
    Win().GetAccountManager()->Close();
    Paint();
    CButton* signIn = Page()->GetSignInButton();
    EXPECT_TRUE(signIn->IsVisible());
    EXPECT_EQ(Text(signIn->GetText()), u"Выполнить вход");
    // Sizes are given for scale 1 and multiplied. On a page 240 wide the button is 150 wide and
    // starts at (240 - 150) / 2 = 45.
    const int s = GetScale();
    EXPECT_EQ(signIn->GetWidth(), 150 * s);
    EXPECT_EQ(signIn->GetHeight(), 30 * s);
    EXPECT_EQ(signIn->GetX(), (Page()->GetWidth() - 150 * s) / 2);
    EXPECT_EQ(signIn->GetY(), (Page()->GetHeight() - 30 * s) / 2);
    EXPECT_TRUE(Page()->GetNewContactItem()->IsDisabled());
    EXPECT_FALSE(Page()->ShowsHint());
    EXPECT_FALSE(HintPainted());

    // The tap is followed by two turns of the loop before the new screen is looked for.
    TapOn(signIn);
    Turn(2);
    EXPECT_NE(Find<CScreenStandIn>(
                  [](CScreenStandIn& screen) { return screen.GetTitle() == u"Учетные записи"; }),
              nullptr);
}

TEST_F(ContactsTab, AnAccountNotYetConnectedShowsTheHintAndDisablesNewContact) {
    StoreAccount(u"me@example.ru", false, true);
    Start();
    Paint();
    // One stored account is enough to hide the button, connected or not.
    EXPECT_FALSE(Page()->GetSignInButton()->IsVisible());
    EXPECT_TRUE(Page()->GetNewContactItem()->IsDisabled());
    EXPECT_TRUE(Page()->ShowsHint());
    EXPECT_TRUE(HintPainted());

    // Only a paint lies between connecting and the checks, so the hint and the menu item must both
    // have followed the connection by then.
    Session()->Connect(nullptr);
    Paint();
    EXPECT_FALSE(Page()->ShowsHint());
    EXPECT_FALSE(HintPainted());
    EXPECT_FALSE(Page()->GetNewContactItem()->IsDisabled());
}

TEST_F(ContactsTab, TheMenuBarRunsAlongTheBottomWithItsTwoCommands) {
    StoreAccount(u"me@example.ru", true, true);
    Start();
    CMenuBar* bar = Page()->GetMenuBar();
    const int s = GetScale();
    EXPECT_EQ(bar->GetY(), Page()->GetHeight() - 25 * s);
    EXPECT_EQ(bar->GetHeight(), 25 * s);
    EXPECT_EQ(bar->GetWidth(), Page()->GetWidth());
    EXPECT_NE(Button(u"Меню", bar), nullptr);
    CButton* add = Button(u"Новый контакт", bar);
    // The button found by its text must be the very object the page hands out, or the disabled
    // checks in the other tests would say nothing about the button the user sees.
    ASSERT_EQ(add, Page()->GetNewContactItem());
    TapOn(add);
    Turn(2);
    CAddContactDlg* screen = Find<CAddContactDlg>();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->GetAccountId(), Session()->GetAccountId());
}

TEST_F(ContactsTab, TheMenuCommandOpensTheMainMenu) {
    StoreAccount(u"me@example.ru", true, true);
    Start();
    // No menu is open before the tap, so the one found afterwards was opened by it.
    ASSERT_EQ(Find<CPopupMenu>(), nullptr);
    TapOn(Button(u"Меню", Page()->GetMenuBar()));
    Turn(2);
    CPopupMenu* menu = Find<CPopupMenu>();
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(Button(u"Настройки", menu), nullptr);
}

TEST_F(ContactsTab, ALandscapeScreenStacksTheMenuAtTheRightEdge) {
    if (!StartLandscape()) {
        GTEST_SKIP() << "this process measured a larger screen";
    }
    CMenuBar* bar = Page()->GetMenuBar();
    EXPECT_TRUE(bar->m_vertical);
    // Plain numbers, as this screen has scale 1: a page 320 wide puts the bar at 220. The height
    // of 50 is two commands of 25, one above the other.
    EXPECT_EQ(bar->GetX(), Page()->GetWidth() - 100);
    EXPECT_EQ(bar->GetY(), 0);
    EXPECT_EQ(bar->GetWidth(), 100);
    EXPECT_EQ(bar->GetHeight(), 50);
}

// An account that dropped keeps its contacts, all offline, while no account
// is connected. Where the hint goes follows from how far down the rows
// reach: its own place a third down the page while they end above it, just
// under the last row while they reach it and leave room below, nowhere
// while they fill the list.
enum class HintPlace { OwnPlace, UnderTheRows, Nowhere };

// The contacts all go into one group, so the rows seen are its header and, unless it is collapsed,
// one row for each contact.
struct DroppedCase {
    const char* name;
    int contacts;
    bool collapsed;
    HintPlace place;
};

// Each case has to keep its place on every screen below. Check compares the end of the rows with
// the page's third, so a change of row height that moves a case to another place fails there.
const DroppedCase kDroppedCases[] = {
    {"OneGroupCollapsed", 3, true, HintPlace::OwnPlace},
    {"TwoRows", 2, false, HintPlace::UnderTheRows},
    {"ListFull", 12, false, HintPlace::Nowhere},
};

// Each size comes with its scale. Three cases on three screens make nine tests.
const ScreenSize kTabScreens[] = {{"240x320", 1}, {"480x640", 2}, {"320x240", 1}};

class DroppedAccountHint
    : public ContactsTab,
      public ::testing::WithParamInterface<std::tuple<DroppedCase, ScreenSize>> {
protected:
    // The list region of the window, row by row.
    std::vector<uint32_t> ListPixels() {
        // Row by row from the top left, so index i is row * width + column. Check turns a
        // differing index back into a point by this rule.
        std::vector<uint32_t> pixels;
        const CWidget* list = List();
        for (int y = list->GetAbsY(); y < list->GetAbsY() + list->GetHeight(); ++y) {
            for (int x = list->GetAbsX(); x < list->GetAbsX() + list->GetWidth(); ++x) {
                pixels.push_back(Pixel(x, y));
            }
        }
        return pixels;
    }
    // Where the group headers and rows stand on the window, cut to the list.
    WidgetRect RowsSeen() {
        // Starts inside out, so the first item found sets all four sides. With no item the top
        // stays below the bottom, which Check asserts against.
        WidgetRect rows{1 << 20, 1 << 20, -1, -1};
        // Find serves as a walk over the widgets here: the function returns false for each one, so
        // the search never stops early, and its result is not used.
        Find<CWidget>([&](CWidget& item) {
            if ((dynamic_cast<CGroupWidject*>(&item) == nullptr &&
                 dynamic_cast<CContactWidget*>(&item) == nullptr) ||
                !item.IsVisible() || item.GetParent() == nullptr ||
                !item.GetParent()->IsVisible()) {
                return false;
            }
            rows.left = std::min(rows.left, item.GetAbsX());
            rows.top = std::min(rows.top, item.GetAbsY());
            rows.right = std::max(rows.right, item.GetAbsX() + item.GetWidth() - 1);
            rows.bottom = std::max(rows.bottom, item.GetAbsY() + item.GetHeight() - 1);
            return false;
        });
        const CWidget* list = List();
        // Rows of a long list run past its lower edge. Without this cut the end of the rows would
        // lie outside the region whose pixels are compared.
        rows.bottom = std::min(rows.bottom, list->GetAbsY() + list->GetHeight() - 1);
        return rows;
    }

    void Check(const DroppedCase& c) {
        if (c.collapsed) {
            // Saved before Start, so the list is already built with the setting. The assertion on
            // IsExpanded further down confirms that it took effect.
            SettingsRecord settings = CSettingStorage::GetInstance()->GetSettings();
            settings.fCollapseGroup = true;
            CSettingStorage::GetInstance()->SaveSettings(settings);
        }
        StoreAccount(u"me@example.ru", true, true);
        Start();
        FakeAppSession* session = Session();
        ASSERT_NE(session, nullptr);
        CContactGroup* friends = session->AddGroup(1, u"Друзья");
        for (int i = 0; i < c.contacts; ++i) {
            // The contacts are named a, b, c and so on; twelve of them reach l.
            const std::u16string n(1, static_cast<char16_t>(u'a' + i));
            // Offline from the start, so the rows look the same in both pictures although the
            // account is connected in only one of them.
            Put(session, n + u"@example.ru", u"Контакт " + n, friends, {ImStatusOffline});
        }
        Publish(session);
        ASSERT_NE(Group(u"Друзья"), nullptr);
        ASSERT_EQ(Group(u"Друзья")->IsExpanded(), !c.collapsed);

        // The account drops; its list stays.
        session->connected = false;
        // The flag is set directly and nothing is published, so the rows stay as they were and the
        // paint alone has to take up the change.
        Paint();
        const std::vector<uint32_t> offline = ListPixels();
        // Asked while the account is still dropped, since connecting it below turns the answer to
        // false.
        const bool shown = Page()->ShowsHint();
        // Connected, the page draws no hint: what differs is the hint.
        session->connected = true;
        Paint();
        ASSERT_FALSE(Page()->ShowsHint());
        const std::vector<uint32_t> online = ListPixels();

        const CWidget* list = List();
        const WidgetRect rows = RowsSeen();
        ASSERT_LE(rows.top, rows.bottom);
        // Also inside out. If no pixel differs it stays so, and the top being greater than the
        // bottom is how the Nowhere case knows that nothing was drawn.
        WidgetRect hint{1 << 20, 1 << 20, -1, -1};
        int underRows = 0;
        for (size_t i = 0; i < offline.size(); ++i) {
            if (offline[i] == online[i]) {
                continue;
            }
            // In a list 240 wide, index 485 is column 485 % 240 = 5 of row 485 / 240 = 2.
            const int x = list->GetAbsX() + static_cast<int>(i) % list->GetWidth();
            const int y = list->GetAbsY() + static_cast<int>(i) / list->GetWidth();
            // Right and bottom are the last pixels that belong to the rows, so all four
            // comparisons include the edge.
            if (x >= rows.left && x <= rows.right && y >= rows.top && y <= rows.bottom) {
                ++underRows;
            }
            hint.left = std::min(hint.left, x);
            hint.top = std::min(hint.top, y);
            hint.right = std::max(hint.right, x);
            hint.bottom = std::max(hint.bottom, y);
        }
        EXPECT_EQ(underRows, 0) << "hint pixels over the rows, which end at " << rows.bottom;
        const int third = Page()->GetAbsY() + Page()->GetHeight() / 3;
        const int h = GetDefaultFont().textHeight;
        switch (c.place) {
            case HintPlace::OwnPlace:
                EXPECT_TRUE(shown);
                // Makes sure the case is what its name says: the rows end above the third, and the
                // hint had no reason to move.
                EXPECT_LT(rows.bottom, third);
                EXPECT_GE(hint.top, third);
                EXPECT_LT(hint.bottom, third + h);
                EXPECT_GE(hint.left, Page()->GetAbsX() + Page()->GetWidth() / 3);
                break;
            case HintPlace::UnderTheRows:
                EXPECT_TRUE(shown);
                EXPECT_GE(rows.bottom, third);
                // With rows ending at 150 and a text height of 12, the hint's first pixel may lie
                // from 151 to 174.
                EXPECT_GT(hint.top, rows.bottom);
                // Close under the last row, whole within the list.
                EXPECT_LT(hint.top, rows.bottom + 1 + 2 * h);
                EXPECT_LT(hint.bottom, list->GetAbsY() + list->GetHeight());
                EXPECT_GE(hint.left, Page()->GetAbsX() + Page()->GetWidth() / 3);
                break;
            case HintPlace::Nowhere:
                EXPECT_FALSE(shown);
                EXPECT_GT(hint.top, hint.bottom) << "hint drawn from " << hint.top;
                break;
        }
    }
};

TEST_P(DroppedAccountHint, TheHintStandsWhereNoRowIs) {
    const DroppedCase& c = std::get<0>(GetParam());
    // The whole check runs inside OnScreen, so the account, the window and both pictures belong to
    // the same screen size.
    OnScreen(std::get<1>(GetParam()), [&] { Check(c); });
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DroppedAccountHint,
    ::testing::Combine(::testing::ValuesIn(kDroppedCases), ::testing::ValuesIn(kTabScreens)),
    [](const ::testing::TestParamInfo<std::tuple<DroppedCase, ScreenSize>>& info) {
        // Gives names such as TwoRows_480x640, made only of letters, digits and underscores, as
        // GoogleTest requires.
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

}  // namespace
