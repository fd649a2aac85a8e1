#pragma once
// The message archive ("Архив сообщений..."): the whole stored conversation
// with one contact under its row, laid out a stretch at a time around what
// is in sight, and "Закрыть" back to the chat.
#include "imcore/CContactRef.h"
#include "ui/CWidget.h"

class CContact;
class CHistoryWidget;

class CHistoryDlg : public CWidget {
public:
    // The contact is held while the archive lives.
    explicit CHistoryDlg(CContact* contact);
    int Create() override;

    CHistoryWidget* GetHistoryView() const { return m_history; }

private:
    void AddCloseButton();

    CContactRef m_contact;
    CHistoryWidget* m_history = nullptr;
};
