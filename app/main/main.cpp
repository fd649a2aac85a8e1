// The program file: the screens the shell opens and the ICQ client, both of
// which stand above the application shell, are installed from here; then
// everything happens in WinMain.
#include "app/WinMain.h"
#include "icq/session/IcqProtocolFactory.h"
#include "screens/CScreenFactory.h"
#include "screens/ChatScreens.h"

int main() {
    InstallScreenFactory();
    InstallChatScreens();
    RegisterIcqProtocolFactory();
    return WinMain(nullptr, nullptr, u"", platform::SW_SHOW);
}
