#pragma once
// The "ЗАПРОС АВТОРИЗАЦИИ" box: a question box that owns the request it
// shows, so that the message goes when the box closes. While it is open the
// requester counts as shown, as in a chat: a stranger's temporary contact
// is not the one that gives way when many more strangers write.
//
// After "Да" the box steps out of sight until the session has answered: it
// closes once the answer went. When the answer cannot go (the account is
// offline, or its connection went before the answer's turn) the user is
// told, and the box keeps out of the way, so that the account can be
// connected, until the account has signed on again: then it comes back,
// still answerable.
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
    // The answer cannot go now (no connection), or went without a reply:
    // told, and the box waits out of sight for the session's next sign-on.
    void TellNotAnswered(IIm* session, EditAnswer why = EditAnswer::NotSent);
    static int OnAnswer(IObjectSignalHandler* object, std::uintptr_t source,
                        std::uintptr_t parameter);

private:
    std::unique_ptr<ChatMessage> m_request;
    // Keeps the requester's object alive until the box has let go of it.
    static int OnSignedOn(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t);
    // The session of the requester's contact, which answers the request.
    IIm* RequestersSession() const;

    CContactKeepPtr m_keep;
    IObjectWaiter* m_waiter = nullptr;  // while subscribed to a sign-on
    bool m_waitsForSignOn = false;
    CAwaitedAnswers m_answers{this};
};
