// The program file: everything happens in WinMain.
#include "app/WinMain.h"
#include "screens/ChatScreens.h"

int main() {
    InstallChatScreens();
    return WinMain(nullptr, nullptr, u"", platform::SW_SHOW);
}
