#pragma once
// The actions of the main window: what a new session is given, and the
// answers of the authorisation and login-error boxes.
#include <string>

#include "foundation/IAction.h"
#include "imcore/CContactRef.h"
#include "imcore/AccountSessionRecord.h"
#include "imcore/IIm.h"
#include "imcore/ImRecords.h"

class CAuthRequestBox;
class CContact;
class IIm;

// What the window's actions ask of the window that owns them: a new
// session's subscriptions and the screens they open. The window implements
// it, so the actions never depend on the window itself.
class IMainWinScreens {
public:
    virtual ~IMainWinScreens() = default;
    // Subscribes to the session's eight events.
    virtual void SubscribeSession(IIm* session) = 0;
    // Open on top of everything.
    virtual void ShowAccountScreen(int accountId) = 0;
    virtual void ShowProfileScreen(int accountId, const std::u16string& uid) = 0;
    virtual void ShowChat(CContact* contact) = 0;
};

// The client strings every session announces at login.
ClientInfoRecord MakeClientInfo();

// Run by the account list with every session it makes, before the session
// connects: the client strings, then the main window's subscriptions to the
// session's eight events.
class CActionAccountAdded final : public IAccountListener {
public:
    explicit CActionAccountAdded(IMainWinScreens* mainWin) : m_mainWin(mainWin) {}
    void OnAccountSession(const AccountSessionRecord& record) override;

private:
    IMainWinScreens* m_mainWin;
};

// Opens the account screen of one account on top of the main window.
class CActionEditAccountMailWin : public IAction {
public:
    CActionEditAccountMailWin(IMainWinScreens* mainWin, int accountId)
        : m_mainWin(mainWin), m_accountId(accountId) {}
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 0; }

private:
    IMainWinScreens* m_mainWin;
    int m_accountId;
};

// Authorises the contact that asked. OVTP: adds it to the account with its
// address as nickname, in its group, with no text; the contact is looked up
// again when the answer comes, by account and address, and one the list no
// longer holds, or without a group, gets nothing sent. ICQ: sends the
// accepting answer whatever became of the contact, and adds the requester
// so only when the list does not hold it yet; offline, nothing is sent and
// the user is told. The box waits for the session's answer (see
// CAuthRequestBox) or, when nothing was sent, closes.
class CActionAuthorize : public IAction {
public:
    CActionAuthorize(CAuthRequestBox* box, int accountId, std::u16string uid)
        : m_box(box), m_accountId(accountId), m_uid(std::move(uid)) {}
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 1; }

private:
    // Both run before the box may close, which deletes this action.
    void AnswerIcqRequester(IIm& session, const AnswerTarget& target);
    bool AddOvtpRequester(IIm& session);

    CAuthRequestBox* m_box;
    int m_accountId;
    std::u16string m_uid;
};

// Opens the profile screen of the contact that asked for authorisation.
class CActionShowUserInfoMsgdlgAuthReq : public IAction {
public:
    CActionShowUserInfoMsgdlgAuthReq(IMainWinScreens* mainWin, int accountId, std::u16string uid)
        : m_mainWin(mainWin), m_accountId(accountId), m_uid(std::move(uid)) {}
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 0; }

private:
    IMainWinScreens* m_mainWin;
    int m_accountId;
    std::u16string m_uid;
};

// Opens the chat with a contact, or brings it forward.
class CActionShowChatDlg : public IAction {
public:
    CActionShowChatDlg(IMainWinScreens* mainWin, CContact* contact)
        : m_mainWin(mainWin), m_contact(contact) {}
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 1; }

private:
    IMainWinScreens* m_mainWin;
    // Held as long as the action is: a stranger's contact that leaves his
    // list meanwhile is not freed under it.
    CContactRef m_contact;
};

// Makes the action of a tapped contact row.
class IContactActionFactory {
public:
    virtual ~IContactActionFactory() = default;
    virtual IAction* CreateAction(CContact* contact) = 0;
};

template <class Action>
class ContactActionFactory : public IContactActionFactory {
public:
    explicit ContactActionFactory(IMainWinScreens* mainWin) : m_mainWin(mainWin) {}
    IAction* CreateAction(CContact* contact) override { return new Action(m_mainWin, contact); }

private:
    IMainWinScreens* m_mainWin;
};
