// The profile screen on the headless root with the real skin, a real
// database file and a fake session: what it shows from the store, what it
// asks of the session, how answers are stored and shown, and its pictures.
#include <string>
#include <vector>

#include "app/CUserInfoDlg.h"
#include "tests/app/ContactScreenWorld.h"
#include "ui/CLableWidget.h"
#include "ui/CScrollableWidget.h"
#include "ui/CWidgetRef.h"

namespace {

// Values() answers in this order, so the expected lists in the tests must follow it. Eight
// captions with a value each make the 16 labels the tests count.
constexpr const char16_t* kCaptions[] = {u"E-mail", u"Псевдоним",     u"Имя",    u"Фамилия",
                                         u"Пол",    u"День рождения", u"регион", u"телефон"};

// The account id and address are those of the contact the tests open the screen for, so the record
// is found as her stored details. The stored gender u"0" shows as Женский; the other values show
// as they are.
ContactInfoRecord AnnaDetails() {
    ContactInfoRecord record;
    record.account_id = ContactScreenWorld::kAccountId;
    record.uid = u"anna@example.ru";
    record.nickname = u"Аня";
    record.firstname = u"Анна";
    record.lastname = u"Смирнова";
    record.gender = u"0";
    record.birth_day = u"12";
    record.region = u"Тверь";
    record.phone = u"79001234567";
    return record;
}

// The labels of the details view by caption: the value is the label right
// under its caption.
class ProfileView {
public:
    // Holds the screen and no labels. Each call walks the current details view, so the object
    // stays usable after an answer replaces that view, but not after the screen is closed.
    explicit ProfileView(CUserInfoDlg* screen) : m_screen(screen) {}

    std::u16string Value(const std::u16string& caption) const {
        const CLableWidget* label = Label(caption);
        if (label == nullptr) {
            ADD_FAILURE() << "no caption";
            return u"<none>";
        }
        const CLableWidget* value = LabelAt(label->GetY() + ContactScreenWorld::S(15));
        return value != nullptr ? value->GetText().ToStdString() : u"<none>";
    }
    std::vector<std::u16string> Values() const {
        std::vector<std::u16string> values;
        for (const char16_t* caption : kCaptions) {
            values.push_back(Value(caption));
        }
        return values;
    }
    std::vector<CLableWidget*> Labels() const {
        std::vector<CLableWidget*> labels;
        // Looks at direct children of the scrolled area only and keeps their order. The picture
        // test counts on that order when it takes the last label for the last value.
        for (CWidget* child : m_screen->GetDetailsView()->GetMovedArea()->GetChildren()) {
            if (auto* label = dynamic_cast<CLableWidget*>(child)) {
                labels.push_back(label);
            }
        }
        return labels;
    }

private:
    // Takes the first label with exactly this text, be it a caption or a value. Test data must
    // therefore not use a caption's text as a value.
    const CLableWidget* Label(const std::u16string& text) const {
        for (CLableWidget* label : Labels()) {
            if (label->GetText().ToStdString() == text) {
                return label;
            }
        }
        return nullptr;
    }
    const CLableWidget* LabelAt(int y) const {
        for (CLableWidget* label : Labels()) {
            if (label->GetY() == y) {
                return label;
            }
        }
        return nullptr;
    }

    CUserInfoDlg* m_screen;
};

TEST(UserInfoDlg, StoredGenderShowsAsMaleFemaleOrNotGiven) {
    ContactScreenWorld w;
    // Just u"1" and u"0" have a meaning; an empty value and an unknown one such as u"2" both show
    // as not given.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"1", u"Мужской"}, {u"0", u"Женский"}, {u"", u"Не указан"}, {u"2", u"Не указан"}};
    for (const auto& [stored, shown] : cases) {
        ContactInfoRecord record = AnnaDetails();
        record.gender = stored;
        // Saved before the screen opens, because the first view is filled from the store. Each
        // round saves the same contact again with another gender.
        w.Store()->SaveContactInfo(record, 1);
        auto* screen = w.Open(new CUserInfoDlg(w.anna));
        EXPECT_EQ(ProfileView(screen).Value(u"Пол"), shown);
        // Closed so that the next round's screen is a new one that reads the record just saved.
        screen->Close();
    }
}

TEST(UserInfoDlg, OpensWithTheStoredDetailsAndAsksTheSessionForFreshOnes) {
    ContactScreenWorld w;
    ContactInfoRecord record = AnnaDetails();
    w.Store()->SaveContactInfo(record, 1);
    auto* screen = w.Open(new CUserInfoDlg(w.anna));
    EXPECT_EQ(ProfileView(screen).Values(),
              (std::vector<std::u16string>{u"anna@example.ru", u"Аня", u"Анна", u"Смирнова",
                                           u"Женский", u"12", u"Тверь", u"79001234567"}));
    // Exactly one request, for the contact's own address, although stored details were already
    // there to show.
    EXPECT_EQ(w.session->asked, std::vector<std::u16string>{u"anna@example.ru"});
    EXPECT_EQ(w.session->askedWithContactFree, std::vector<bool>{true});
    EXPECT_EQ(screen->GetWidth(), w.ui.Width());
    EXPECT_EQ(screen->GetHeight(), w.ui.Height());
}

TEST(UserInfoDlg, AContactWithoutStoredDetailsShowsTheCaptionsWithEmptyValues) {
    ContactScreenWorld w;
    auto* screen = w.Open(new CUserInfoDlg(w.anna));
    ProfileView view(screen);
    EXPECT_EQ(view.Labels().size(), 16u);
    EXPECT_EQ(view.Values(), std::vector<std::u16string>(8, u""));
}

TEST(UserInfoDlg, AnswersAreAllStoredAndTheScreenShowsItsOwnContactAgain) {
    ContactScreenWorld w;
    w.Store()->SaveContactInfo(*std::make_unique<ContactInfoRecord>(AnnaDetails()), 1);
    auto* screen = w.Open(new CUserInfoDlg(w.anna));
    // Turns null when the first details view is deleted, which tells a new view from an old one
    // with changed texts.
    CWidgetRef<CWidget> first(screen->GetDetailsView());

    ContactInfoRecord fresh = AnnaDetails();
    fresh.nickname = u"Аннушка";
    // An empty answer counts too: it replaces the stored u"0", so the screen goes from Женский to
    // Не указан.
    fresh.gender = u"";
    ContactInfoRecord other;
    other.account_id = ContactScreenWorld::kAccountId;
    other.uid = u"boris@example.ru";
    other.nickname = u"Боря";
    // The other contact's answer is queued first, so the screen has to take and store it before it
    // reaches its own, and must not show it.
    w.session->QueueContactInfo({other, fresh});
    w.ui.Turn(2);

    EXPECT_EQ(first.Get(), nullptr);  // replaced by a new view
    ProfileView view(screen);
    EXPECT_EQ(view.Value(u"Псевдоним"), u"Аннушка");
    EXPECT_EQ(view.Value(u"Пол"), u"Не указан");
    EXPECT_EQ(view.Value(u"E-mail"), u"anna@example.ru");
    EXPECT_EQ(view.Labels().size(), 16u);  // the old view went
    auto boris = w.Store()->GetContactInfo(ContactScreenWorld::kAccountId, u"boris@example.ru");
    ASSERT_NE(boris, nullptr);
    EXPECT_EQ(boris->nickname, u"Боря");
    // The screen emptied the queue, the answer about the other contact included.
    EXPECT_EQ(w.session->PopContactInfo(), nullptr);
}

TEST(UserInfoDlg, TheBackButtonClosesTheScreenAndALateAnswerIsLeftToOthers) {
    ContactScreenWorld w;
    CWidgetRef<CWidget> screen(w.Open(new CUserInfoDlg(w.anna)));
    w.TapAndSettle(w.ui.Find<CButton>({}, screen.Get()));
    EXPECT_EQ(screen.Get(), nullptr);

    // No screen is subscribed any more: the answer stays queued.
    w.session->QueueContactInfo({AnnaDetails()});
    w.ui.Turn(2);
    EXPECT_NE(w.session->PopContactInfo(), nullptr);
}

struct ProfileSize {
    const char* size;
    int scale;
};

class UserInfoDlgPictures : public ::testing::TestWithParam<ProfileSize> {};

TEST_P(UserInfoDlgPictures, StoredDetailsAtTheScreenSize) {
    // The lambda captures nothing and can still call GetParam(), which is a static member in
    // GoogleTest.
    OnScreen(GetParam().size, GetParam().scale, [] {
        ContactScreenWorld w;
        w.Store()->SaveContactInfo(*std::make_unique<ContactInfoRecord>(AnnaDetails()), 1);
        auto* screen = w.Open(new CUserInfoDlg(w.anna));
        // The last value and the end of the content, in the screen's scale.
        const std::vector<CLableWidget*> labels = ProfileView(screen).Labels();
        ASSERT_EQ(labels.size(), 16u);
        // At scale 1 the last value starts at 265 and the content ends at 285, 20 below; at scale
        // 2 the same places are 530 and 570.
        EXPECT_EQ(labels.back()->GetY(), 265 * GetScale());
        EXPECT_EQ(screen->GetDetailsView()->GetContentHeight(), 285 * GetScale());
        w.ui.Paint();
        EXPECT_TRUE(w.ui.MatchesGolden("app", std::string("profile_") + GetParam().size));
    });
}

INSTANTIATE_TEST_SUITE_P(Sizes, UserInfoDlgPictures,
                         ::testing::Values(ProfileSize{"240x320", 1}, ProfileSize{"480x640", 2}),
                         [](const auto& info) {
                             // Turns 240x320 into 240_320 for the test's name. It relies on a
                             // width of three digits, which puts the x at index 3.
                             return std::string(info.param.size).replace(3, 1, "_");
                         });

}  // namespace
