#pragma once
// The message archive ("Архив сообщений..."): the whole stored conversation
// with one contact under its row, and "Закрыть" back to the chat.
#include "screens/ChatStandIns.h"
#include "ui/CWidget.h"

class CContact;

class CHistoryDlg : public CWidget {
public:
    // The contact is not owned.
    explicit CHistoryDlg(CContact* contact);
    int Create() override;

    CHistoryWidgetStandIn* GetHistoryView() const { return m_history; }

private:
    void AddCloseButton();

    CContact* m_contact;
    CHistoryWidgetStandIn* m_history = nullptr;
};
