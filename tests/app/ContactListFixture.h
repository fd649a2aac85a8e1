#pragma once
// The main window with accounts whose lists the test builds: OVTP contacts
// of every kind (plain, phone, conference, hidden, removed, not authorised)
// entered as the OVTP session enters them, and helpers to find the list's
// groups and rows.
#include <string>

#include "app/CContactWidget.h"
#include "app/CGroupWidject.h"
#include "foundation/AvatarPaths.h"
#include "ovtp/CVelotakContact.h"
#include "tests/app/MainWinFixture.h"
#include "ui/CResourceStrorage.h"

class ContactListTest : public MainWinTest {
protected:
    void SetUp() override {
        MainWinTest::SetUp();
        // Nothing leaves the machine: a closed loopback port refuses at once.
        platform::SetConfigOverride(kAvatarUrlKey, "http://127.0.0.1:9/");
    }
    void TearDown() override {
        MainWinTest::TearDown();
        platform::ClearConfigOverride(kAvatarUrlKey);
    }

    struct Kind {
        Kind(int status_ = ImStatusOnline, uint32_t flags_ = 0, std::u16string statusText_ = {},
             StatusList blog_ = {}, uint32_t serverFlags_ = 0)
            : status(status_),
              flags(flags_),
              statusText(std::move(statusText_)),
              blog(std::move(blog_)),
              serverFlags(serverFlags_) {}
        int status;
        uint32_t flags;
        std::u16string statusText;
        StatusList blog;
        uint32_t serverFlags;
    };

    // A contact entered into the session's list as the OVTP session does it:
    // the group is set, the member map is left to the contact list.
    CVelotakContact* Put(FakeAppSession* session, const std::u16string& uid,
                         const std::u16string& nickname, CContactGroup* group, Kind kind = Kind()) {
        auto* contact = new CVelotakContact;
        contact->uid = uid;
        contact->nickname = nickname;
        contact->owner = session;
        contact->group = group;
        contact->statusId = kind.status;
        contact->contactFlags = kind.flags;
        contact->serverFlags = kind.serverFlags;
        contact->statusText = kind.statusText;
        contact->statusList = kind.blog;
        contact->event = session->waiter->CreateEvent();
        CCntList* list = session->CreateContactList();
        ZENTO_CAutoCriticalSection guard(&list->lock);
        list->AddContact(contact);
        return contact;
    }
    void Publish(FakeAppSession* session) {
        session->SignalEvent(ImEventContactListChanged);
        Deliver();
    }
    static void SetStatus(CContact* contact, int status) {
        ZENTO_CAutoCriticalSection guard(&contact->lock);
        contact->statusId = status;
        contact->Signal();
    }

    CCntListWidget* List() { return Win().GetContactList(); }
    CContactWidget* Row(const std::u16string& uid) { return List()->FindRow(uid); }
    // The header of the n-th group of that name, top to bottom.
    CGroupWidject* Group(const std::u16string& name, int nth = 0) {
        return Find<CGroupWidject>([&](CGroupWidject& group) {
            ZENTO_CAutoCriticalSection guard(&group.GetGroup()->lock);
            return group.GetGroup()->nickname == name && nth-- == 0;
        });
    }
    static CBmp* Skin(int id) { return CResourceStrorage::GetInstance(nullptr)->GetImage(id); }
    void SaveSettings(const std::function<void(SettingsRecord&)>& change) {
        SettingsRecord settings = CSettingStorage::GetInstance()->GetSettings();
        change(settings);
        CSettingStorage::GetInstance()->SaveSettings(settings);
        Deliver();
    }
};

// Two accounts: the first with two ordinary groups, an empty one, phone
// contacts and conferences; the second with a group of the same name.
class TwoAccountsWorld : public ContactListTest {
protected:
    void Build() {
        m_firstId = StoreAccount(u"me@example.ru", true, true);
        m_secondId = StoreAccount(u"second@example.ru", true, true);
        Start();
        m_first = Session(0);
        m_second = Session(1);
        ASSERT_NE(m_second, nullptr);
        Fill();
    }

    void Fill() {
        FakeAppSession* s = m_first;
        CContactGroup* friends = s->AddGroup(1, u"Друзья");
        CContactGroup* work = s->AddGroup(2, u"Работа");
        s->AddGroup(5, u"Пустая");
        CContactGroup* phones = s->AddGroup(kPhoneGroupId, u"Телефоны");
        CContactGroup* conferences = s->AddGroup(kConferenceGroupId, u"Конференции");
        m_vera = Put(s, u"vera@example.ru", u"Вера", friends,
                     {ImStatusOnline, 0, {}, {{0, std::u16string(300, u'ж')}, {0, u"пишу"}}});
        Put(s, u"gleb@example.ru", u"Глеб", friends, {ImStatusOffline});
        Put(s, u"zoe@example.ru", u"Zoe", work);
        Put(s, u"adam@example.ru", u"adam", work);
        m_boris = Put(s, u"boris@example.ru", u"Борис", work, {ImStatusAway, 0, u"на обеде"});
        Put(s, u"anna@example.ru", u"анна", work);
        Put(s, u"bob@example.ru", u"Bob", work, {ImStatusOffline});
        Put(s, u"yan@example.ru", u"Ян", work,
            {ImStatusNotAuthorized, 0, {}, {}, VelotakServerFlag::NotAuthorized});
        m_hidden = Put(s, u"hid@example.ru", u"Скрытый", work,
                       {ImStatusOnline, VelotakContactFlag::Hidden});
        Put(s, u"rem@example.ru", u"Удаленный", work,
            {ImStatusOnline, VelotakContactFlag::Removed});
        m_phone =
            Put(s, u"79161234567", u"Мама", phones, {ImStatusOffline, VelotakContactFlag::Phone});
        m_conference = Put(s, u"family@conference.example.ru", u"Семья", conferences,
                           {ImStatusOnline, VelotakContactFlag::Conference});
        Publish(s);
        CContactGroup* others = m_second->AddGroup(1, u"Друзья");
        Put(m_second, u"dina@example.ru", u"Дина", others);
        Publish(m_second);
    }

    int m_firstId = 0;
    int m_secondId = 0;
    FakeAppSession* m_first = nullptr;
    FakeAppSession* m_second = nullptr;
    CContact* m_vera = nullptr;
    CContact* m_boris = nullptr;
    CContact* m_hidden = nullptr;
    CContact* m_phone = nullptr;
    CContact* m_conference = nullptr;
};

class TwoAccounts : public TwoAccountsWorld {
protected:
    void SetUp() override {
        TwoAccountsWorld::SetUp();
        Build();
    }
};
