#pragma once
// The real screens behind what the shell opens: the account manager, the
// account screen and the option screens.
#include "app/IScreenFactory.h"

class CScreenFactory : public IScreenFactory {
public:
    CWidget* MakeAccountManager(bool firstRun) override;
    CWidget* MakeAccountScreen(int accountId) override;
    IAction* MakeOptionAction(OptionScreen which, CWidget* menu, CWidget* container) override;
};

// Makes these screens the ones the shell opens, for the rest of the program.
void InstallScreenFactory();
