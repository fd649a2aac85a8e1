/*
 * Registers MakeOpenDialogs as the page's factory; no page is built here.
 */
#include "screens/ChatScreens.h"

#include "screens/COpenDialogs.h"

void InstallChatScreens() {
    SetOpenDialogsFactory(&MakeOpenDialogs);
}
