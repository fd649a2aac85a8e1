#pragma once
// What the entries of the shell's menus do: connect or disconnect accounts,
// set their status, open the add-contact screen, the account manager and
// the option screens. Every one runs on the loop turn after the tap.
#include "foundation/IAction.h"
#include "imcore/ImRecords.h"
#include "ui/CWidget.h"
#include "ui/CWidgetRef.h"

class IIm;

// The account id that stands for every account.
inline constexpr int kAllAccounts = -1;

// Connects a disconnected account (or asks for its password when none is
// saved or the saved one cannot be read) and disconnects a connected one;
// for -1 every stored account in turn. Then closes its menu.
class CConnectAction : public IAction {
public:
    CConnectAction(CWidget* menu, int accountId) : m_menu(menu), m_accountId(accountId) {}
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 1; }
    virtual void ToggleAccount(const LoginRecord& login);

private:
    CWidgetRef<CWidget> m_menu;
    int m_accountId;
};

// Sets the status on one account, or on every account with -1. A
// disconnected account whose password is not at hand asks for it first,
// unless the status is offline; it connects with this status once the
// password is typed. Then closes its menu.
class CStatusAction : public IAction {
public:
    CStatusAction(CWidget* menu, int accountId, StatusList status)
        : m_menu(menu), m_accountId(accountId), m_status(std::move(status)) {}
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 1; }

private:
    void Apply(IIm* session, const std::vector<LoginRecord>& logins);

    CWidgetRef<CWidget> m_menu;
    int m_accountId;
    StatusList m_status;
};

// Puts the add-contact screen of the account into the container and closes
// the menu, when there is one.
class CActionShowAddCnt : public IAction {
public:
    CActionShowAddCnt(CWidget* container, CWidget* menu, int accountId)
        : m_container(container), m_menu(menu), m_accountId(accountId) {}
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 1; }

private:
    CWidget* m_container;
    CWidgetRef<CWidget> m_menu;
    int m_accountId;
};

// The account manager: it slides in over the widget to replace (which is
// deleted), or is laid over the container when there is none.
class CActionShowAcountManager : public IAction {
public:
    CActionShowAcountManager(CWidget* container, CWidget* replaced)
        : m_container(container), m_replaced(replaced) {}
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 1; }

private:
    CWidget* m_container;
    CWidgetRef<CWidget> m_replaced;
};

// Asks for the session's password on the main window; once typed, the
// session connects with the status (its own when empty).
void AskPasswordAndConnect(IIm* session, const StatusList& status);
