#include "app/MainWinActions.h"

#include "app/CMainWin.h"
#include "imcore/CCntList.h"
#include "imcore/CContact.h"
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
    {
        ZENTO_CAutoCriticalSection listGuard(&list->lock);
        CContact* contact = list->FindContact(m_uid);
        if (contact == nullptr) {
            return 0;
        }
        ZENTO_CAutoCriticalSection contactGuard(&contact->lock);
        if (contact->group == nullptr) {
            return 0;
        }
        groupId = contact->group->id;
    }
    // Sent after the locks are left: the session takes its list's lock.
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
