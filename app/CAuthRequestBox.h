#pragma once
// The "ЗАПРОС АВТОРИЗАЦИИ" box: a question box that owns the request it
// shows, so that the message goes when the box closes.
#include <memory>

#include "app/CAskDlg.h"
#include "imcore/ImRecords.h"

class CAuthRequestBox : public CAskDlg {
public:
    explicit CAuthRequestBox(std::unique_ptr<ChatMessage> request)
        : m_request(std::move(request)) {}
    const ChatMessage& GetRequest() const { return *m_request; }

private:
    std::unique_ptr<ChatMessage> m_request;
};
