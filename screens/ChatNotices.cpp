/*
 * Passes each notice to the installed sink, or to Notify while the sink is empty.
 */
#include "screens/ChatNotices.h"

namespace {

ChatNoticeSink& Sink() {
    // Created on first use and empty until set.
    static ChatNoticeSink sink;
    return sink;
}

}  // namespace

void SetChatNoticeSink(ChatNoticeSink sink) {
    Sink() = std::move(sink);
}

void TellUser(const Notice& notice) {
    if (Sink()) {
        Sink()(notice);
        return;
    }
    Notify(notice);
}
