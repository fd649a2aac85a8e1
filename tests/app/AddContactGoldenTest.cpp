// Pictures of the add-contact screen and its progress box at both screen
// sizes, one in each colour scheme, and what its keyboard button leaves on
// the screen.
#include <string>
#include <vector>

#include "app/CAddContactDlg.h"
#include "imcore/storage/CAccounts.h"
#include "tests/app/FakeAppSession.h"
#include "tests/app/ScreenSizes.h"
#include "tests/support/ui/HeadlessRoot.h"
#include "tests/ui/SkinImages.h"
#include "ui/CRtfEdit.h"
#include "ui/CKeyboardWidget.h"
#include "ui/CShowWidgetButton.h"
#include "ui/ColorScheme.h"

namespace {

struct AddContactPicture {
    ScreenSize screen;
    bool black;

    std::string Name(const char* what) const {
        return std::string(what) + "_" + screen.name + (black ? "_black" : "_blue");
    }
};

// The skin and a headless root in the picture's size and scheme, with a
// session for account 3; the add-contact screen opened on it. Whatever is
// open is closed and the accounts released at the end, an assertion's
// early return included.
struct AddContactScene {
    explicit AddContactScene(const AddContactPicture& picture)
        : scale(picture.screen.scale),
          key(picture.black ? kBlackSchemeKey : kBlueSchemeKey),
          skin(key, scale),
          ui(240 * scale, 320 * scale) {
        ui.Root().UseColorScheme(&ColorSchemeForKey(key));
        session->InstallEvents(ui.Root().GetObjectWaiter());
        CAccounts::GetInstance()->sessions[3] = session;
    }
    ~AddContactScene() {
        const std::vector<CWidget*> open = ui.Root().GetChildren();
        for (CWidget* widget : open) {
            widget->Close();
        }
        CAccounts::ReleaseInstance();
    }
    AddContactScene(const AddContactScene&) = delete;
    AddContactScene& operator=(const AddContactScene&) = delete;

    CAddContactDlg* Open() { return ui.Add(new CAddContactDlg(3)); }

    const int scale;
    const uint32_t key;
    SkinImages skin;
    testsupport::HeadlessRoot ui;
    FakeAppSession* session = new FakeAppSession;  // the accounts own it
};

class AddContactPictures : public ::testing::TestWithParam<AddContactPicture> {};

TEST_P(AddContactPictures, TheScreenWithAnAddressTypedThenTheProgressBox) {
    const AddContactPicture& picture = GetParam();
    OnScreen(picture.screen, [&] {
        AddContactScene scene(picture);
        testsupport::HeadlessRoot& ui = scene.ui;
        scene.session->AddGroup(1, u"Друзья");
        scene.session->AddGroup(1000001, u"Без группы");

        auto* screen = scene.Open();
        screen->GetAddressEdit()->SetFocus();
        ui.Type(u"anna@example.ru");
        ui.Tick(10);
        ui.Paint();
        EXPECT_TRUE(ui.MatchesGolden("app", picture.Name("addcontact")));

        screen->StartAdding();
        ui.Turn(2);
        ui.Paint();
        EXPECT_TRUE(ui.MatchesGolden("app", picture.Name("addcontact_progress")));
    });
}

// What the user sees after each tap of the keyboard button, without a
// repaint by hand: the request box redrawn at its new height, its frame's
// bottom line at its new bottom, and after a second tap the first picture.
TEST_P(AddContactPictures, TheKeyboardButtonRedrawsTheRequestBoxAtOnce) {
    const AddContactPicture& picture = GetParam();
    OnScreen(picture.screen, [&] {
        AddContactScene scene(picture);
        testsupport::HeadlessRoot& ui = scene.ui;
        const int scale = scene.scale;
        auto* screen = scene.Open();
        ui.Paint();
        const std::vector<uint8_t> first = testsupport::PackedRows(ui.View());

        CRtfEdit* request = screen->GetRequestEdit();
        const int x = request->GetAbsX() + request->GetWidth() / 2;
        const int bottom = request->GetAbsY() + request->GetHeight();
        const uint32_t frame = ui.Pixel(x, bottom);
        const uint32_t inside = ui.Pixel(x, bottom - 2 * scale);
        auto* button = ui.Find<CShowWidgetButton>({}, screen);
        const int tapX = button->GetAbsX() + button->GetWidth() / 2;
        const int tapY = button->GetAbsY() + button->GetHeight() / 2;
        ui.Tap(tapX, tapY);
        ui.Turn(2);
        ASSERT_FALSE(screen->GetKeyboard()->IsVisible());
        ASSERT_EQ(request->GetAbsY() + request->GetHeight(), bottom + 100 * scale);
        EXPECT_EQ(ui.Pixel(x, bottom), inside);
        EXPECT_EQ(ui.Pixel(x, bottom + 100 * scale), frame);
        const std::vector<uint8_t> taller = testsupport::PackedRows(ui.View());
        ui.Paint();
        EXPECT_TRUE(taller == testsupport::PackedRows(ui.View()))
            << "the picture differs from a full repaint";

        ui.Tap(tapX, tapY);
        ui.Turn(2);
        ASSERT_TRUE(screen->GetKeyboard()->IsVisible());
        EXPECT_TRUE(first == testsupport::PackedRows(ui.View()))
            << "the picture differs from the one before the taps";
    });
}

INSTANTIATE_TEST_SUITE_P(Sizes, AddContactPictures,
                         ::testing::Values(AddContactPicture{{"240x320", 1}, false},
                                           AddContactPicture{{"480x640", 2}, true}),
                         [](const auto& info) {
                             return std::string(info.param.screen.name).replace(3, 1, "_");
                         });

}  // namespace
