#pragma once
// Plain stand-ins for the screens that the main window builds but that are
// not written yet: the contact list and its tab page, the open-chats page,
// the status bar, the account manager and the account screen. Each keeps
// the calls the main window makes of the real screen, so that the real
// class replaces it without the main window changing beyond the line that
// makes it. They draw a plain page in the scheme's colours.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "imcore/CCntList.h"
#include "imcore/IIm.h"
#include "ui/CShieldWidget.h"
#include "ui/CWidget.h"

class IContactActionFactory;

// A page in the common frame: the background colour 5 and, when it has a
// title, the 27 × scale title band in colour 1 with the title in colour 2.
class CStandInPage : public CWidget {
public:
    explicit CStandInPage(std::u16string title = {}) : m_title(std::move(title)) {}
    void Draw(CMemDC& dc) override;
    const std::u16string& GetTitle() const { return m_title; }

protected:
    // Draws a line of text in the colour at (x, y).
    void DrawLine(CMemDC& dc, const std::u16string& text, uint32_t colour, int x, int y);

private:
    std::u16string m_title;
};

// Stands in for the contact list (CCntListWidget): merges each session's
// list into its own copy, as the real list does, and shows one line per
// contact; a tap on a line runs the action its factory makes for it.
class CCntListWidgetStandIn : public CWidget {
public:
    ~CCntListWidgetStandIn() override;
    void Draw(CMemDC& dc) override;
    CWidget* OnMouse(int kind, int x, int y) override;

    void SetContactList(CCntList* list);
    // Owned from now on.
    void SetActionFactory(IContactActionFactory* factory);
    // The uids shown, in order.
    std::vector<std::u16string> GetUids();
    int GetRowHeight() const;

private:
    std::vector<CContact*> Rows();

    CCntList m_list;
    std::unique_ptr<IContactActionFactory> m_factory;
    // The actions of the last tap, kept until the next press: a deferred one
    // runs after the tap.
    std::vector<std::unique_ptr<IAction>> m_rowActions;
};

// Stands in for the open-chats page (COpenDialogs): it takes the messages,
// keeps them per contact as unread, tells the user by sound and vibration as
// a parked chat would, shows the unread count on the badge, and forgets the
// chats of contacts that a new contact list no longer holds.
class COpenDialogsStandIn : public CStandInPage {
public:
    COpenDialogsStandIn() : CStandInPage(u"Диалоги") {}
    void SetShield(CShieldWidget* shield) { m_shield = shield; }
    void AddMessage(std::unique_ptr<ChatMessage> message);
    // Brings the chat with the contact forward (here: marks it read).
    void OpenChat(CContact* contact);
    void OnContactListChanged(IIm* session, CCntList* list);
    int GetUnreadCount() const;
    // Texts received from one contact, oldest first.
    std::vector<std::u16string> GetTexts(IIm* session, const std::u16string& uid) const;
    size_t GetChatCount() const { return m_chats.size(); }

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

// Stands in for the status bar (CStatusBar): a plain band.
class CStatusBarStandIn : public CWidget {
public:
    void Draw(CMemDC& dc) override;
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
