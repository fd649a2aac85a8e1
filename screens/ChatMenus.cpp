/*
 * Fills the three chat menus, choosing the items from the state of the contact and its session at
 * filling time. The chat menu leads to the other two: its items carry CShowDialogAdditionMenu and,
 * when phone numbers are known, CShowSendSmsListMenu, each given the chat menu as its parent.
 * Items are appended in display order, and each gets a new action that knows the chat and the menu
 * being filled.
 */
#include "screens/ChatMenus.h"

#include "imcore/CContact.h"
#include "imcore/IIm.h"
#include "imcore/ProtocolFactory.h"
#include "screens/CMessageDlg.h"
#include "screens/ChatActions.h"
#include "screens/ChatSideActions.h"
#include "ui/CButton.h"
#include "ui/CMenuBar.h"
#include "ui/CResourceStrorage.h"
#include "ui/CWidgetActions.h"
#include "ui/SkinImages.h"

namespace {

// Menu pictures.
constexpr int kBackImage = 70;
constexpr int kWakeUpImage = 71;
constexpr int kSmsImage = 72;
constexpr int kAddContactImage = 78;
constexpr int kMoreImage = 81;
constexpr int kEditPhoneImage = 82;
constexpr int kDeleteImage = 83;
constexpr int kHistoryImage = 84;
constexpr int kLoadAvatarImage = 85;
constexpr int kProfileImage = 86;
constexpr int kDeleteHistoryImage = 87;
constexpr int kCloseDialogImage = 88;

// Passes the action on with the new item. backItem is set only for "Назад" of the sub-menus; the
// chat menu's own "Назад" leaves it false and runs CActionCloseDialogMenu rather than a plain
// CActionClose.
CButton* Add(CMenuBar* menu, const char16_t* text, int image, IAction* action,
             bool backItem = false) {
    return menu->AddItem(ZENTO_CString(text), SkinImage(image), action, backItem, false);
}

// A chat without a session counts as not connected.
bool IsConnected(CMessageDlg* chat) {
    IIm* session = chat->GetSession();
    return session != nullptr && session->IsConnected();
}

// ICQ carries no SMS: the item would only pretend to send one. The phone
// editor stays in "Дополнительно".
bool CarriesSms(CMessageDlg* chat) {
    IIm* session = chat->GetSession();
    // Without a session the SMS item is still added, but AddSmsItem then greys it out, because
    // IsConnected is false for the same null session.
    return session == nullptr || session->GetProtocolType() != kProtocolIcq;
}

}  // namespace

CShowDialogMenu::CShowDialogMenu(CMessageDlg* chat) : CShowPopupMenu(chat), m_chat(chat) {}

void CShowDialogMenu::FillMenu(CPopupMenu* menu) {
    // The counterpart is ShowPhis, which the delete-history and load-avatar actions call before
    // they close their menu.
    m_chat->HidePhis();
    Add(menu, u"Анкета...", kProfileImage, new CActionShowUserInfoMsgdlg(m_chat, menu));
    if (CarriesSms(m_chat)) {
        AddSmsItem(menu);
    }
    Add(menu, u"Разбудить", kWakeUpImage, new CActionSendWakeUp(m_chat, menu));
    Add(menu, u"Архив сообщений...", kHistoryImage, new CActionShowHistory(m_chat, menu));
    Add(menu, u"Дополнительно", kMoreImage, new CShowDialogAdditionMenu(m_chat, menu));
    Add(menu, u"Закрыть диалог", kCloseDialogImage, new CActionCloseDialog(m_chat, menu));
    CContact* contact = m_chat->GetContact();
    bool temporary = false;
    bool notInList = false;
    {
        // The lock covers only the reading of the two flags, so they belong together, and it is
        // released before the items are built.
        ZENTO_CAutoCriticalSection guard(&contact->lock);
        temporary = contact->IsTemporary();
        notInList = contact->IsNotInList();
    }
    // Temporary is tested first: a contact with both flags gets the plain add, one with only
    // notInList gets the authorisation request, and one with neither gets no item here.
    if (temporary) {
        Add(menu, u"Добавить в список контактов", kAddContactImage,
            new CActionReAddContact(m_chat, menu));
    } else if (notInList) {
        Add(menu, u"Перезапросить авторизацию", kAddContactImage,
            new CActionReRequestAuth(m_chat, menu));
    }
    Add(menu, u"Назад", kBackImage, new CActionCloseDialogMenu(m_chat, menu));
}

void CShowDialogMenu::AddSmsItem(CPopupMenu* menu) {
    std::vector<std::u16string> phones;
    m_chat->GetPhones(phones);
    IAction* sms = nullptr;
    if (phones.empty()) {
        sms = new CActionShowEditPhoneDlg(m_chat, menu, m_chat->GetContact());
    } else {
        sms = new CShowSendSmsListMenu(m_chat, menu, phones);
    }
    CButton* smsItem = Add(menu, u"Отправить Смс", kSmsImage, sms);
    // Offline the item stays visible but disabled. This applies to the phone editor too, as the
    // choice above is made before the connection is looked at.
    smsItem->SetDisabled(!IsConnected(m_chat));
}

CShowDialogAdditionMenu::CShowDialogAdditionMenu(CMessageDlg* chat, CMenuBar* parentMenu)
    : CShowMenu(chat, parentMenu), m_chat(chat) {}

void CShowDialogAdditionMenu::FillMenu(CCascadMenu* menu) {
    CContact* contact = m_chat->GetContact();
    // The account and uid are read once here and stored in the delete action, so it keeps the peer
    // the menu was filled for.
    const CMessageDlg::Peer peer = m_chat->ReadPeer();
    menu->SetParentMenu(m_parentMenu);
    CButton* phones = Add(menu, u"Редактировать телефоны...", kEditPhoneImage,
                          new CActionShowEditPhoneDlg(m_chat, menu, contact));
    phones->SetDisabled(!IsConnected(m_chat));
    Add(menu, u"Удалить историю", kDeleteHistoryImage,
        new CDeletHistoryMsgDlg(menu, m_chat, peer.accountId, peer.uid));
    Add(menu, u"Загрузить аватар", kLoadAvatarImage, new CLoadAvatarMsgDlg(menu, m_chat));
    Add(menu, u"Удалить контакт", kDeleteImage, new CActionDeleteContact(m_chat, menu));
    Add(menu, u"Назад", kBackImage, new CActionClose(menu), true);
}

// Keeps its own list, so the menu offers the numbers found when the chat menu was filled.
CShowSendSmsListMenu::CShowSendSmsListMenu(CMessageDlg* chat, CMenuBar* parentMenu,
                                           std::vector<std::u16string> phones)
    : CShowMenu(chat, parentMenu), m_chat(chat), m_phones(std::move(phones)) {}

void CShowSendSmsListMenu::FillMenu(CCascadMenu* menu) {
    menu->SetParentMenu(m_parentMenu);
    // One item per number, in the given order and without removing duplicates. Each action gets
    // its own copy of the number.
    for (const std::u16string& phone : m_phones) {
        Add(menu, phone.c_str(), kSmsImage, new CActionSendSms(m_chat, menu, phone));
    }
    Add(menu, u"Назад", kBackImage, new CActionClose(menu), true);
}
