#include "app/MainWinActions.h"

#include <optional>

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
    if (session == nullptr) {
        return 0;
    }
    if (session->GetProtocolType() == kProtocolIcq) {
        AnswerIcqRequester(*session);
        return 0;
    }
    CCntList* list = session->GetContactList();
    if (list == nullptr) {
        return 0;
    }
    int groupId = -1;
    {
        ZENTO_CAutoCriticalSection listGuard(&list->lock);
        CContact* contact = list->FindContact(m_uid);
        if (contact == nullptr) {
            return 0;
        }
        ZENTO_CAutoCriticalSection contactGuard(&contact->lock);
        groupId = contact->group != nullptr ? contact->group->id : -1;
    }
    if (groupId < 0) {
        return 0;
    }
    // Sent after the locks are left: the session takes its list's lock.
    session->AddContact(m_uid, m_uid, groupId, std::u16string());
    return 0;
}

void CActionAuthorize::AnswerIcqRequester(IIm& session) {
    // The answer needs only the uin: it goes whatever became of the
    // requester's contact meanwhile (a stranger's may have left the list).
    session.AuthorizeContact(m_uid);
    std::optional<int> groupId;
    bool listed = false;
    if (CCntList* list = session.GetContactList()) {
        listed = list->HasListedContact(m_uid);
        ZENTO_CAutoCriticalSection listGuard(&list->lock);
        if (CContact* contact = list->FindContact(m_uid)) {
            ZENTO_CAutoCriticalSection contactGuard(&contact->lock);
            if (contact->group != nullptr) {
                groupId = contact->group->id;
            }
        }
    }
    // The requester joins the list only when not in it yet; the session
    // puts one without a group of the server's list into its first group.
    if (!listed) {
        session.AddContact(m_uid, m_uid, groupId.value_or(session.GetNoGroupId()),
                           std::u16string());
    }
}

int CActionShowUserInfoMsgdlgAuthReq::Execute(CWidget*) {
    m_mainWin->ShowProfileScreen(m_accountId, m_uid);
    return 0;
}

int CActionShowChatDlg::Execute(CWidget*) {
    m_mainWin->ShowChat(m_contact);
    return 0;
}
