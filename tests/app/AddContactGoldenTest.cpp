// Pictures of the add-contact screen and its progress box at both screen
// sizes, one in each colour scheme.
#include <string>
#include <vector>

#include "app/CAddContactDlg.h"
#include "imcore/storage/CAccounts.h"
#include "tests/app/FakeAppSession.h"
#include "tests/app/ScreenSizes.h"
#include "tests/support/ui/HeadlessRoot.h"
#include "tests/ui/SkinImages.h"
#include "ui/CRtfEdit.h"
#include "ui/ColorScheme.h"

namespace {

struct AddContactPicture {
    ScreenSize screen;
    bool black;

    std::string Name(const char* what) const {
        return std::string(what) + "_" + screen.name + (black ? "_black" : "_blue");
    }
};

class AddContactPictures : public ::testing::TestWithParam<AddContactPicture> {};

TEST_P(AddContactPictures, TheScreenWithAnAddressTypedThenTheProgressBox) {
    const AddContactPicture& picture = GetParam();
    OnScreen(picture.screen, [&] {
        const int scale = picture.screen.scale;
        const uint32_t key = picture.black ? kBlackSchemeKey : kBlueSchemeKey;
        SkinImages skin(key, scale);
        testsupport::HeadlessRoot ui(240 * scale, 320 * scale);
        ui.Root().UseColorScheme(&ColorSchemeForKey(key));
        auto* session = new FakeAppSession;
        session->InstallEvents(ui.Root().GetObjectWaiter());
        session->AddGroup(1, u"Друзья");
        session->AddGroup(1000001, u"Без группы");
        CAccounts::GetInstance()->sessions[3] = session;

        auto* screen = ui.Add(new CAddContactDlg(3));
        screen->GetAddressEdit()->SetFocus();
        ui.Type(u"anna@example.ru");
        ui.Tick(10);
        ui.Paint();
        EXPECT_TRUE(ui.MatchesGolden("app", picture.Name("addcontact")));

        screen->StartAdding();
        ui.Turn(2);
        ui.Paint();
        EXPECT_TRUE(ui.MatchesGolden("app", picture.Name("addcontact_progress")));

        const std::vector<CWidget*> open = ui.Root().GetChildren();
        for (CWidget* widget : open) {
            widget->Close();
        }
        CAccounts::ReleaseInstance();
    });
}

INSTANTIATE_TEST_SUITE_P(Sizes, AddContactPictures,
                         ::testing::Values(AddContactPicture{{"240x320", 1}, false},
                                           AddContactPicture{{"480x640", 2}, true}),
                         [](const auto& info) {
                             return std::string(info.param.screen.name).replace(3, 1, "_");
                         });

}  // namespace
