#include "app/MainWinActions.h"

#include <optional>

#include "app/CAuthRequestBox.h"
#include "app/ContactEdits.h"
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
    // The box's close deletes this action: members are read before it.
    CAuthRequestBox* box = m_box;
    IIm* session = CAccounts::GetInstance()->FindSession(m_accountId);
    if (session == nullptr) {
        box->Close();
        return 0;
    }
    if (EditNeedsConnection(session)) {
        box->TellNotAnswered(session);
        return 0;
    }
    if (session->GetProtocolType() == kProtocolIcq) {
        AnswerIcqRequester(*session, box->AwaitAnswer(session));
        return 0;
    }
    if (!AddOvtpRequester(*session)) {
        box->Close();
    }
    return 0;
}

bool CActionAuthorize::AddOvtpRequester(IIm& session) {
    CCntList* list = session.GetContactList();
    if (list == nullptr) {
        return false;
    }
    int groupId = -1;
    {
        ZENTO_CAutoCriticalSection listGuard(&list->lock);
        CContact* contact = list->FindContact(m_uid);
        if (contact == nullptr) {
            return false;
        }
        ZENTO_CAutoCriticalSection contactGuard(&contact->lock);
        groupId = contact->group != nullptr ? contact->group->id : -1;
    }
    if (groupId < 0) {
        return false;
    }
    // Sent after the locks are left: the session takes its list's lock.
    const AnswerTarget target = m_box->AwaitAnswer(&session);
    session.AddContact(m_uid, m_uid, groupId, std::u16string(), &target);
    return true;
}

void CActionAuthorize::AnswerIcqRequester(IIm& session, const AnswerTarget& target) {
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
    // The answer needs only the uin: it goes whatever became of the
    // requester's contact meanwhile (a stranger's may have left the list).
    // The requester joins the list only when not in it yet; the session
    // puts one without a group of the server's list into its first group.
    // The box hears of the last request, which runs after the first.
    if (listed) {
        session.AuthorizeContact(m_uid, &target);
        return;
    }
    session.AuthorizeContact(m_uid);
    session.AddContact(m_uid, m_uid, groupId.value_or(session.GetNoGroupId()), std::u16string(),
                       &target);
}

int CActionShowUserInfoMsgdlgAuthReq::Execute(CWidget*) {
    m_mainWin->ShowProfileScreen(m_accountId, m_uid);
    return 0;
}

int CActionShowChatDlg::Execute(CWidget*) {
    m_mainWin->ShowChat(m_contact);
    return 0;
}
