#pragma once
// Plain stand-ins for the chat screen and two of its parts, written beside
// the pickers and side dialogs that work on them. The real classes replace
// them whole: the chat screen (CMessageDlg), its history view
// (CHistoryWidget) and the contact row that heads a screen (CContactWidget).
// Each keeps only the calls the pickers, the archive and the side dialogs
// make of the real one.
#include <string>

#include "ui/CRtfEdit.h"
#include "ui/CWidget.h"

class CContact;
struct HistoryMsgRecord;

// The chat screen with one contact: an input box, and the avatar request
// that the real screen passes on to the main window (here only counted).
class CMessageDlg : public CWidget {
public:
    // The contact is not owned.
    explicit CMessageDlg(CContact* contact);

    int Create() override;
    virtual void RequestAvatar() { ++m_avatarRequests; }

    CContact* GetContact() const { return m_contact; }
    CRtfEdit* GetInputBox() const { return m_inputBox; }
    int GetAvatarRequests() const { return m_avatarRequests; }

private:
    CContact* m_contact;
    CRtfEdit* m_inputBox = nullptr;
    int m_avatarRequests = 0;
};

// The read-only history view: one line per message, the sender then the
// text; no grouping, no pictures.
class CHistoryWidgetStandIn : public CRtfEdit {
public:
    CHistoryWidgetStandIn();
    void AppendMessage(const HistoryMsgRecord* record);
    int GetMessageCount() const { return m_count; }

private:
    int m_count = 0;
};

// The contact row as a header: the contact's nickname on a plain band.
class CContactWidgetStandIn : public CWidget {
public:
    explicit CContactWidgetStandIn(CContact* contact) : m_contact(contact) {}
    int Create() override;
    CContact* GetContact() const { return m_contact; }
    // The real row's copy of fShowAvatar, forced on by the archive.
    bool m_showAvatar = false;

private:
    CContact* m_contact;
};

CHistoryWidgetStandIn* MakeHistoryWidgetStandIn();
CContactWidgetStandIn* MakeContactWidgetStandIn(CContact* contact);
