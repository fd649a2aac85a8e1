// The profile and the phone editor hold their contact as a chat does: the
// contact lives as long as the screen, even when every other holder (the
// session, its list, the screens' copies) has gone first, as the sessions
// do before the screens when the window closes.
#include <functional>
#include <string>

#include "app/CEditUserPhoneDlg.h"
#include "app/CUserInfoDlg.h"
#include "tests/app/ContactScreenWorld.h"

namespace {

struct ScreenCase {
    const char* name;
    std::function<CWidget*(CContact*)> make;
    std::function<CContact*(CWidget*)> contactOf;
};

TEST(ContactScreenLifetime, TheScreenKeepsItsContactAfterTheSessionHasGone) {
    const ScreenCase cases[] = {
        {"profile", [](CContact* c) { return new CUserInfoDlg(c); },
         [](CWidget* w) { return static_cast<CUserInfoDlg*>(w)->GetContact(); }},
        {"phones", [](CContact* c) { return new CEditUserPhoneDlg(c); },
         [](CWidget* w) { return static_cast<CEditUserPhoneDlg*>(w)->GetContact(); }},
    };
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(c.name);
        ContactScreenWorld w;
        CWidget* screen = w.Open(c.make(w.anna));
        w.ui.Turn();
        w.session.reset();
        CContact* contact = c.contactOf(screen);
        {
            ZENTO_CAutoCriticalSection guard(&contact->lock);
            EXPECT_EQ(contact->uid, u"anna@example.ru");
            EXPECT_EQ(contact->nickname, u"Анна");
        }
        screen->Close();
    }
}

}  // namespace
