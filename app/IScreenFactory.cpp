#include "app/IScreenFactory.h"

#include "app/MainWinStandIns.h"

namespace {

// The screens a program without the screens library gets: the stand-ins,
// and an option screen as a titled page.
class CStandInScreenFactory : public IScreenFactory {
public:
    CWidget* MakeAccountManager(bool) override { return MakeAccountManagerStandIn(); }
    CWidget* MakeAccountScreen(int accountId) override {
        return MakeAccountScreenStandIn(accountId);
    }
    IAction* MakeOptionAction(OptionScreen which, CWidget* menu, CWidget* container) override {
        return MakeOptionStandInAction(which, menu, container);
    }
};

IScreenFactory*& Installed() {
    static IScreenFactory* factory = nullptr;
    return factory;
}

}  // namespace

void SetScreenFactory(IScreenFactory* factory) {
    Installed() = factory;
}

IScreenFactory& GetScreenFactory() {
    static CStandInScreenFactory standIns;
    IScreenFactory* factory = Installed();
    return factory != nullptr ? *factory : standIns;
}
