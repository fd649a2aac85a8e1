#pragma once
// Plain stand-ins for the screens that the main window builds but that are
// not written yet: the open-chats page and (for a program that installs no screen
// maker) the account and option screens. Each keeps the
// calls the main window makes of the real screen, so that the real class
// replaces it without the main window changing beyond the line that makes
// it. They draw a plain page in the scheme's colours.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/COpenDialogsPage.h"
#include "imcore/CCntList.h"
#include "imcore/ChatMessage.h"
#include "imcore/IIm.h"
#include "ui/CShieldWidget.h"
#include "ui/CWidget.h"

// A page in the common frame: the background colour 5 and, when it has a
// title, the 27 × scale title band in colour 1 with the title in colour 2.
class CStandInPage : public CWidget {
public:
    explicit CStandInPage(std::u16string title = {}) : m_title(std::move(title)) {}
    void Draw(CMemDC& dc) override;
    const std::u16string& GetTitle() const { return m_title; }
    // The same look for a widget that cannot derive from this class.
    static void DrawPage(const CWidget& page, CMemDC& dc, const std::u16string& title);

protected:
    // Draws a line of text in the colour at (x, y).
    void DrawLine(CMemDC& dc, const std::u16string& text, uint32_t colour, int x, int y);

private:
    std::u16string m_title;
};

// Stands in for the open-chats page (COpenDialogs) where the program has not
// installed the real one, as in this library's own tests: it takes the
// messages, keeps them per contact as unread, tells the user by sound and vibration as
// a parked chat would, shows the unread count on the badge, and forgets the
// chats of contacts that a new contact list no longer holds.
class COpenDialogsStandIn : public COpenDialogsPage {
public:
    void Draw(CMemDC& dc) override;
    void SetShield(CShieldWidget* shield) override { m_shield = shield; }
    void AddIncomingMessage(std::unique_ptr<ChatMessage> message) override;
    // Brings the chat with the contact forward (here: marks it read).
    CWidget* OpenDialog(CContact* contact) override;
    void CloseDialogsOfRemovedContacts(CCntList* list) override;
    int GetUnreadCount() const;
    // Texts received from one contact, oldest first.
    std::vector<std::u16string> GetTexts(IIm* session, const std::u16string& uid) const;
    size_t GetChatCount() const override { return m_chats.size(); }

private:
    using Key = std::pair<IIm*, std::u16string>;
    struct Chat {
        std::vector<std::unique_ptr<ChatMessage>> messages;
        int unread = 0;
    };
    void UpdateShield();

    std::map<Key, Chat> m_chats;
    CShieldWidget* m_shield = nullptr;  // on the tab button; not owned
};

// Stands in for the full screens that later replace it: the account manager
// in its first-run form (CAccountsListDlg) and the account screen of one
// account (CAccountsDlg).
// A plain page with its title and a button that closes it.
class CScreenStandIn : public CStandInPage {
public:
    CScreenStandIn(std::u16string title, int accountId, std::u16string uid)
        : CStandInPage(std::move(title)), m_accountId(accountId), m_uid(std::move(uid)) {}
    int Create() override;
    int GetAccountId() const { return m_accountId; }
    const std::u16string& GetUid() const { return m_uid; }

private:
    int m_accountId;
    std::u16string m_uid;
};

// The first-run account manager and the account screen of an account, as
// stand-ins.
CWidget* MakeAccountManagerStandIn();
CWidget* MakeAccountScreenStandIn(int accountId);

// The option screen of the index (general, interface, contact list,
// notifications; an unknown index is the first) as a titled page that
// replaces the menu.
IAction* MakeOptionStandInAction(int index, CWidget* menu, CWidget* container);
