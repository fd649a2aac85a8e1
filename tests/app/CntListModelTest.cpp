// The contact list against the model's rules: contacts that a session
// replaces or moves, hidden contacts without pictures, and subscriptions
// that rebuilding must not pile up.
#include "app/ContactImageSet.h"
#include "tests/app/ContactListFixture.h"

namespace {

// Counts the layouts that contact events cause.
class CCountingList : public CCntListWidget {
public:
    int UpdateLayout() override {
        ++layouts;
        return CCntListWidget::UpdateLayout();
    }
    // Set back to zero just before the signal under test, so that layouts from the rebuilding
    // before it do not count.
    int layouts = 0;
};

// One stored account whose session holds two groups. Both contacts start in the first group and
// the second is empty, so a test can move a contact into it and see both counts change.
class OneAccount : public ContactListTest {
protected:
    void SetUp() override {
        ContactListTest::SetUp();
        // The account is stored before Start, and the session is looked up only after it. If there
        // is none, the assertion ends the set-up before the lines below use the pointer.
        m_accountId = StoreAccount(u"me@example.ru", true, true);
        Start();
        m_session = Session();
        ASSERT_NE(m_session, nullptr);
        m_friends = m_session->AddGroup(1, u"Друзья");
        m_work = m_session->AddGroup(2, u"Работа");
        m_anna = Put(m_session, u"anna@example.ru", u"Анна", m_friends);
        m_boris = Put(m_session, u"boris@example.ru", u"Борис", m_friends);
        Publish(m_session);
    }

    int m_accountId = 0;
    FakeAppSession* m_session = nullptr;
    CContactGroup* m_friends = nullptr;
    CContactGroup* m_work = nullptr;
    CContact* m_anna = nullptr;
    CContact* m_boris = nullptr;
};

TEST_F(OneAccount, RebuildingDoesNotSubscribeToAContactAgain) {
    auto* list = new CCountingList;
    list->SetWidth(Win().GetWidth());
    list->SetHeight(200);
    Win().GetContactsPage()->AddChild(list);
    // Each round takes the same contacts again and then rebuilds once more. Were a subscription
    // added every time, the single signal below would be counted several times instead of once.
    for (int i = 0; i < 4; ++i) {
        list->SetContactList(m_session->GetContactList());
        list->Rebuild();
    }
    // Negating the stored value makes sure that the saved record differs from the one before,
    // whatever the setting was.
    SaveSettings([](SettingsRecord& s) { s.fShowBlogStatus = !s.fShowBlogStatus; });
    list->layouts = 0;
    m_anna->Signal();
    Deliver();
    EXPECT_EQ(list->layouts, 1);
}

TEST_F(OneAccount, AReplacedContactsRowFollowsTheNewObject) {
    // Same uid as the contact from the set-up, but another object. It is filled in by hand rather
    // than with Put, so the test has to give it its owner, group and event itself.
    auto* newer = new CVelotakContact;
    newer->uid = u"anna@example.ru";
    newer->nickname = u"Анна Новая";
    newer->owner = m_session;
    newer->group = m_friends;
    newer->statusId = ImStatusAway;
    newer->event = m_session->waiter->CreateEvent();
    CCntList* list = m_session->CreateContactList();
    {
        // The guard's block ends before Publish, so the list is not still locked here when it is
        // published.
        ZENTO_CAutoCriticalSection guard(&list->lock);
        list->AddContact(newer);
    }
    Publish(m_session);
    CContactWidget* row = List()->FindRow(u"anna@example.ru");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetContact(), newer);
    EXPECT_EQ(Text(row->GetNameLabel()->GetText()), u"Анна Новая");
    // The pictures were handed on, not made again.
    EXPECT_NE(newer->screenData, nullptr);
    const std::vector<std::u16string> shown = List()->GetUids();
    // A second row left behind for the old object would show up here as a count of 2.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), u"anna@example.ru"), 1);
}

TEST_F(OneAccount, AContactMovedToAnotherGroupLeavesTheOldOne) {
    {
        // The group changes under the contact's own lock, which is released before the list is
        // published.
        ZENTO_CAutoCriticalSection guard(&m_boris->lock);
        m_boris->group = m_work;
    }
    Publish(m_session);
    CGroupWidject* friends = Group(u"Друзья");
    CGroupWidject* work = Group(u"Работа");
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(friends->GetTotalCount(), 1);
    EXPECT_EQ(work->GetTotalCount(), 1);
    // Anna stands before Boris by group here, but also by name, so this order alone does not prove
    // the move. The counts above and the row's parent below do.
    EXPECT_EQ(List()->GetUids(),
              (std::vector<std::u16string>{u"anna@example.ru", u"boris@example.ru"}));
    EXPECT_EQ(List()->FindRow(u"boris@example.ru")->GetParent()->GetParent(), work);
}

TEST_F(OneAccount, AHiddenContactGetsNoPicturesAndARowForItDrawsNothing) {
    // Online on purpose: the missing row then comes from the hidden flag and not from the status.
    CVelotakContact* hidden = Put(m_session, u"hid@example.ru", u"Скрытый", m_friends,
                                  {ImStatusOnline, VelotakContactFlag::Hidden});
    Publish(m_session);
    EXPECT_EQ(hidden->screenData, nullptr);
    EXPECT_EQ(List()->FindRow(u"hid@example.ru"), nullptr);
    // A chat header or any other maker may still put it in a row.
    auto* row = new CContactWidget;
    row->SetContact(hidden);
    Win().GetContactsPage()->AddChild(row);
    EXPECT_TRUE(row->GetChildren().empty());
    // The signal and the paint take the row through its update and its drawing while the contact
    // has no pictures. Getting through both without a crash is part of the test.
    hidden->Signal();
    Deliver();
    Paint();
    EXPECT_EQ(row->GetScaledAvatar(), nullptr);
}

TEST_F(OneAccount, StatusesOutsideThePictureTableShowNoPicture) {
    // 12 lies past the table's end and -4, set further down, before its start, so both bounds are
    // tried. Status 10 is inside the table and gives an image of zero width, not a null one.
    CVelotakContact* odd = Put(m_session, u"odd@example.ru", u"Странный", m_friends,
                               {12, 0, {}, {{5, u"без значка"}}});
    CVelotakContact* ten = Put(m_session, u"ten@example.ru", u"Десятый", m_friends, {10});
    Publish(m_session);
    CContactWidget* row = List()->FindRow(u"odd@example.ru");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetStatusImage()->m_image, nullptr);
    EXPECT_EQ(Text(row->GetStatusLabel()->GetText()), u"В сети");
    // The blog line shows its text, without an icon.
    ASSERT_EQ(row->GetBlogLabels().size(), 1u);
    EXPECT_EQ(Text(row->GetBlogLabels()[0]->GetText()), u"без значка");
    EXPECT_EQ(Find<CImageWidget>(
                  [&](CImageWidget& image) {
                      return image.m_image == Skin(CCntListWidget::kBlogImageId);
                  },
                  row),
              nullptr);
    // Status 10 is the table's empty picture.
    CImageWidget* tenImage = List()->FindRow(u"ten@example.ru")->GetStatusImage();
    ASSERT_NE(tenImage->m_image, nullptr);
    EXPECT_EQ(tenImage->m_image->GetWidth(), 0);
    // The status changes on a row that already exists, so updating a row is checked as well as
    // making one.
    SetStatus(odd, -4);
    Deliver();
    Paint();
    EXPECT_EQ(row->GetStatusImage()->m_image, nullptr);
    (void)ten;
}

TEST_F(OneAccount, TheListOutlivedByItsContactsLeavesThemNoDanglingPictures) {
    auto* list = new CCntListWidget;
    list->SetWidth(Win().GetWidth());
    list->SetHeight(200);
    Win().GetContactsPage()->AddChild(list);
    // Not published yet, so the pictures checked below come from the second list, when it is given
    // the session's contacts.
    auto* newcomer = Put(m_session, u"new@example.ru", u"Новый", m_friends);
    list->SetContactList(m_session->GetContactList());
    EXPECT_NE(newcomer->screenData, nullptr);
    list->Close();
    // The contact lives on after the list that made its pictures, so closing has to clear the
    // pointer in the contact too.
    EXPECT_EQ(newcomer->screenData, nullptr);
    // The window's own list makes its pictures afresh.
    Publish(m_session);
    EXPECT_NE(newcomer->screenData, nullptr);
    EXPECT_NE(List()->FindRow(u"new@example.ru")->GetScaledAvatar(), nullptr);
}

}  // namespace
