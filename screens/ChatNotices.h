#pragma once
// Where the chat screens send their sounds and pulses: the notifications of
// the application, unless a test listens instead.
#include <functional>

#include "app/Notifications.h"

using ChatNoticeSink = std::function<void(const Notice&)>;

// An empty sink puts the real notifications back.
void SetChatNoticeSink(ChatNoticeSink sink);
void TellUser(const Notice& notice);
