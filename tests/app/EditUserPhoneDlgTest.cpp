// The phone editor on the headless root with the real skin and a fake
// session: the numbers it starts with, the list text that Save sends, Cancel,
// and a contact that has left its list or its group by the time of saving.
#include <string>
#include <vector>

#include "app/CAskDlg.h"
#include "app/CEditUserPhoneDlg.h"
#include "tests/app/ContactScreenWorld.h"
#include "ui/CKeyboardWidget.h"
#include "ui/CRtfEdit.h"
#include "ui/CScrollableWidget.h"
#include "ui/CScrollbar.h"
#include "ui/CWidgetRef.h"

namespace {

std::u16string TextOf(CRtfEdit* input) {
    return input->GetText().ToStdString();
}

void SetPhones(CContact* contact, const std::u16string& phones) {
    ZENTO_CAutoCriticalSection guard(&contact->lock);
    contact->phones = phones;
}

class PhoneEditor {
public:
    PhoneEditor(ContactScreenWorld& w, CContact* contact)
        : m_w(w), m_screen(w.Open(new CEditUserPhoneDlg(contact))) {}

    CEditUserPhoneDlg* Screen() const { return m_screen; }
    // Types each text into its field, as the user would after tapping it.
    void Fill(const std::vector<std::u16string>& texts) {
        for (size_t i = 0; i < texts.size(); ++i) {
            CRtfEdit* input = m_screen->GetInputs().at(i);
            m_w.TapCentre(input);
            input->Clear();
            m_w.ui.Type(texts[i]);
        }
    }
    // The picture buttons at the bottom, found by their place.
    CButton* BottomButton(bool save) const {
        const int x = ContactScreenWorld::S(save ? 10 : 130);
        return m_w.ui.Find<CButton>(
            [&](CButton& b) { return b.GetX() == x && b.GetParent() == m_screen; }, m_screen);
    }

private:
    ContactScreenWorld& m_w;
    CEditUserPhoneDlg* m_screen;
};

TEST(EditUserPhoneDlg, StartsWithTheContactsNumbersWithoutTheLeadingPlus) {
    ContactScreenWorld w;
    SetPhones(w.anna, u"+79001112233,89004445566");
    PhoneEditor editor(w, w.anna);
    const std::vector<CRtfEdit*>& inputs = editor.Screen()->GetInputs();
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(TextOf(inputs[0]), u"79001112233");
    EXPECT_EQ(TextOf(inputs[1]), u"89004445566");
    EXPECT_EQ(TextOf(inputs[2]), u"");
    // The title across the whole band; each caption 10 in from the left,
    // 17 above its field, as wide as the screen.
    struct Caption {
        const char16_t* text;
        int x;
        int y;
    };
    for (const Caption& c :
         {Caption{u"Телефоны", 0, 10}, Caption{u"Основной", 10, 33},
          Caption{u"Дополнительный 1", 10, 73}, Caption{u"Дополнительный 2", 10, 113}}) {
        CWidget* label = w.ui.FindByText(c.text, editor.Screen());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->GetX(), ContactScreenWorld::S(c.x));
        EXPECT_EQ(label->GetY(), ContactScreenWorld::S(c.y));
        EXPECT_EQ(label->GetWidth(), editor.Screen()->GetWidth());
    }
    CKeyboardWidget* keyboard = editor.Screen()->GetKeyboard();
    EXPECT_TRUE(keyboard->IsVisible());
    EXPECT_EQ(keyboard->GetY(), w.ui.Height() - ContactScreenWorld::S(150));
}

// Each field is one line in a 20-pixel box: no scroll bar, however long
// the number.
TEST(EditUserPhoneDlg, TheFieldsShowNoScrollBar) {
    ContactScreenWorld w;
    PhoneEditor editor(w, w.anna);
    editor.Fill({std::u16string(40, u'7'), u"1", u""});
    for (CRtfEdit* input : editor.Screen()->GetInputs()) {
        CScrollbar* bar = input->GetScrollView()->GetBar();
        EXPECT_TRUE(input->IsSingleLine());
        EXPECT_TRUE(bar == nullptr || !bar->IsVisible());
    }
}

struct SaveCase {
    std::vector<std::u16string> typed;
    std::u16string sent;
};

// The 300-digit number is typed key by key, as the user would, each key
// redrawing the box: that case alone takes most of the test's 10 s under
// ASan.
TEST(EditUserPhoneDlg, SaveSendsTheFilledFieldsJoinedByCommas) {
    const std::u16string longNumber(300, u'5');
    const SaveCase cases[] = {
        {{u"123", u"", u"456"}, u"123,456"},
        {{u"", u"123", u""}, u",123"},
        {{u"+123", u"45+6", u"++7"}, u"123,45+6,+7"},
        {{u"", u"", u""}, u""},
        {{longNumber, u"", u""}, longNumber.substr(0, 255)},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(std::string(c.sent.begin(), c.sent.end()));
        ContactScreenWorld w;
        PhoneEditor editor(w, w.anna);
        CWidgetRef<CWidget> screen(editor.Screen());
        editor.Fill(c.typed);
        w.TapAndSettle(editor.BottomButton(true));
        EXPECT_EQ(
            w.session->changes,
            (std::vector<CRecordingSession::Change>{{u"anna@example.ru", u"Анна", 7, c.sent}}));
        EXPECT_EQ(screen.Get(), nullptr);
    }
}

// A change the session does not take is told over the editor, which stays
// with the numbers typed for another try: the server refused it, or it was
// not written after a sign-on because the list had changed elsewhere.
TEST(EditUserPhoneDlg, ASaveTheSessionDoesNotTakeKeepsTheEditorAndSaysWhy) {
    struct Case {
        std::uintptr_t answer;
        const char16_t* told;
    };
    for (const Case& c :
         {Case{kEditRefused, u"Телефоны не сохранены:\nсервер отказал."},
          Case{kEditChangedElsewhere,
               u"Телефоны не сохранены:\nсписок контактов изменен в другом месте."}}) {
        SCOPED_TRACE(c.answer);
        ContactScreenWorld w;
        w.session->refuseChanges = c.answer == kEditRefused;
        w.session->changeAnswer = c.answer == kEditRefused ? 0 : c.answer;
        PhoneEditor editor(w, w.anna);
        CWidgetRef<CWidget> screen(editor.Screen());
        editor.Fill({u"123", u"", u"456"});
        w.TapAndSettle(editor.BottomButton(true));
        ASSERT_EQ(w.session->changes.size(), 1u);
        ASSERT_NE(screen.Get(), nullptr);
        auto* notice = w.ui.Find<CAskDlg>({}, editor.Screen());
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->m_question.ToStdString(), c.told);
        EXPECT_EQ(TextOf(editor.Screen()->GetInputs()[0]), u"123");
        EXPECT_EQ(TextOf(editor.Screen()->GetInputs()[2]), u"456");
    }
}

TEST(EditUserPhoneDlg, CancelClosesWithoutSendingAnything) {
    ContactScreenWorld w;
    PhoneEditor editor(w, w.anna);
    CWidgetRef<CWidget> screen(editor.Screen());
    editor.Fill({u"123"});
    w.TapAndSettle(editor.BottomButton(false));
    EXPECT_TRUE(w.session->changes.empty());
    EXPECT_EQ(screen.Get(), nullptr);
}

TEST(EditUserPhoneDlg, TheKeyboardButtonHidesAndShowsTheKeyboard) {
    ContactScreenWorld w;
    PhoneEditor editor(w, w.anna);
    CKeyboardWidget* keyboard = editor.Screen()->GetKeyboard();
    CButton* toggle = w.ui.Find<CButton>(
        [&](CButton& b) { return b.GetWidth() == ContactScreenWorld::S(25); }, editor.Screen());
    w.TapCentre(toggle);
    EXPECT_FALSE(keyboard->IsVisible());
    w.TapCentre(toggle);
    EXPECT_TRUE(keyboard->IsVisible());
}

enum class Gone { FromTheList, FromItsGroup, FromItsSession };

struct GoneCase {
    Gone how;
    const char* what;
    int expected;
};

// The contact may have left its list or its group while the editor was
// open: nothing goes to the session, the save says why, and the editor goes.
TEST(EditUserPhoneDlg, ASavedContactOutOfTheListOrWithoutGroupSendsNothing) {
    const GoneCase cases[] = {
        {Gone::FromTheList, "removed from the list", CEditUserPhoneDlg::kContactGone},
        {Gone::FromItsGroup, "in no group", CEditUserPhoneDlg::kNoGroup},
        {Gone::FromItsSession, "without a session", CEditUserPhoneDlg::kContactGone},
    };
    for (const GoneCase& c : cases) {
        SCOPED_TRACE(c.what);
        ContactScreenWorld w;
        CContact* contact = w.anna;
        if (c.how == Gone::FromItsGroup) {
            contact = w.session->AddContactToList(u"vera@example.ru", u"Вера", nullptr);
        }
        PhoneEditor editor(w, contact);
        editor.Fill({u"123"});
        if (c.how == Gone::FromTheList) {
            w.session->RemoveFromList(contact);
        }
        if (c.how == Gone::FromItsSession) {
            ZENTO_CAutoCriticalSection guard(&contact->lock);
            contact->owner = nullptr;
        }
        CWidgetRef<CWidget> screen(editor.Screen());
        EXPECT_EQ(editor.Screen()->SavePhones(), c.expected);
        w.ui.Tick(20);
        EXPECT_TRUE(w.session->changes.empty());
        EXPECT_EQ(screen.Get(), nullptr);
    }
}

}  // namespace

namespace {

struct EditorSize {
    const char* size;
    int scale;
};

class EditUserPhoneDlgPictures : public ::testing::TestWithParam<EditorSize> {};

TEST_P(EditUserPhoneDlgPictures, TwoNumbersAndTheDigitsKeyboard) {
    OnScreen(GetParam().size, GetParam().scale, [] {
        ContactScreenWorld w(kBlackSchemeKey);
        SetPhones(w.anna, u"+79001112233,89004445566");
        w.Open(new CEditUserPhoneDlg(w.anna));
        w.ui.Paint();
        EXPECT_TRUE(w.ui.MatchesGolden("app", std::string("phones_") + GetParam().size));
    });
}

INSTANTIATE_TEST_SUITE_P(Sizes, EditUserPhoneDlgPictures,
                         ::testing::Values(EditorSize{"240x320", 1}, EditorSize{"480x640", 2}),
                         [](const auto& info) {
                             return std::string(info.param.size).replace(3, 1, "_");
                         });

}  // namespace
