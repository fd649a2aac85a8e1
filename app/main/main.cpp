// The program file: the screens the shell opens, then everything happens in
// WinMain.
#include "app/WinMain.h"
#include "screens/CScreenFactory.h"
#include "screens/ChatScreens.h"

int main() {
    InstallScreenFactory();
    InstallChatScreens();
    return WinMain(nullptr, nullptr, u"", platform::SW_SHOW);
}
