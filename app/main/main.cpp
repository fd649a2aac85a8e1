// The program file: the screens the shell opens, then everything happens in
// WinMain.
#include "app/WinMain.h"
#include "screens/CScreenFactory.h"

int main() {
    InstallScreenFactory();
    return WinMain(nullptr, nullptr, u"", platform::SW_SHOW);
}
