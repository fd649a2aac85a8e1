#pragma once
// The chat's menus: the pop-up chat menu of the header, its "Дополнительно"
// sub-menu and the list of the contact's phone numbers for an SMS.
#include <string>
#include <vector>

#include "app/MainMenus.h"

class CMessageDlg;

class CShowDialogMenu : public CShowPopupMenu {
public:
    explicit CShowDialogMenu(CMessageDlg* chat);
    void FillMenu(CPopupMenu* menu) override;

private:
    // "Отправить Смс": the list of numbers, or the phone editor without one.
    void AddSmsItem(CPopupMenu* menu);

    CMessageDlg* m_chat;
};

class CShowDialogAdditionMenu : public CShowMenu {
public:
    CShowDialogAdditionMenu(CMessageDlg* chat, CMenuBar* parentMenu);
    void FillMenu(CCascadMenu* menu) override;

private:
    CMessageDlg* m_chat;
};

class CShowSendSmsListMenu : public CShowMenu {
public:
    CShowSendSmsListMenu(CMessageDlg* chat, CMenuBar* parentMenu,
                         std::vector<std::u16string> phones);
    void FillMenu(CCascadMenu* menu) override;

private:
    CMessageDlg* m_chat;
    std::vector<std::u16string> m_phones;
};
