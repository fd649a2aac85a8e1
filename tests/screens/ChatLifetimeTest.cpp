// Contacts and accounts that go away while chats, the screens inside them,
// typing flags and queued messages still refer to them.
#include <gtest/gtest.h>

#include "app/CAskDlg.h"
#include "app/CEditUserPhoneDlg.h"
#include "app/CUserInfoDlg.h"
#include "tests/screens/ChatFixture.h"
#include "ui/CWidgetRef.h"

namespace {

class ChatLifetime : public ChatTest {
protected:
    // Every chat's own unread messages are exactly what its contact lists
    // as pending: nothing freed is still pointed at.
    void ExpectPendingMatchesChats() {
        for (CMessageDlg* chat : Page().GetChats()) {
            EXPECT_EQ(Pending(chat->GetContact()), chat->GetUnreadCount());
        }
    }
};

// Where the chat is when its contact leaves the list: on screen with its
// profile or phone screen open inside it, or parked with unread messages.
TEST_F(ChatLifetime, AContactLeavingTheListTakesItsChatAndTheScreensInsideIt) {
    enum class Place { OnScreen, Profile, Phones, ParkedUnread };
    bool first = true;
    for (Place place : {Place::OnScreen, Place::Profile, Place::Phones, Place::ParkedUnread}) {
        SCOPED_TRACE(static_cast<int>(place));
        Restart(first);
        StartWithContacts();
        CMessageDlg* chat = nullptr;
        CWidgetRef<CWidget> inner;
        if (place != Place::ParkedUnread) {
            chat = Open(m_anna);
        }
        if (place == Place::Profile) {
            Choose(OpenChatMenu(chat), u"Анкета...");
            inner.Reset(Find<CUserInfoDlg>({}, chat));
        } else if (place == Place::Phones) {
            Choose(OpenChatMenu(chat), u"Отправить Смс");
            inner.Reset(Find<CEditUserPhoneDlg>({}, chat));
        } else if (place == Place::ParkedUnread) {
            m_session->Deliver(m_anna, u"пока");
            Deliver();
            chat = Chat();
            ASSERT_NE(chat, nullptr);
            ASSERT_EQ(Pending(m_anna), 1u);
        }
        if (place == Place::Profile || place == Place::Phones) {
            ASSERT_NE(inner.Get(), nullptr);
        }
        CWidgetRef<CMessageDlg> watch(chat);

        m_session->RemoveFromList(m_anna);
        Deliver();
        Tick(20);
        Paint();
        EXPECT_EQ(watch.Get(), nullptr);
        EXPECT_EQ(inner.Get(), nullptr);
        EXPECT_EQ(Page().GetChatCount(), 0u);
        EXPECT_EQ(Pending(m_anna), 0u);
        EXPECT_EQ(Badge(), u"");
    }
}

// Messages and a typing notice the session queued before the account went,
// dispatched after it: no chat of the gone account opens again, and the
// typing flag runs out on a contact that is still alive.
TEST_F(ChatLifetime, WhatTheSessionQueuedBeforeItsAccountWentOpensNothing) {
    StartWithContacts();
    Open(m_anna);
    m_session->Deliver(m_boris, u"typing", false, true);
    m_session->Deliver(m_boris, u"поздно");
    m_session->Deliver(m_anna, u"тоже поздно");
    m_session->RefuseLogin(u"поздно");
    CAccounts::GetInstance()->RemoveAccount(m_accountId);
    Deliver();
    Tick(CMainWin::kTypingTicks + 1);
    Paint();
    EXPECT_EQ(Page().GetChatCount(), 0u);
    EXPECT_EQ(Badge(), u"");
    EXPECT_EQ(Find<CAskDlg>(), nullptr);
    EXPECT_TRUE(Stored(u"boris@example.ru").empty());
    EXPECT_TRUE(Stored(u"anna@example.ru").empty());
    ExpectPendingMatchesChats();
}

// A chat closed while a message for it is still queued: the message opens a
// new parked chat that owns it.
TEST_F(ChatLifetime, AMessageQueuedForAClosedChatOpensANewOne) {
    StartWithContacts();
    CMessageDlg* chat = Open(m_anna);
    m_session->Deliver(m_anna, u"вдогонку");
    Page().CloseDialog(chat);
    Deliver();
    Paint();
    ASSERT_EQ(Page().GetChatCount(), 1u);
    EXPECT_EQ(Chat()->GetContact(), m_anna);
    EXPECT_EQ(Chat()->GetUnreadCount(), 1u);
    ExpectPendingMatchesChats();
}

}  // namespace
