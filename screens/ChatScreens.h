#pragma once
// Puts the real open-chats page in the main window's place for it; the
// program calls this once before the main window builds its pages.
void InstallChatScreens();
