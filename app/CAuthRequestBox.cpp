#include "app/CAuthRequestBox.h"

#include <algorithm>

#include "imcore/CImProtocol.h"
#include "imcore/storage/CAccounts.h"
#include "ui/CTextFont.h"
#include "ui/ScreenInfo.h"

namespace {

constexpr char16_t kTitle[] = u"ЗАПРОС АВТОРИЗАЦИИ";
// Pixels, times the scale, kept free of the reason at each side of the
// panel: more than the widest letter.
constexpr int kSideRoom = 8;

// Drops characters from the end of line until it and the cut mark fit.
ZENTO_CString EndCut(ZENTO_CString line, int width) {
    CTextFont& font = GetDefaultFont();
    const ZENTO_CString mark(CAuthRequestQueue::kCutMark);
    while (line.GetLength() > 0 && MeasureText(font, line) + MeasureText(font, mark) > width) {
        line = line.Left(line.GetLength() - 1);
    }
    line += mark;
    return line;
}

}  // namespace

CAuthRequestBox::CAuthRequestBox(AuthRequest request, CContact* requester)
    : m_request(std::move(request)), m_inSight(requester) {
    m_title = kTitle;
    m_note = u"Авторизовать контакт?";
}

CAuthRequestBox::~CAuthRequestBox() {
    if (m_waiter != nullptr) {
        m_waiter->UnsubscribeAll(this);
    }
    if (m_gone) {
        m_gone();
    }
}

int CAuthRequestBox::Create() {
    const int s = GetScale();
    const int width = GetParent() != nullptr ? GetParent()->GetWidth() : GetWidth();
    // The question's lines are centred on its label, which reaches into the
    // note's below it: only a block that ends above the note stays clear of
    // it, and the first two lines name the requester. On either screen size
    // that leaves the reason one line: its start, which says who asks and
    // why, and a mark that it goes on.
    const int clear = (2 * (kNoteTop - kQuestionTop) - kQuestionHeight) * s;
    const int lines = std::max(1, clear / std::max(1, GetDefaultFont().textHeight) - 2);
    m_question =
        ZENTO_CString(u"Пользователь " + m_request.from + u"\n" + u"запрашивает авторизацию:\n");
    // Wrapped inside the panel's edges: a continued line may overrun the
    // width by its first letter, and the centred block would lose its sides.
    m_question += FitReason(m_request.reason, width - 2 * kSideRoom * s, lines);
    return CAskDlg::Create();
}

ZENTO_CString CAuthRequestBox::FitReason(const std::u16string& reason, int width, int lines) {
    const ZENTO_CString wrapped = WrapTextToWidth(ZENTO_CString(reason), width, nullptr);
    // The start of the last line there is room for.
    int last = 0;
    for (int line = 1; line < lines; ++line) {
        const int next = wrapped.Find(u'\n', last);
        if (next < 0) {
            return wrapped;
        }
        last = next + 1;
    }
    const int end = wrapped.Find(u'\n', last);
    if (end < 0) {
        return wrapped;
    }
    // More lines than room: the last one kept ends in the cut mark.
    ZENTO_CString line = wrapped.Mid(last, end - last);
    if (line.GetLength() > 0 && line.GetAt(line.GetLength() - 1) == u'\r') {
        line = line.Left(line.GetLength() - 1);
    }
    ZENTO_CString fitted = wrapped.Left(last);
    fitted += EndCut(line, width);
    return fitted;
}

IIm* CAuthRequestBox::RequestersSession() const {
    return CAccounts::GetInstance()->FindSession(m_request.accountId);
}

AnswerTarget CAuthRequestBox::AwaitAnswer(IIm* session) {
    SetVisible(false);
    if (CWidget* parent = GetParent()) {
        parent->Invalidate(nullptr);
    }
    return m_answers.From(session, &CAuthRequestBox::OnAnswer);
}

void CAuthRequestBox::TellNotAnswered(IIm* session, EditAnswer why) {
    SetVisible(false);
    m_waitsForSignOn = true;
    auto* base = dynamic_cast<CImProtocol*>(session);
    IObjectWaiter* waiter = GetObjectWaiter();
    if (m_waiter == nullptr && base != nullptr && base->events != nullptr && waiter != nullptr) {
        m_waiter = waiter;
        m_waiter->Subscribe(IObjectWaiter::SourceOf(base->events[ImEventLoginSucceeded]), this,
                            &CAuthRequestBox::OnSignedOn, 0);
    }
    CWidget* parent = GetParent();
    if (parent != nullptr) {
        parent->Invalidate(nullptr);
    }
    TellEditNotDone(parent, kTitle, u"Контакт не авторизован", why,
                    u"Запрос появится снова после подключения.");
}

int CAuthRequestBox::OnSignedOn(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
    auto* box = dynamic_cast<CAuthRequestBox*>(object);
    if (box == nullptr || !box->m_waitsForSignOn) {
        return 0;
    }
    box->m_waitsForSignOn = false;
    box->SetVisible(true);
    box->Invalidate(nullptr);
    return 0;
}

int CAuthRequestBox::OnAnswer(IObjectSignalHandler* object, std::uintptr_t source,
                              std::uintptr_t parameter) {
    auto* box = dynamic_cast<CAuthRequestBox*>(object);
    if (box == nullptr) {
        return 0;
    }
    const EditAnswer answer = ReadEditAnswer(source, parameter);
    switch (answer) {
        case EditAnswer::Taken:
            box->Close();
            return 0;
        case EditAnswer::NotDone:
            // Told at the missing reply; the question is back by now.
            return 0;
        case EditAnswer::NoReply:
        case EditAnswer::NotSent:
            box->TellNotAnswered(box->RequestersSession(), answer);
            return 0;
        case EditAnswer::Refused:
        case EditAnswer::Failed: {
            // The answer went; the server would not list the requester.
            CWidget* parent = box->GetParent();
            box->Close();
            TellEditNotDone(parent, u"Добавление контакта", u"Контакт не добавлен", answer);
            return 0;
        }
    }
    return 0;
}
