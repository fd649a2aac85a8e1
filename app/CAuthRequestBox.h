#pragma once
// The "ЗАПРОС АВТОРИЗАЦИИ" box: a question box that owns the request it
// shows, so that the message goes when the box closes. While it is open the
// requester counts as shown, as in a chat: a stranger's temporary contact
// is not the one that gives way when many more strangers write.
//
// After "Да" the box steps out of sight until the session has answered: it
// closes once the answer went, and comes back, still answerable, when the
// connection went before it could.
#include <cstdint>
#include <memory>

#include "app/CAskDlg.h"
#include "app/ContactEdits.h"
#include "imcore/CContactKeep.h"
#include "imcore/ImRecords.h"

class CAuthRequestBox : public CAskDlg {
public:
    explicit CAuthRequestBox(std::unique_ptr<ChatMessage> request);
    ~CAuthRequestBox() override;
    const ChatMessage& GetRequest() const { return *m_request; }

    // The target of the answer to "Да", with the box out of sight meanwhile.
    AnswerTarget AwaitAnswer(IIm* session);
    // The answer cannot go now (no connection): told, and the box stays.
    void TellNotAnswered();
    static int OnAnswer(IObjectSignalHandler* object, std::uintptr_t source,
                        std::uintptr_t parameter);

private:
    std::unique_ptr<ChatMessage> m_request;
    // Keeps the requester's object alive until the box has let go of it.
    CContactKeepPtr m_keep;
    CAwaitedAnswers m_answers{this};
};
