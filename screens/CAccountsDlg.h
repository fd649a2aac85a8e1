#pragma once
// The screen on which one account is made or changed: the login (for the
// maker's network with a choice of mail domain), the password with its show
// and save switches, and connecting at start. It writes nothing itself: the
// account list stores the record and makes or updates the session.
#include <array>
#include <memory>
#include <string>

#include "foundation/IAction.h"
#include "ui/CCheckBoxWidget.h"
#include "ui/CKeyboardWidget.h"
#include "ui/CRtfEdit.h"
#include "ui/CTabSelectBox.h"
#include "ui/CTextFont.h"
#include "ui/CWidget.h"
#include "ui/CWidgetRef.h"

class CAccountsDlg : public CWidget {
public:
    // The mail domains of the maker's network, the default first.
    static const std::array<const char16_t*, 4> kMailDomains;

    // A stored account's id, or -1 - the protocol index for a new account.
    explicit CAccountsDlg(int accountId);
    ~CAccountsDlg() override;

    int Create() override;
    // Hands the account to the account list when it is valid: a login, and a
    // password when it is to be saved. Returns 0. An account that could not
    // be stored brings the screen back, as typed, with a box that says so.
    virtual int Save(bool connectNow);
    // False after the last Save could not store the account.
    bool LastSaveStored() const { return m_lastSaveStored; }
    // The id a new account got when Save stored it; -1 before.
    int GetSavedAccountId() const { return m_savedAccountId; }
    virtual void Clear();

    // Whether the typed values pass the one check the screen makes.
    bool IsValid();
    int GetAccountId() const { return m_accountId; }
    bool IsOwnProtocol() const { return m_ownProtocol; }
    CRtfEdit* GetLoginEdit() const { return m_login; }
    CRtfEdit* GetPasswordEdit() const { return m_password; }
    CCheckBoxWidget* GetSavePasswordBox() const { return m_savePassword; }
    CCheckBoxWidget* GetShowPasswordBox() const { return m_showPassword; }
    CCheckBoxWidget* GetAutoConnectBox() const { return m_autoConnect; }
    CTabSelectBox* GetDomainSelector() const { return m_domain; }
    CKeyboardWidget* GetKeyboard() const { return m_keyboard; }

private:
    void BuildFields(CWidget* view);
    void AddButtons();
    void FillFromAccount();
    std::u16string TypedLogin();
    void TellNotSaved();

    CRtfEdit* m_login = nullptr;
    CRtfEdit* m_password = nullptr;
    CCheckBoxWidget* m_savePassword = nullptr;
    CCheckBoxWidget* m_showPassword = nullptr;
    CCheckBoxWidget* m_autoConnect = nullptr;
    CTabSelectBox* m_domain = nullptr;
    CKeyboardWidget* m_keyboard = nullptr;
    int m_accountId;
    bool m_ownProtocol = false;
    bool m_lastSaveStored = true;
    int m_savedAccountId = -1;
    std::unique_ptr<CTextFont> m_font;
};

// Runs the action it owns only when the screen's last save stored the
// account: the screens that a save closes stay when it could not.
class CActionIfAccountSaved : public IAction {
public:
    CActionIfAccountSaved(CAccountsDlg* screen, IAction* action)
        : m_screen(screen), m_action(action) {}
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return m_action->IsDeferred(); }

private:
    CWidgetRef<CAccountsDlg> m_screen;
    std::unique_ptr<IAction> m_action;
};

// Run for the tapped "Показать пароль" box: ticked shows the password,
// unticked masks it.
class CActionSetShowPasAccountDlg : public IAction {
public:
    explicit CActionSetShowPasAccountDlg(CRtfEdit* edit) : m_edit(edit) {}
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 0; }

private:
    CRtfEdit* m_edit;
};

class CActionSaveChangeAccountDlg : public IAction {
public:
    CActionSaveChangeAccountDlg(CAccountsDlg* screen, bool connectNow)
        : m_screen(screen), m_connectNow(connectNow) {}
    int Execute(CWidget*) override { return m_screen->Save(m_connectNow); }
    int IsDeferred() override { return 0; }

private:
    CAccountsDlg* m_screen;
    bool m_connectNow;
};

// The save button of a new account: a valid account is stored at once; then
// the manager hides and the user is asked whether to connect it now, add
// another or neither.
class CActionReadyAccountDlg : public IAction {
public:
    // Asked instead of the success when the database file is not in use.
    static constexpr const char16_t* kNotKeptQuestion =
        u"Учетная запись не сохранится\nпосле выхода из программы";

    explicit CActionReadyAccountDlg(CAccountsDlg* screen) : m_screen(screen) {}
    int Execute(CWidget*) override;
    int IsDeferred() override { return 0; }

private:
    // False while the program runs without its database file.
    static bool KeptAfterExit();

    CAccountsDlg* m_screen;
};

// Connects the new account that the screen's save stored.
class CActionConnectSavedAccount : public IAction {
public:
    explicit CActionConnectSavedAccount(CAccountsDlg* screen) : m_screen(screen) {}
    int Execute(CWidget*) override;
    int IsDeferred() override { return 0; }

private:
    CWidgetRef<CAccountsDlg> m_screen;
};
