/*
 * Builds a contact's profile screen from the history store and renews it when the session answers.
 * Create subscribes to the session's contact-info event, requests the details and meanwhile shows
 * the stored record. When the event comes, OnContactInfoReceived moves the queued answers into the
 * store and has FillDetails build the view anew, so the values shown come from the store and not
 * straight from an answer.
 */
#include "app/CUserInfoDlg.h"

#include <memory>
#include <string>

#include "foundation/IObjectWaiter.h"
#include "imcore/CContact.h"
#include "imcore/CImProtocol.h"
#include "imcore/IIm.h"
#include "imcore/storage/CHistoryStorage.h"
#include "ui/CButton.h"
#include "ui/CLableWidget.h"
#include "ui/CResourceStrorage.h"
#include "ui/CScrollableWidget.h"
#include "ui/CWidgetActions.h"
#include "ui/ColorScheme.h"
#include "ui/ScreenInfo.h"

namespace {

enum ProfileColour : int {
    kTitleBarColour = 1,
    kTitleTextColour = 2,
    kCaptionColour = 3,
    kValueColour = 4,
    kBackgroundColour = 5,
};

constexpr int kSaveImage = 44;
constexpr int kSaveImagePressed = 45;

// Only the exact strings "1" and "0" name a gender; anything else, the empty string included,
// reads as not given.
std::u16string GenderText(const std::u16string& stored) {
    if (stored == u"1") {
        return u"Мужской";
    }
    if (stored == u"0") {
        return u"Женский";
    }
    return u"Не указан";
}

// Expects y and width already multiplied by the scale.
void AddLine(CWidget* view, const std::u16string& text, uint32_t colour, int y, int width) {
    auto* label = new CLableWidget;
    label->SetText(ZENTO_CString(text), colour, nullptr);
    label->m_alignment = 1;
    label->SetX(0);
    label->SetY(y);
    label->SetWidth(width);
    view->AddChild(label);
}

// The lock covers the reading of the pointer only; the caller uses the session after it is
// released.
IIm* OwnerOf(CContact* contact) {
    ZENTO_CAutoCriticalSection guard(&contact->lock);
    return contact->owner;
}

}  // namespace

CUserInfoDlg::CUserInfoDlg(CContact* contact) : m_contact(contact) {
    SetBackgroundMode(2);
    SetClickable(true);
}

CUserInfoDlg::~CUserInfoDlg() {
    // The waiter is null when the contact had no session at creation, as nothing was subscribed
    // then.
    if (m_waiter != nullptr) {
        m_waiter->UnsubscribeAll(this);
    }
}

int CUserInfoDlg::Create() {
    SetBackgroundColor(SchemeColour(this, kBackgroundColour));
    SubscribeAndRequest();
    // The size must be set before the details, title and button are made, because they compute
    // their places from GetWidth and GetHeight.
    if (CWidget* parent = GetParent()) {
        SetHeight(parent->GetHeight());
        SetWidth(parent->GetWidth());
    }
    SetCornerRadius(4);
    FillDetails();
    AddTitle();
    AddBackButton();
    return CWidget::Create();
}

void CUserInfoDlg::SubscribeAndRequest() {
    IIm* session = nullptr;
    std::u16string uid;
    {
        ZENTO_CAutoCriticalSection guard(&m_contact->lock);
        session = m_contact->owner;
        uid = m_contact->uid;
    }
    if (session == nullptr) {
        return;
    }
    // The events live in the sessions' common base.
    auto* base = dynamic_cast<CImProtocol*>(session);
    m_waiter = GetObjectWaiter();
    // Subscribing comes before the request, so that an answer arriving quickly still finds its
    // handler. Without a waiter or an event the request goes out all the same.
    if (m_waiter != nullptr && base != nullptr && base->events != nullptr) {
        m_waiter->Subscribe(IObjectWaiter::SourceOf(base->events[ImEventContactInfoReceived]), this,
                            &CUserInfoDlg::OnSessionSignal, 0);
    }
    // Asked after the contact's lock is left: the session takes its list's
    // lock, which comes before any contact's.
    const AnswerTarget none{};
    session->RequestContactInfo(uid, &none);
}

int CUserInfoDlg::OnSessionSignal(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
    static_cast<CUserInfoDlg*>(object)->OnContactInfoReceived();
    return 0;
}

void CUserInfoDlg::OnContactInfoReceived() {
    IIm* session = OwnerOf(m_contact);
    if (session == nullptr) {
        return;
    }
    IHistoryStorage* store = CHistoryStorage::GetInstance();
    // Drains the queue until it yields null, since one signal may stand for several answers.
    while (std::unique_ptr<ContactInfoRecord> record = session->PopContactInfo()) {
        store->SaveContactInfo(*record, 1);
    }
    FillDetails();
}

// Runs at creation and after each signal. The record is read first, then the old view is closed
// and a new one built in its place; a contact without an owner or a record gets the captions with
// empty values.
void CUserInfoDlg::FillDetails() {
    std::unique_ptr<ContactInfoRecord> record;
    std::u16string uid;
    {
        ZENTO_CAutoCriticalSection guard(&m_contact->lock);
        uid = m_contact->uid;
        if (m_contact->owner != nullptr) {
            record = CHistoryStorage::GetInstance()->GetContactInfo(
                m_contact->owner->GetAccountId(), uid);
        }
    }
    if (m_details != nullptr) {
        m_details->Close();
    }
    const int s = GetScale();
    const int width = GetWidth();
    // Leaves 35 units above for the title and 45 below for the button. At scale 2 and a height of
    // 640 the view is 480 high and spans 70 to 550, while the button begins at 560.
    m_details = new CScrollableWidget(width, GetHeight() - 45 * s - 35 * s);
    m_details->SetY(35 * s);
    AddChild(m_details);
    m_details->SetContentWidth(m_details->GetWidth());
    m_details->SetContentX(0);
    m_details->SetContentY(0);

    const ContactInfoRecord shown = record != nullptr ? *record : ContactInfoRecord{};
    // Tells a missing record from one with an empty gender: the first leaves the gender line
    // blank, the second says it is not given.
    const bool stored = record != nullptr;
    struct Row {
        const char16_t* caption;
        int y;  // of the caption; the value sits 15 lower
        std::u16string value;
    };
    const Row rows[] = {
        {u"E-mail", 0, stored ? shown.uid : std::u16string()},
        {u"Псевдоним", 35, shown.nickname},
        {u"Имя", 70, shown.firstname},
        {u"Фамилия", 105, shown.lastname},
        {u"Пол", 140, stored ? GenderText(shown.gender) : std::u16string()},
        {u"День рождения", 180, shown.birth_day},
        {u"регион", 215, shown.region},
        {u"телефон", 250, shown.phone},
    };
    const uint32_t captionColour = SchemeColour(this, kCaptionColour);
    const uint32_t valueColour = SchemeColour(this, kValueColour);
    for (const Row& row : rows) {
        AddLine(m_details, row.caption, captionColour, row.y * s, width);
        AddLine(m_details, row.value, valueColour, (row.y + 15) * s, width);
    }
    const int lastValueY = (std::end(rows)[-1].y + 15) * s;
    m_details->SetContentHeight(lastValueY + 20 * s);
    Invalidate(nullptr);
}

void CUserInfoDlg::AddTitle() {
    const int s = GetScale();
    auto* bar = new CWidget;
    bar->SetWidth(GetWidth());
    bar->SetHeight(27 * s);
    bar->SetCornerRadius(2);
    bar->SetBorderStyle(0);
    bar->SetBackgroundMode(2);
    bar->SetBackgroundColor(SchemeColour(this, kTitleBarColour));
    AddChild(bar);

    auto* title = new CLableWidget;
    // The label is a child of the dialog and not of the bar, so its y counts from the dialog's top
    // and keeps it within the bar's 27 units.
    title->SetText(u"Анкета", SchemeColour(this, kTitleTextColour), nullptr);
    title->SetX(0);
    title->SetY(10 * s);
    title->SetWidth(GetWidth());
    title->m_alignment = 1;
    AddChild(title);
}

void CUserInfoDlg::AddBackButton() {
    const int s = GetScale();
    auto* back = new CButton;
    back->SetX(10 * s);
    back->SetY(GetHeight() - 40 * s);
    back->SetWidth(100 * s);
    back->SetHeight(25 * s);
    back->SetBackgroundMode(0);
    back->SetBorderStyle(0);
    CResourceStrorage* skin = CResourceStrorage::GetInstance(nullptr);
    back->m_normalImage = skin->GetImage(kSaveImage);
    back->m_currentImage = back->m_normalImage;
    back->m_pressedImage = skin->GetImage(kSaveImagePressed);
    // With a parent, the action that shows it stands ahead of the one that closes this screen;
    // without one, closing is the only action.
    if (CWidget* parent = GetParent()) {
        back->m_actions.push_back(new CActionShowPhis(parent, true));
        back->m_actions.push_back(new CActionClose(this, parent, nullptr, true));
    } else {
        back->m_actions.push_back(new CActionClose(this));
    }
    AddChild(back);
}
