/*
 * Gives the pickers, the archive and the side dialogs simple widgets to work on. The chat and the
 * contact row build their children in Create, whereas the history view is ready once constructed
 * and grows by one line per AppendMessage. The contacts are borrowed, not owned.
 */
#include "screens/ChatStandIns.h"

#include "imcore/CContact.h"
#include "imcore/ImRecords.h"
#include "ui/CLableWidget.h"
#include "ui/CTextFont.h"
#include "ui/ColorScheme.h"
#include "ui/ScreenInfo.h"

CMessageDlg::CMessageDlg(CContact* contact) : m_contact(contact) {
    SetBackgroundMode(2);
    SetClickable(true);
}

int CMessageDlg::Create() {
    // Without a parent the size set earlier is kept, and the input box is laid out from it.
    if (CWidget* parent = GetParent()) {
        SetWidth(parent->GetWidth());
        SetHeight(parent->GetHeight());
    }
    const ColorSchemeRecord* scheme = GetColorScheme();
    // The blue scheme stands in when no colour scheme is set.
    SetBackgroundColor((scheme != nullptr ? *scheme : BlueColorScheme()).colors[5]);
    const int s = GetScale();
    m_inputBox = new CRtfEdit;
    m_inputBox->SetX(5 * s);
    m_inputBox->SetY(GetHeight() / 2);
    // Leaves 5 scaled units on both sides: at width 240 and scale 1 the box runs from 5 to 235.
    m_inputBox->SetWidth(GetWidth() - 10 * s);
    m_inputBox->SetHeight(40 * s);
    AddChild(m_inputBox);
    return CWidget::Create();
}

CHistoryWidgetStandIn::CHistoryWidgetStandIn() {
    SetClickable(true);
    SetEditable(false);
    SetCornerRadius(0);
}

// A null record adds no line and is not counted, so the count matches the lines appended.
void CHistoryWidgetStandIn::AppendMessage(const HistoryMsgRecord* record) {
    if (record == nullptr) {
        return;
    }
    ++m_count;
    AppendText(ZENTO_CString(record->sender + u": " + record->message + u"\r\n"), 0xFF000000,
               &GetDefaultFont());
}

int CContactWidgetStandIn::Create() {
    SetBackgroundMode(2);
    SetBackgroundColor(0xFFEAF0F9);
    auto* name = new CLableWidget;
    {
        // The nickname is read under the contact's lock; placing the label needs no lock.
        ZENTO_CAutoCriticalSection guard(&m_contact->lock);
        name->SetText(ZENTO_CString(m_contact->nickname), 0xFF000000, nullptr);
    }
    name->SetX(5 * GetScale());
    name->SetY(5 * GetScale());
    AddChild(name);
    return CWidget::Create();
}

CHistoryWidgetStandIn* MakeHistoryWidgetStandIn() {
    return new CHistoryWidgetStandIn;
}

CContactWidgetStandIn* MakeContactWidgetStandIn(CContact* contact) {
    return new CContactWidgetStandIn(contact);
}
