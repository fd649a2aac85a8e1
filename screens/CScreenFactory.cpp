/*
 * Creates the concrete account and option screens for a shell that knows only the factory
 * interface.
 */
#include "screens/CScreenFactory.h"

#include "screens/CAccountsDlg.h"
#include "screens/CAccountsListDlg.h"
#include "screens/OptionActions.h"

CWidget* CScreenFactory::MakeAccountManager(bool firstRun) {
    return new CAccountsListDlg(firstRun);
}

CWidget* CScreenFactory::MakeAccountScreen(int accountId) {
    return new CAccountsDlg(accountId);
}

IAction* CScreenFactory::MakeOptionAction(OptionScreen which, CWidget* menu, CWidget* container) {
    switch (which) {
        case kInterfaceOptions:
            return new CActionShowInterfaceOption(menu, container);
        case kCntListOptions:
            return new CActionShowCntListOptions(menu, container);
        case kNotifyOptions:
            return new CActionShowNotifyOptions(menu, container);
        // Shares its branch with default, so a value without a case of its own opens the general
        // options.
        case kGeneralOptions:
        default:
            return new CActionShowGeneralOptions(menu, container);
    }
}

void InstallScreenFactory() {
    // Static, so the pointer handed over stays valid after the return; a second call installs the
    // same object.
    static CScreenFactory factory;
    SetScreenFactory(&factory);
}
