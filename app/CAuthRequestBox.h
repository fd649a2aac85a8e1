#pragma once
// The "ЗАПРОС АВТОРИЗАЦИИ" box of one request: the requester, the whole
// reason the queue kept, and the question, the box laid out to fit them. While it is up the
// requester counts as in sight, as in a chat: a stranger's temporary
// contact is not the one that gives way when many more strangers write.
//
// After "Да" the box steps out of sight until the session has answered: it
// closes once the answer went. When the answer cannot go (the account is
// offline, or its connection went before the answer's turn) the user is
// told, and the box keeps out of the way, so that the account can be
// connected, until the account has signed on again: then it comes back,
// still answerable.
#include <cstdint>
#include <functional>

#include "app/CAskDlg.h"
#include "app/CAuthRequestQueue.h"
#include "app/ContactEdits.h"
#include "imcore/CContactInSight.h"

class CContact;

class CAuthRequestBox : public CAskDlg {
public:
    // requester: the requester's contact, when its account's list holds it.
    CAuthRequestBox(AuthRequest request, CContact* requester);
    ~CAuthRequestBox() override;
    const AuthRequest& GetRequest() const { return m_request; }

    // Words the question from the request, wrapped to the parent's width.
    int Create() override;
    // Called as the box goes, however it goes.
    void WhenGone(std::function<void()> gone) { m_gone = std::move(gone); }

    // The target of the answer to "Да", with the box out of sight meanwhile.
    AnswerTarget AwaitAnswer(IIm* session);
    // The answer cannot go now (no connection), or went without a reply:
    // told, and the box waits out of sight for the session's next sign-on.
    void TellNotAnswered(IIm* session, EditAnswer why = EditAnswer::NotSent);
    static int OnAnswer(IObjectSignalHandler* object, std::uintptr_t source,
                        std::uintptr_t parameter);

private:
    static int OnSignedOn(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t);
    // The session of the requester's account, which answers the request.
    IIm* RequestersSession() const;

    AuthRequest m_request;
    CContactInSight m_inSight;
    std::function<void()> m_gone;
    IObjectWaiter* m_waiter = nullptr;  // while subscribed to a sign-on
    bool m_waitsForSignOn = false;
    CAwaitedAnswers m_answers{this};
};
