#pragma once
// The commands of the chat screen: sending a message, an SMS or a wake-up,
// the typing notice, quoting from the history, the keyboard re-layout,
// leaving the chat, and the items of the chat menu and its sub-menus.
#include <string>

#include "foundation/IAction.h"
#include "ui/CWidgetRef.h"

class CAskDlg;
class CContact;
class CMenuBar;
class CMessageDlg;
class CWidget;

// The explanation a wake-up carries for peers whose client has no alarm;
// the download address comes from VELOTAK_DOWNLOAD_URL.
std::u16string WakeUpExplanation();
// Appends each line of the quote to the text as a new line starting ">>".
std::u16string QuoteInto(std::u16string text, const std::u16string& quote);

class CActionSend : public IAction {
public:
    explicit CActionSend(CMessageDlg* chat) : m_chat(chat) {}
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 1; }

private:
    CMessageDlg* m_chat;
};

// Runs after every change of the input box.
class CActionSendType : public IAction {
public:
    CActionSendType(CContact* contact, CMessageDlg* chat) : m_contact(contact), m_chat(chat) {}
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 0; }

private:
    CContact* m_contact;
    CMessageDlg* m_chat;
};

class CActionMsgDlgQuote : public IAction {
public:
    explicit CActionMsgDlgQuote(CMessageDlg* chat) : m_chat(chat) {}
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 0; }

private:
    CMessageDlg* m_chat;
};

// The quote switch: checked, the history selects instead of scrolling;
// released, the selection is quoted.
class CActionSetHistorySelectionMode : public IAction {
public:
    explicit CActionSetHistorySelectionMode(CMessageDlg* chat) : m_chat(chat) {}
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 0; }

private:
    CMessageDlg* m_chat;
};

class CActionSendSms : public IAction {
public:
    CActionSendSms(CMessageDlg* chat, CMenuBar* menu, std::u16string phone)
        : m_chat(chat), m_menu(menu), m_phone(std::move(phone)) {}
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 1; }
    const std::u16string& GetPhone() const { return m_phone; }

private:
    CMessageDlg* m_chat;
    CWidgetRef<CMenuBar> m_menu;
    std::u16string m_phone;
};

class CActionSendWakeUp : public IAction {
public:
    CActionSendWakeUp(CMessageDlg* chat, CMenuBar* menu) : m_chat(chat), m_menu(menu) {}
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 1; }

private:
    CMessageDlg* m_chat;
    CWidgetRef<CMenuBar> m_menu;
};

// Runs after the keyboard button has shown or hidden the keyboard.
class CActionMessageDlgResizeControl : public IAction {
public:
    explicit CActionMessageDlgResizeControl(CMessageDlg* chat) : m_chat(chat) {}
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 0; }

private:
    CMessageDlg* m_chat;
};

// "Назад": parks the chat.
class CActionOnCloseMsgDlg : public IAction {
public:
    CActionOnCloseMsgDlg(CMessageDlg* chat, CWidget* widget) : m_chat(chat), m_widget(widget) {}
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 1; }

private:
    CMessageDlg* m_chat;
    CWidgetRef<CWidget> m_widget;
};

// The chat's menu actions: each knows the chat and the menu it closes.
class CChatMenuAction : public IAction {
public:
    CChatMenuAction(CMessageDlg* chat, CMenuBar* menu) : m_chat(chat), m_menu(menu) {}
    int IsDeferred() override { return 1; }

protected:
    void CloseMenu();
    CMessageDlg* m_chat;
    CWidgetRef<CMenuBar> m_menu;
};

class CActionCloseDialogMenu : public CChatMenuAction {
public:
    using CChatMenuAction::CChatMenuAction;
    int Execute(CWidget* sender) override;
};

class CActionShowHistory : public CChatMenuAction {
public:
    using CChatMenuAction::CChatMenuAction;
    int Execute(CWidget* sender) override;
};

class CActionShowUserInfoMsgdlg : public CChatMenuAction {
public:
    using CChatMenuAction::CChatMenuAction;
    int Execute(CWidget* sender) override;
};

// Adds the contact to the list again with its nickname and group; a contact
// without a group goes to the group of contacts without one. The session's
// answer is told in the chat.
class CActionReAddContact : public CChatMenuAction {
public:
    using CChatMenuAction::CChatMenuAction;
    int Execute(CWidget* sender) override;

protected:
    // True when the add stands for a new request for authorisation, and is
    // told so.
    virtual bool AsksForAuthorisation() const { return false; }
};

// The same add for a contact that is in the list but has not authorised the
// user: it asks the contact once more, and is told as that request.
class CActionReRequestAuth : public CActionReAddContact {
public:
    using CActionReAddContact::CActionReAddContact;

protected:
    bool AsksForAuthorisation() const override { return true; }
};

// Asks before the contact is deleted. An ICQ session that is not connected
// would drop the deletion at its next sign-on: there the user is told so
// instead (also when the connection goes while the question is up), and the
// chat stays.
class CActionDeleteContact : public CChatMenuAction {
public:
    using CChatMenuAction::CChatMenuAction;
    int Execute(CWidget* sender) override;
};

class CActionDeleteContactFinaly : public CChatMenuAction {
public:
    CActionDeleteContactFinaly(CMessageDlg* chat, CMenuBar* menu, CAskDlg* box)
        : CChatMenuAction(chat, menu), m_box(box) {}
    int Execute(CWidget* sender) override;

private:
    CAskDlg* m_box;
};

class CActionCloseDialog : public CChatMenuAction {
public:
    using CChatMenuAction::CChatMenuAction;
    int Execute(CWidget* sender) override;
};
