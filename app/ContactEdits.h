#pragma once
// What became of a contact edit that a screen handed to its session, and
// the words the screens tell it with. An ICQ session takes no edit while
// its account is offline (its next sign-on would drop it), and its server
// may refuse one; an OVTP session keeps every edit until it can send it.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/IObjectSignalHandler.h"
#include "imcore/IIm.h"

class CAskDlg;
class CWidget;

// Refused: the server said no. Failed: the program could not make the
// request. NotSent: it never left, the connection being gone. NoReply: it
// left and no answer came; the session answers once more after its next
// sign-on, Taken when the list shows it done, else NotDone (which the
// screen has told already), or ChangedElsewhere: saved phones not written
// after the next sign-on, the server's list having changed meanwhile.
enum class EditAnswer { Taken, Refused, Failed, NotSent, NoReply, NotDone, ChangedElsewhere };

EditAnswer ReadEditAnswer(std::uintptr_t source, std::uintptr_t parameter);

// True when the session would not take an edit now: the screen refuses it
// at once and keeps what the user typed.
bool EditNeedsConnection(IIm* session);

// What did not happen ("Контакт не удален"), then why.
std::u16string EditNotDoneText(const std::u16string& what, EditAnswer why);

// The notice of an edit that did not happen, on a created parent: what
// did not happen ("Контакт не удален"), then why, with what to do next
// (unless a note of the caller's says it).
CAskDlg* TellEditNotDone(CWidget* parent, const std::u16string& title, const std::u16string& what,
                         EditAnswer why, const std::u16string& note = std::u16string());

// The sessions a screen has asked for answers: each withdraws them when the
// screen goes, so that a late answer never reaches a screen that is gone.
class CAwaitedAnswers {
public:
    explicit CAwaitedAnswers(IObjectSignalHandler* owner) : m_owner(owner) {}
    ~CAwaitedAnswers();
    CAwaitedAnswers(const CAwaitedAnswers&) = delete;
    CAwaitedAnswers& operator=(const CAwaitedAnswers&) = delete;

    // The target that brings the session's answer to callback with the owner.
    AnswerTarget From(IIm* session, SignalCallback callback);

private:
    IObjectSignalHandler* m_owner;
    std::vector<IIm*> m_sessions;
};
