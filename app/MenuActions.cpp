/*
 * Runs the menu choices that change accounts or open screens. Accounts are looked up in two
 * places: the stored logins tell whether a password is at hand, and CAccounts gives the live
 * session to act on. For all accounts CConnectAction walks the logins and CStatusAction the
 * sessions; both turn to AskPasswordAndConnect, which hands over to the main window, when a
 * password has to be typed. The menu is closed after the work, because the action may go with it
 * and its members must not be touched afterwards.
 */
#include "app/MenuActions.h"

#include "app/CAddContactDlg.h"

#include "app/IAccountWindow.h"
#include "app/IScreenFactory.h"
#include "app/MainWinStandIns.h"
#include "imcore/IIm.h"
#include "imcore/storage/CAccounts.h"
#include "imcore/storage/CHistoryStorage.h"

namespace {

// A password the session may be given without asking: saved and readable.
bool PasswordAtHand(const LoginRecord& login) {
    return login.fSavePassword && !login.fPasswordUnreadable;
}

// The pointer leads into the caller's vector, so it holds just as long as that vector does; null
// means no stored login has the id.
const LoginRecord* FindLogin(const std::vector<LoginRecord>& logins, int id) {
    for (const LoginRecord& login : logins) {
        if (login.id == id) {
            return &login;
        }
    }
    return nullptr;
}

// Closes the menu last: it may own the action that asks.
void CloseMenu(const CWidgetRef<CWidget>& menu) {
    if (CWidget* shown = menu.Get()) {
        shown->Close();
    }
}

}  // namespace

void AskPasswordAndConnect(IIm* session, const StatusList& status) {
    // Without an account window nothing is asked and the session stays as it is.
    if (IAccountWindow* window = GetAccountWindow()) {
        window->AskPassword(session, status);
    }
}

// --- CConnectAction -----------------------------------------------------------

int CConnectAction::Execute(CWidget*) {
    for (const LoginRecord& login : CHistoryStorage::GetInstance()->GetLogins()) {
        if (m_accountId == kAllAccounts || login.id == m_accountId) {
            ToggleAccount(login);
        }
    }
    CloseMenu(m_menu);
    return 0;
}

void CConnectAction::ToggleAccount(const LoginRecord& login) {
    // A stored row may have no session (a protocol this build does not speak).
    IIm* session = CAccounts::GetInstance()->FindSession(login.id);
    if (session == nullptr) {
        return;
    }
    if (session->IsConnected()) {
        session->Disconnect();
    } else if (PasswordAtHand(login)) {
        session->Connect(nullptr);
    } else {
        AskPasswordAndConnect(session, {});
    }
}

// --- CStatusAction ------------------------------------------------------------

int CStatusAction::Execute(CWidget*) {
    const std::vector<LoginRecord> logins = CHistoryStorage::GetInstance()->GetLogins();
    CAccounts* accounts = CAccounts::GetInstance();
    if (m_accountId == kAllAccounts) {
        // A copy: a prompt or a status change must not disturb the walk.
        const auto sessions = accounts->sessions;
        for (const auto& [id, session] : sessions) {
            Apply(session, logins);
        }
    } else if (IIm* session = accounts->FindSession(m_accountId)) {
        Apply(session, logins);
    }
    CloseMenu(m_menu);
    return 0;
}

void CStatusAction::Apply(IIm* session, const std::vector<LoginRecord>& logins) {
    // A connected session needs no password, so the stored login is looked up only after this
    // branch.
    if (session->IsConnected()) {
        session->SetStatus(m_status);
        ShowAccountStatus(session);
        return;
    }
    const LoginRecord* login = FindLogin(logins, session->GetAccountId());
    if (login == nullptr) {
        return;
    }
    // An empty list counts as offline, and the test for it comes first so that front() is never
    // called on one. Going offline needs no password and so skips the prompt.
    const bool offline = m_status.empty() || m_status.front().id == ImStatusOffline;
    if (!PasswordAtHand(*login) && !offline) {
        AskPasswordAndConnect(session, m_status);
        return;
    }
    session->SetStatus(m_status);
    // A connection that has just started shows as connecting at once.
    ShowAccountStatus(session);
}

// --- screens ------------------------------------------------------------------

int CActionShowAddCnt::Execute(CWidget*) {
    IIm* session = CAccounts::GetInstance()->FindSession(m_accountId);
    if (session != nullptr) {
        m_container->AddChild(new CAddContactDlg(m_accountId));
        m_container->Invalidate(nullptr);
    }
    CloseMenu(m_menu);
    return 0;
}

int CActionShowAcountManager::Execute(CWidget*) {
    CWidget* manager = GetScreenFactory().MakeAccountManager(false);
    // With a widget still there to replace, ReplaceWith brings the manager in; otherwise it
    // becomes a child of the container.
    if (CWidget* replaced = m_replaced.Get()) {
        return replaced->ReplaceWith(manager, m_container, true, false);
    }
    m_container->AddChild(manager);
    return 0;
}
