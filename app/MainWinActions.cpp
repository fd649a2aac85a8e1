#include "app/MainWinActions.h"

#include "imcore/CCntList.h"
#include "imcore/CContact.h"
#include "imcore/ProtocolFactory.h"
#include "imcore/storage/CAccounts.h"

ClientInfoRecord MakeClientInfo() {
    return ClientInfoRecord{u"MobileVelotak 3.1.7", u"ru",
                            u"client=\"velotak\" version=\"3.1.7\" build=\"1107\""};
}

void CActionAccountAdded::OnAccountSession(const AccountSessionRecord& record) {
    if (record.session == nullptr) {
        return;
    }
    record.session->SetClientInfo(MakeClientInfo());
    m_mainWin->SubscribeSession(record.session);
}

int CActionEditAccountMailWin::Execute(CWidget*) {
    m_mainWin->ShowAccountScreen(m_accountId);
    return 0;
}

int CActionAuthorize::Execute(CWidget*) {
    IIm* session = CAccounts::GetInstance()->FindSession(m_accountId);
    CCntList* list = session != nullptr ? session->GetContactList() : nullptr;
    if (list == nullptr) {
        return 0;
    }
    int groupId = 0;
    bool listed = false;
    {
        ZENTO_CAutoCriticalSection listGuard(&list->lock);
        CContact* contact = list->FindContact(m_uid);
        if (contact == nullptr) {
            return 0;
        }
        listed = list->HasListedContact(m_uid);
        ZENTO_CAutoCriticalSection contactGuard(&contact->lock);
        groupId = contact->group != nullptr ? contact->group->id : -1;
    }
    // Sent after the locks are left: the session takes its list's lock.
    if (session->GetProtocolType() == kProtocolIcq) {
        // An ICQ requester waits for the answer itself; it joins the list
        // only when not in it yet (the session picks a group of the
        // server's list for one that has none there).
        session->AuthorizeContact(m_uid);
        if (!listed) {
            session->AddContact(m_uid, m_uid, groupId, std::u16string());
        }
        return 0;
    }
    if (groupId < 0) {
        return 0;
    }
    session->AddContact(m_uid, m_uid, groupId, std::u16string());
    return 0;
}

int CActionShowUserInfoMsgdlgAuthReq::Execute(CWidget*) {
    m_mainWin->ShowProfileScreen(m_accountId, m_uid);
    return 0;
}

int CActionShowChatDlg::Execute(CWidget*) {
    m_mainWin->ShowChat(m_contact);
    return 0;
}
