/*
 * Carries out three entries of the chat's menus: two do their work, call ShowPhis and close the
 * menu last, while the third lets the phone editor take the menu's place.
 */
#include "screens/ChatSideActions.h"

#include "app/CEditUserPhoneDlg.h"
#include "imcore/storage/CHistoryStorage.h"
#include "screens/CMessageDlg.h"
#include "ui/CWidget.h"

int CDeletHistoryMsgDlg::Execute(CWidget*) {
    CHistoryStorage::GetInstance()->DeleteMessages(m_accountId, m_uid);
    m_chat->ShowPhis();
    m_menu->Close();
    return 0;
}

int CLoadAvatarMsgDlg::Execute(CWidget*) {
    m_chat->RequestAvatar();
    m_chat->ShowPhis();
    m_menu->Close();
    return 0;
}

int CActionShowEditPhoneDlg::Execute(CWidget*) {
    m_menu->ReplaceWith(new CEditUserPhoneDlg(m_contact), m_chat, true, false);
    return 0;
}
