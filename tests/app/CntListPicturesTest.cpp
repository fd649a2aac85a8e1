// Pictures of the contact list at both screen sizes: the top of a list of
// two accounts (groups, a microblog line, typing and unread pictures) and
// its end (an empty group, phone contacts, a conference, the second
// account).
#include "tests/app/ContactListFixture.h"
#include "tests/app/ScreenSizes.h"

namespace {

class ContactListPictures : public TwoAccountsWorld,
                            public ::testing::WithParamInterface<ScreenSize> {
protected:
    std::string Name(const char* what) const {
        return std::string("contacts_") + what + "_" + GetParam().name;
    }
};

TEST_P(ContactListPictures, TheTopOfTheList) {
    OnScreen(GetParam(), [&] {
        Build();
        CContact* zoe = m_first->Find(u"zoe@example.ru");
        {
            ZENTO_CAutoCriticalSection guard(&zoe->lock);
            zoe->typing = 1;
            zoe->Signal();
        }
        {
            ZENTO_CAutoCriticalSection guard(&m_vera->lock);
            m_vera->unread = 1;
            m_vera->Signal();
        }
        Deliver();
        Paint();
        EXPECT_TRUE(MatchesGoldenPicture(Name("top")));
        m_vera->ClearPending();
    });
}

TEST_P(ContactListPictures, TheEndOfTheList) {
    OnScreen(GetParam(), [&] {
        Build();
        CScrollableWidget* view = List()->GetScrollView();
        view->ScrollTo(0, view->GetHeight() - view->GetContentHeight());
        Paint();
        EXPECT_TRUE(MatchesGoldenPicture(Name("end")));
    });
}

INSTANTIATE_TEST_SUITE_P(Sizes, ContactListPictures,
                         ::testing::Values(ScreenSize{"240x320", 1}, ScreenSize{"480x640", 2}),
                         [](const auto& info) {
                             return std::string(info.param.name).replace(3, 1, "_");
                         });

}  // namespace
