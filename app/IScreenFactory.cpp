#include "app/IScreenFactory.h"

#include "app/MainWinStandIns.h"

namespace {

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
