#pragma once
// The chat's menus: the pop-up chat menu of the header, its "Дополнительно"
// sub-menu and the list of the contact's phone numbers for an SMS.
#include <string>
#include <vector>

#include "screens/ChatStandIns.h"

class CMessageDlg;

class CShowDialogMenu : public CShowPopupMenuStandIn {
public:
    explicit CShowDialogMenu(CMessageDlg* chat);
    void FillMenu(CMenuBar* menu) override;

private:
    CMessageDlg* m_chat;
};

class CShowDialogAdditionMenu : public CShowMenuStandIn {
public:
    CShowDialogAdditionMenu(CMessageDlg* chat, CMenuBar* parentMenu);
    void FillMenu(CMenuBar* menu) override;

private:
    CMessageDlg* m_chat;
};

class CShowSendSmsListMenu : public CShowMenuStandIn {
public:
    CShowSendSmsListMenu(CMessageDlg* chat, CMenuBar* parentMenu,
                         std::vector<std::u16string> phones);
    void FillMenu(CMenuBar* menu) override;

private:
    CMessageDlg* m_chat;
    std::vector<std::u16string> m_phones;
};
