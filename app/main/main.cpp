// The program file: everything happens in WinMain. The ICQ client stands
// above the application shell, so its factory is registered from here.
#include "app/WinMain.h"
#include "icq/session/IcqProtocolFactory.h"

int main() {
    RegisterIcqProtocolFactory();
    return WinMain(nullptr, nullptr, u"", platform::SW_SHOW);
}
