#pragma once
// What the account menus and the password prompt ask of the window that owns
// the accounts (the owner the account list was given): the password prompt
// that connects in a status, and the status bar's button of a session. The
// window implements it, so they never depend on the window itself.
#include "imcore/ImRecords.h"

class IIm;

class IAccountWindow {
public:
    virtual ~IAccountWindow() = default;
    // The prompt that connects the session in the status once the password
    // is typed (in the session's own status when empty).
    virtual void AskPassword(IIm* session, const StatusList& status) = 0;
    // The session's status button, if the bar shows one, follows the
    // session's stage now.
    virtual void ShowStatusOf(IIm* session) = 0;
};

// The owner of the accounts as such a window; null when it is none.
IAccountWindow* GetAccountWindow();
// The session's status button follows the session's stage now (a connection
// just started, a status just set); nothing without a window.
void ShowAccountStatus(IIm* session);
