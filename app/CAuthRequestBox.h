#pragma once
// The "ЗАПРОС АВТОРИЗАЦИИ" box: a question box that owns the request it
// shows, so that the message goes when the box closes. While it is open the
// requester counts as shown, as in a chat: a stranger's temporary contact
// is not the one that gives way when many more strangers write.
#include <memory>

#include "app/CAskDlg.h"
#include "imcore/CContactKeep.h"
#include "imcore/ImRecords.h"

class CAuthRequestBox : public CAskDlg {
public:
    explicit CAuthRequestBox(std::unique_ptr<ChatMessage> request);
    ~CAuthRequestBox() override;
    const ChatMessage& GetRequest() const { return *m_request; }

private:
    std::unique_ptr<ChatMessage> m_request;
    // Keeps the requester's object alive until the box has let go of it.
    CContactKeepPtr m_keep;
};
