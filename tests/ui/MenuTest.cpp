// Menus: items and their menu actions, chains of menus opening, sliding
// back and closing, and menus that are gone before an action reaches them.
#include <algorithm>
#include <functional>
#include <memory>
#include <new>

#include "tests/ui/ToolkitTestUtil.h"
#include "ui/CMenuBar.h"
#include "ui/ColorScheme.h"

#include <gtest/gtest.h>

namespace {

// Opens a sub-menu over the menu that holds the item, as the application's
// menu actions do: sized to the host, given its parent, filled, slid in.
class OpenSubMenu : public IAction {
public:
    using Fill = std::function<void(CMenuBar*)>;
    // The menu and host are kept as plain pointers, so both must still exist when the item is
    // tapped. The opened pointer is an output that every run overwrites; a test that needs an
    // earlier sub-menu has to save it first.
    OpenSubMenu(CMenuBar* menu, CWidget* host, CMenuBar** opened, Fill fill)
        : m_menu(menu), m_host(host), m_opened(opened), m_fill(std::move(fill)) {}
    // Builds a new sub-menu on each run, so opening the same item twice leaves two of them under
    // one parent, which the deep-menu test relies on.
    int Execute(CWidget*) override {
        auto* sub = new CMenuBar;
        sub->m_vertical = true;
        sub->SetWidth(m_host->GetWidth());
        sub->SetHeight(m_host->GetHeight());
        sub->SetParentMenu(m_menu);
        m_fill(sub);
        *m_opened = sub;
        // With the third argument false the old menu is not closed: it stays a child of the host,
        // parked at kParkedX, where a back item can find it again.
        m_menu->ReplaceWith(sub, m_host, false, false);
        return 0;
    }
    int IsDeferred() override { return 0; }

private:
    CMenuBar* m_menu;
    CWidget* m_host;
    CMenuBar** m_opened;
    Fill m_fill;
};

// Every test gets a fresh 240x320 host that fills the screen. Menus are added as its children, so
// its child list tells which are still open or parked, and m_log collects the recorded actions in
// the order they ran.
class MenuTest : public ::testing::Test {
protected:
    MenuTest() { m_host = ui.Add(MakeBox(0, 0, 240, 320, 0xFF202020)); }

    CPopupMenu* AddPopup() { return ui.Add(new CPopupMenu, m_host); }
    // The tests expect a non-deferred action in the log as its name with "+", and a deferred one
    // as its name with "-".
    IAction* Record(const std::string& name, bool deferred = false) {
        return new RecordingAction(name, deferred, m_log);
    }
    // The menus among the host's children, in order.
    std::vector<CMenuBar*> Menus() const {
        // Parked menus are counted too, as they remain children; a closed menu drops out. The cast
        // skips other widgets, such as the screen that replaces a menu.
        std::vector<CMenuBar*> menus;
        for (CWidget* child : m_host->GetChildren()) {
            if (auto* menu = dynamic_cast<CMenuBar*>(child)) {
                menus.push_back(menu);
            }
        }
        return menus;
    }
    // Taps item i of a menu of n items filling the host, and lets the
    // deferred actions and the slide run.
    void TapItem(int i, int n) {
        // Items share the height equally, so n must be the item count of the menu now showing.
        // With n = 2 a cell is 160 high and the taps land at y 80 and 240.
        const int cell = 320 / n;
        ui.Tap(120, cell * i + cell / 2);
        ui.Turn();
        ui.Tick(2);
    }

    testsupport::HeadlessRoot ui;
    CWidget* m_host;
    std::vector<std::string> m_log;
};

// Three items in a host 150 high get 150 / 3 = 50 each: they start at 0, 50 and 100 and are 49
// high, which leaves a line of 1 between them. A plain CMenuBar is checked beside the popup
// because the two differ in colour, gradient and state switcher.
TEST_F(MenuTest, APopupCoversItsHostAndSharesItsHeightAmongTheItems) {
    auto* host = ui.Add(MakeBox(20, 30, 200, 150, 0xFF000000), m_host);
    auto* popup = ui.Add(new CPopupMenu, host);
    EXPECT_EQ(popup->GetWidth(), 200);
    EXPECT_EQ(popup->GetHeight(), 150);
    EXPECT_EQ(popup->m_stateSwitcher, nullptr);
    for (const char16_t* text : {u"Один", u"Два", u"Три"}) {
        popup->AddItem(text, nullptr, nullptr, false, false);
    }
    for (int i = 0; i < 3; ++i) {
        CButton* item = popup->m_buttons[i];
        EXPECT_EQ(item->GetY(), 50 * i);
        EXPECT_EQ(item->GetHeight(), 49);
        EXPECT_EQ(item->GetWidth(), 200);
        EXPECT_FALSE(item->m_useAlignment);
    }
    EXPECT_EQ(ui.FindByText(u"Два"), popup->m_buttons[1]);
    EXPECT_EQ(popup->GetBackgroundColor(), BlueColorScheme().colors[6]);
    EXPECT_EQ(popup->GetGradient(), 128);

    auto* bar = ui.Add(new CMenuBar, m_host);
    EXPECT_EQ(bar->GetBackgroundColor(), BlueColorScheme().colors[8]);
    EXPECT_EQ(bar->GetGradient(), 192);
    ASSERT_NE(bar->m_stateSwitcher, nullptr);
    CButton* item = bar->AddItem(u"Меню", nullptr, nullptr, false, false);
    bar->SelectButton(item);
    EXPECT_EQ(item->GetX(), 0);  // a selected menu item does not grow
    EXPECT_EQ(item->GetWidth(), 49);
}

// With no parent menu there is no chain to close, so the plain item holds just the one action and
// the popup stays open after it. The back item has no parent to return to and closes the popup
// instead.
TEST_F(MenuTest, ATopMenuItemRunsOnlyItsOwnActionAndItsBackItemClosesIt) {
    CPopupMenu* top = AddPopup();
    CButton* plain = top->AddItem(u"Выход", nullptr, Record("exit"), false, false);
    top->AddItem(u"Назад", nullptr, Record("back"), true, false);
    EXPECT_EQ(plain->m_actions.size(), 1u);
    TapItem(0, 2);
    EXPECT_EQ(m_log, std::vector<std::string>{"exit+"});
    EXPECT_EQ(Menus(), std::vector<CMenuBar*>{top});
    TapItem(1, 2);
    EXPECT_EQ(m_log, (std::vector<std::string>{"exit+", "back+"}));
    EXPECT_TRUE(Menus().empty());
}

// The fourth argument of AddItem marks a back item, and the fifth is true for an item that opens a
// sub-menu. Going back parks the sub-menu rather than closing it, so both menus stay in the host
// in the same order and only their x values swap.
TEST_F(MenuTest, ASubMenuSlidesInAndItsBackItemSlidesBackToTheParkedParent) {
    CPopupMenu* top = AddPopup();
    CMenuBar* sub = nullptr;
    top->AddItem(u"Статус", nullptr,
                 new OpenSubMenu(top, m_host, &sub,
                                 [&](CMenuBar* m) {
                                     m->AddItem(u"В сети", nullptr, Record("online"), false, false);
                                     m->AddItem(u"Назад", nullptr, nullptr, true, false);
                                 }),
                 false, true);
    top->AddItem(u"Выход", nullptr, nullptr, false, false);
    TapItem(0, 2);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->GetParentMenu(), top);
    EXPECT_EQ(top->GetX(), CWidget::kParkedX);
    EXPECT_EQ(sub->GetX(), 0);
    EXPECT_EQ(Menus(), (std::vector<CMenuBar*>{top, sub}));
    // The ticks in TapItem must be enough to finish the slide, or the next tap would meet menus
    // still in motion.
    EXPECT_FALSE(ui.Root().IsSliding());

    TapItem(1, 2);  // back
    EXPECT_EQ(top->GetX(), 0);
    EXPECT_EQ(sub->GetX(), CWidget::kParkedX);
    EXPECT_EQ(Menus(), (std::vector<CMenuBar*>{top, sub}));
    EXPECT_TRUE(m_log.empty());
}

TEST_F(MenuTest, AnItemOfADeepMenuClosesEveryLevelAfterItsOwnActionsRan) {
    // top -> middle -> bottom, plus a parked sibling left by a back item.
    CPopupMenu* top = AddPopup();
    CMenuBar* middle = nullptr;
    CMenuBar* bottom = nullptr;
    CMenuBar* sibling = nullptr;
    bool bottomAliveForItsAction = false;
    // The inner action runs long after this function has returned, so it copies m; the locals
    // taken by reference live until the test ends. The action looks for its own menu among the
    // open ones to prove that closing waits for it.
    auto fillBottom = [&](CMenuBar* m) {
        m->AddItem(u"В сети", nullptr,
                   new RecordingAction("online", true, m_log,
                                       [&, m] {
                                           const std::vector<CMenuBar*> open = Menus();
                                           bottomAliveForItsAction =
                                               std::find(open.begin(), open.end(), m) != open.end();
                                       }),
                   false, false);
        m->AddItem(u"Назад", nullptr, nullptr, true, false);
    };
    top->AddItem(u"Статус", nullptr,
                 new OpenSubMenu(top, m_host, &middle,
                                 [&](CMenuBar* m) {
                                     m->AddItem(u"Все", nullptr,
                                                new OpenSubMenu(m, m_host, &bottom, fillBottom),
                                                false, true);
                                     m->AddItem(u"Назад", nullptr, nullptr, true, false);
                                 }),
                 false, true);
    top->AddItem(u"Выход", nullptr, nullptr, false, false);

    TapItem(0, 2);  // top -> middle
    TapItem(0, 2);  // middle -> bottom
    // The next opening overwrites bottom, so the first one is saved here.
    sibling = bottom;
    TapItem(1, 2);  // back to middle; the first bottom stays parked
    TapItem(0, 2);  // middle -> a new bottom
    ASSERT_NE(bottom, sibling);
    // These are top, middle, the parked sibling and the new bottom.
    EXPECT_EQ(Menus().size(), 4u);
    EXPECT_EQ(middle->GetSubMenus(), (std::vector<CMenuBar*>{sibling, bottom}));

    // The sibling is not an ancestor of the tapped menu, so closing parents alone would leave it
    // behind; the empty host shows that parked branches go as well.
    TapItem(0, 2);  // "В сети": closes the whole chain
    EXPECT_EQ(m_log, std::vector<std::string>{"online-"});
    EXPECT_TRUE(bottomAliveForItsAction);
    EXPECT_TRUE(Menus().empty());
}

// The action closes its own menu, by passing true as the third argument of ReplaceWith, before the
// item's closing of the chain gets its turn. The closing must then cope with a menu that is
// already gone, still close the parked top, and leave the new screen alone.
TEST_F(MenuTest, AnItemActionThatReplacesItsOwnMenuStillRunsAndNothingIsClosedTwice) {
    CPopupMenu* top = AddPopup();
    CMenuBar* sub = nullptr;
    CWidget* screen = nullptr;
    top->AddItem(u"Настройки", nullptr,
                 new OpenSubMenu(top, m_host, &sub,
                                 [&](CMenuBar* m) {
                                     m->AddItem(u"Общие...", nullptr,
                                                new RecordingAction(
                                                    "options", true, m_log,
                                                    [&, m] {
                                                        screen =
                                                            MakeBox(0, 0, 240, 320, 0xFF00FF00);
                                                        m->ReplaceWith(screen, m_host, true, false);
                                                    }),
                                                false, false);
                                 }),
                 false, true);
    TapItem(0, 1);
    TapItem(0, 1);
    EXPECT_EQ(m_log, std::vector<std::string>{"options-"});
    EXPECT_TRUE(Menus().empty());
    EXPECT_EQ(m_host->GetChildren(), std::vector<CWidget*>{screen});
}

// Closing the parent clears the sub-menu's link to it, so the back item finds nothing to slide
// back to and closes its own menu.
TEST_F(MenuTest, ABackItemWhoseParentMenuIsGoneClosesItsOwnMenu) {
    CPopupMenu* top = AddPopup();
    CMenuBar* sub = nullptr;
    top->AddItem(u"Статус", nullptr,
                 new OpenSubMenu(top, m_host, &sub,
                                 [&](CMenuBar* m) {
                                     m->AddItem(u"В сети", nullptr, Record("online"), false, false);
                                     m->AddItem(u"Назад", nullptr, nullptr, true, false);
                                 }),
                 false, true);
    TapItem(0, 1);
    top->Close();  // the parent goes away behind the sub-menu's back
    EXPECT_EQ(sub->GetParentMenu(), nullptr);
    auto* other = ui.Add(new CPopupMenu, m_host);  // a newcomer in the host
    // Parked like a waiting parent, so that mistaking it for one would show as a move to x 0.
    other->SetX(CWidget::kParkedX);
    TapItem(1, 2);
    EXPECT_EQ(Menus(), std::vector<CMenuBar*>{other});
    EXPECT_EQ(other->GetX(), CWidget::kParkedX);  // not taken for the parent
}

// The item's action is deferred and the parent is gone before the tap. The lost link must neither
// drop the action nor keep the sub-menu open.
TEST_F(MenuTest, AnItemWhoseChainIsGoneStillRunsItsActionAndClosesItsMenu) {
    CPopupMenu* top = AddPopup();
    CMenuBar* sub = nullptr;
    top->AddItem(u"Статус", nullptr,
                 new OpenSubMenu(top, m_host, &sub,
                                 [&](CMenuBar* m) {
                                     m->AddItem(u"В сети", nullptr, Record("online", true), false,
                                                false);
                                 }),
                 false, true);
    TapItem(0, 1);
    top->Close();
    TapItem(0, 1);
    EXPECT_EQ(m_log, std::vector<std::string>{"online-"});
    EXPECT_TRUE(Menus().empty());
}

// Placement new into one buffer makes the address reuse certain instead of leaving it to the
// allocator. A reference that compared addresses alone would return the second menu here.
TEST(WidgetRef, AWidgetMadeAtTheAddressOfADeletedOneIsNotTakenForIt) {
    alignas(CPopupMenu) unsigned char storage[sizeof(CPopupMenu)];
    auto* first = new (storage) CPopupMenu;
    CWidgetRef<CMenuBar> ref(first);
    CWidgetRef<CMenuBar> copy = ref;
    EXPECT_EQ(ref.Get(), first);
    // The destructor is called by hand because the storage is a local array, which must not be
    // deleted.
    first->~CPopupMenu();
    auto* second = new (storage) CPopupMenu;
    // Confirms the premise: without equal addresses the checks below would prove nothing.
    ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(first));
    EXPECT_EQ(ref.Get(), nullptr);
    EXPECT_EQ(copy.Get(), nullptr);
    // Only an explicit Reset ties the reference to the new widget, and it is emptied again when
    // that one is destroyed.
    ref.Reset(second);
    EXPECT_EQ(ref.Get(), second);
    second->~CPopupMenu();
    EXPECT_EQ(ref.Get(), nullptr);
}

}  // namespace
