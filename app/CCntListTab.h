#pragma once
// The page of the "Контакты" tab: a menu bar with "Меню" and "Новый
// контакт", the sign-in button while there is no account, and the hint
// "Не подключен" while no account is connected. The contact list lies on it.
#include "ui/CButton.h"
#include "ui/CMenuBar.h"
#include "ui/CWidget.h"

class CCntListTab : public CWidget {
public:
    static constexpr uint32_t kHintColour = 0xFF000000;
    static constexpr uint32_t kSignInTextColour = 0xFFFFFFFF;

    int Create() override;
    void Draw(CMemDC& dc) override;

    CButton* GetSignInButton() const { return m_signIn; }
    CMenuBar* GetMenuBar() const { return m_menuBar; }
    CButton* GetNewContactItem() const { return m_newContact; }
    // What the last paint decided.
    bool ShowsHint() const { return m_showsHint; }

private:
    void MakeMenuBar();
    void MakeSignInButton();

    CButton* m_signIn = nullptr;
    CMenuBar* m_menuBar = nullptr;
    CButton* m_newContact = nullptr;  // the bar's second item
    bool m_showsHint = false;
};
