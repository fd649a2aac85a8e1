// Pictures of the toolkit's widgets on one sample screen, in both schemes
// and at both screen scales, with the real skin: a button in its normal,
// held and selected images, check boxes, a pop-up menu, a menu bar and a tab
// bar whose first tab is selected (grown 6 pixels left and 10 up at both
// scales) with a count badge on the second.
#include <memory>

#include "tests/ui/SkinImages.h"
#include "tests/ui/ToolkitTestUtil.h"
#include "ui/CCheckBoxWidget.h"
#include "ui/CLableWidget.h"
#include "ui/CMenuBar.h"
#include "ui/CShieldWidget.h"
#include "ui/CTabWidget.h"
#include "ui/ColorScheme.h"
#include "ui/ScreenInfo.h"

#include <gtest/gtest.h>

namespace {

// Builds one sample screen per parameter set, presses a button on it and compares the painted
// result with a stored picture named after the case. The fixture's constructor picks the skin and
// root size, BuildScreen assembles the widget tree and leaves the mouse held down, and the test
// compares before it releases. Positions are written in 240x320 units and go through S(), so one
// layout serves both scales. Font() is null unless the case's scale differs from the process's
// own.
struct GoldenCase {
    const char* name;
    bool black;
    int scale;
};

class ToolkitGolden : public ::testing::TestWithParam<GoldenCase> {
protected:
    ToolkitGolden()
        : m_skin(GetParam().black ? kBlackSchemeKey : kBlueSchemeKey, GetParam().scale),
          ui(240 * GetParam().scale, 320 * GetParam().scale) {
        // The process measures its own screen once; the larger pictures
        // bring their own font of the larger scale.
        if (GetParam().scale != GetScale()) {
            // Stays null when the case has the process's own scale. Otherwise the height follows
            // the case: at scale 2 it is 26.
            m_font = std::make_unique<CTextFont>();
            m_font->height = 13 * GetParam().scale;
        }
    }

    int S(int v) const { return v * GetParam().scale; }
    CTextFont* Font() const { return m_font.get(); }
    const ColorSchemeRecord& Scheme() const {
        return GetParam().black ? BlackColorScheme() : BlueColorScheme();
    }

    // Takes unscaled coordinates; the size is fixed at 100x25 units, so 200x50 pixels at scale 2.
    // The image pointers are set directly, and m_currentImage has to be set too because it is the
    // one the caller changes to show another state.
    CButton* AddButton(CWidget* parent, int x, int y, int normal, int pressed) {
        auto* b = new CButton;
        b->SetX(S(x));
        b->SetY(S(y));
        b->SetWidth(S(100));
        b->SetHeight(S(25));
        b->SetBackgroundMode(0);
        b->m_normalImage = m_skin(normal);
        b->m_pressedImage = m_skin(pressed);
        b->m_currentImage = b->m_normalImage;
        return ui.Add(b, parent);
    }

    void AddCheckBox(CWidget* parent, int y, const char16_t* text, bool checked) {
        auto* box = new CCheckBoxWidget;
        box->SetX(S(10));
        box->SetY(S(y));
        box->SetWidth(S(100));
        box->SetHeight(S(20));
        box->m_normalImage = m_skin(48);
        box->m_pressedImage = m_skin(49);
        box->m_currentImage = m_skin(48);
        box->SetText(text, Scheme().colors[4], Font());
        ui.Add(box, parent);
        box->SetChecked(checked);
    }

    // An image number of 0 means an item without an image, as the menu bar uses. AddItem has no
    // font argument, so with a larger font the text is set a second time.
    void AddMenuItem(CMenuBar* menu, const char16_t* text, int image) {
        CButton* item =
            menu->AddItem(text, image != 0 ? m_skin(image) : nullptr, nullptr, false, false);
        if (Font() != nullptr) {
            item->SetText(text, CMenuBar::kItemTextColour, Font());
        }
    }

    CButton* AddTab(CTabWidget* tabs, CWidget* page, const char16_t* text, int normal) {
        auto* b = new CButton;
        b->m_normalImage = m_skin(normal);
        // The pressed image is the one numbered right after the normal one: 33 pairs with 34, and
        // 35 with 36.
        b->m_pressedImage = m_skin(normal + 1);
        b->m_currentImage = b->m_normalImage;
        b->m_imageAlignment = kAlignHCenter | kAlignBottom;
        b->m_textAlignment = kAlignHCenter | kAlignBottom;
        b->SetBackgroundMode(0);
        b->SetText(text, GetParam().black ? 0xFFFFFFFF : 0xFF4C6DA0, Font());
        tabs->AddTab(page, b);
        return b;
    }

    void BuildScreen() {
        ui.Root().UseColorScheme(&Scheme());
        const int w = ui.Width();
        const int h = ui.Height();
        CWidget* screen = ui.Add(MakeBox(0, 0, w, h, Scheme().colors[5]));
        screen->SetCornerRadius(4);

        AddButton(screen, 10, 10, 44, 45);
        m_held = AddButton(screen, 125, 10, 44, 45);
        CButton* selected = AddButton(screen, 10, 40, 46, 47);
        // Shows the selected look without any press, by swapping the image by hand; m_held gets
        // its look from a real press at the end.
        selected->m_currentImage = selected->m_pressedImage;
        AddCheckBox(screen, 40, u"Звук", true);
        // AddCheckBox returns nothing and places every box at x 10, so the box is reached as the
        // screen's last child and moved to the right column. This has to come before anything else
        // is added to the screen.
        screen->GetChildren().back()->SetX(S(125));
        AddCheckBox(screen, 55, u"Вибрация", false);
        screen->GetChildren().back()->SetX(S(125));

        CWidget* host = ui.Add(MakeBox(S(10), S(75), S(150), S(100), 0xFF000000), screen);
        auto* popup = ui.Add(new CPopupMenu, host);
        AddMenuItem(popup, u"Настройки", 64);
        AddMenuItem(popup, u"Статус", 65);
        AddMenuItem(popup, u"Выход", 66);

        auto* bar = new CMenuBar;
        bar->SetY(S(185));
        bar->SetWidth(w);
        bar->SetHeight(S(25));
        ui.Add(bar, screen);
        AddMenuItem(bar, u"Меню", 0);
        AddMenuItem(bar, u"Новый контакт", 0);

        auto* tabBar = new CButtonBar;
        tabBar->SetY(h - S(36));
        tabBar->SetWidth(w);
        tabBar->SetHeight(S(36));
        tabBar->SetBackgroundMode(2);
        tabBar->SetCornerRadius(0);
        tabBar->SetGradient(80);
        tabBar->SetBackgroundColor(Scheme().Extra(6));
        ui.Add(tabBar, screen);
        auto* tabs = new CTabWidget;
        tabs->SetWidth(w);
        tabs->m_tabBar = tabBar;
        ui.Add(tabs, screen);
        const int pageTop = S(215);
        // At scale 1 this is 320 - 36 - 10 - 215 = 59, and at scale 2 it is 118. The 10 units left
        // between page and bar give the selected tab room to grow upwards.
        const int pageHeight = h - S(36) - S(10) - pageTop;
        CWidget* contacts = MakeBox(0, pageTop, w, pageHeight, Scheme().colors[11]);
        CWidget* chats = MakeBox(0, pageTop, w, pageHeight, Scheme().colors[1]);
        CButton* first = AddTab(tabs, contacts, u"Контакты", 33);
        CButton* second = AddTab(tabs, chats, u"Диалоги", 35);
        auto* caption = new CLableWidget;
        caption->SetX(S(10));
        caption->SetY(S(10));
        caption->SetText(u"Страница контактов", Scheme().colors[2], Font());
        ui.Add(caption, contacts);
        tabs->SetActiveTab(first, false);

        // SetCaption takes no font, so the badge cannot be given the larger one; pictures at
        // another scale than the process's go without it.
        if (GetParam().scale == GetScale()) {
            auto* badge = new CShieldWidget;
            badge->SetX(S(40));
            badge->SetY(S(15));
            ui.Add(badge, second);
            badge->SetCaption(u"3");
        }
        ui.Paint();
        // The middle of the held button: 125 + 50 and 10 + 12 give (175, 22) at scale 1. The
        // screen is painted before the press, and the turn after it lets the press take effect
        // before the picture is compared.
        ui.Press(m_held->GetAbsX() + S(50), m_held->GetAbsY() + S(12));
        ui.Turn();
    }

    // Declared before ui, so it is constructed first and destroyed after it: the widgets keep
    // image pointers obtained from here.
    SkinImages m_skin;
    testsupport::HeadlessRoot ui;
    std::unique_ptr<CTextFont> m_font;
    CButton* m_held = nullptr;
};

TEST_P(ToolkitGolden, SampleScreen) {
    ASSERT_TRUE(m_skin.Loaded());
    BuildScreen();
    // Checked before the picture, so that a press that missed the button is told apart from a
    // drawing difference.
    EXPECT_TRUE(m_held->m_pressed);
    EXPECT_TRUE(ui.MatchesGolden("ui", std::string("toolkit_") + GetParam().name));
    // Ends the press away from the held button, after the comparison, so the picture keeps the
    // held look.
    ui.Release(0, 0);
}

INSTANTIATE_TEST_SUITE_P(BothSchemesBothScales, ToolkitGolden,
                         ::testing::Values(GoldenCase{"blue_240x320", false, 1},
                                           GoldenCase{"black_240x320", true, 1},
                                           GoldenCase{"blue_480x640", false, 2},
                                           GoldenCase{"black_480x640", true, 2}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 // Changes only the test's name: blue_240x320 runs as
                                 // blue_240X320, while the golden picture keeps the lower-case x.
                                 c = c == 'x' ? 'X' : c;
                             }
                             return name;
                         });

}  // namespace
