#pragma once
// The page of the "Контакты" tab: a menu bar with "Меню" and "Новый
// контакт", the sign-in button while there is no account, and the hint
// "Не подключен" while no account is connected. The contact list lies on it,
// and the hint never under its rows (an account offline may keep its list).
#include "ui/CButton.h"
#include "ui/CMenuBar.h"
#include "ui/CWidget.h"

class CCntListTab : public CWidget {
public:
    static constexpr uint32_t kHintColour = 0xFF000000;
    static constexpr uint32_t kSignInTextColour = 0xFFFFFFFF;
    // Between the last row and the hint under it, times the scale.
    static constexpr int kHintGap = 10;

    int Create() override;
    void Draw(CMemDC& dc) override;

    CButton* GetSignInButton() const { return m_signIn; }
    CMenuBar* GetMenuBar() const { return m_menuBar; }
    CButton* GetNewContactItem() const { return m_newContact; }
    // What the last paint decided: whether it drew the hint.
    bool ShowsHint() const { return m_showsHint; }

private:
    void MakeMenuBar();
    void MakeSignInButton();
    // The hint's top on the page: a third of the way down while no row of
    // the list stands there, else just under the last row; false when the
    // list has no room for it there either.
    bool PlaceHint(int width, int height, int& y) const;

    CButton* m_signIn = nullptr;
    CMenuBar* m_menuBar = nullptr;
    CButton* m_newContact = nullptr;  // the bar's second item
    bool m_showsHint = false;
};
