// The program file: everything happens in WinMain.
#include "app/WinMain.h"

int main() {
    return WinMain(nullptr, nullptr, u"", platform::SW_SHOW);
}
