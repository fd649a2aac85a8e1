#include "app/IAccountWindow.h"

#include "imcore/storage/CAccounts.h"

IAccountWindow* GetAccountWindow() {
    return dynamic_cast<IAccountWindow*>(CAccounts::GetInstance()->GetOwner());
}

void ShowAccountStatus(IIm* session) {
    if (IAccountWindow* window = GetAccountWindow()) {
        window->ShowStatusOf(session);
    }
}
