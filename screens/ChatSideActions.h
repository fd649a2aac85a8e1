#pragma once
// The chat menu's entries that act on the chat's contact without a screen
// of their own ("Удалить историю", "Загрузить аватар") and the one that
// opens the phone editor. Each is owned by its menu item.
#include <string>

#include "foundation/IAction.h"

class CContact;
class CMessageDlg;
class CWidget;

// Deletes the stored conversation of the account with the uid; the open
// chat keeps what it shows.
class CDeletHistoryMsgDlg : public IAction {
public:
    CDeletHistoryMsgDlg(CWidget* menu, CMessageDlg* chat, int accountId, std::u16string uid)
        : m_menu(menu), m_chat(chat), m_accountId(accountId), m_uid(std::move(uid)) {}
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 1; }

private:
    CWidget* m_menu;
    CMessageDlg* m_chat;
    int m_accountId;
    std::u16string m_uid;
};

// Asks for the contact's avatar again, connected or not.
class CLoadAvatarMsgDlg : public IAction {
public:
    CLoadAvatarMsgDlg(CWidget* menu, CMessageDlg* chat) : m_menu(menu), m_chat(chat) {}
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 1; }

private:
    CWidget* m_menu;
    CMessageDlg* m_chat;
};

// Slides the phone editor in inside the chat in place of the menu.
class CActionShowEditPhoneDlg : public IAction {
public:
    CActionShowEditPhoneDlg(CMessageDlg* chat, CWidget* menu, CContact* contact)
        : m_chat(chat), m_menu(menu), m_contact(contact) {}
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 1; }

private:
    CMessageDlg* m_chat;
    CWidget* m_menu;
    CContact* m_contact;
};
