#pragma once
// The page of the "Диалоги" tab: the open chats (one per contact of one
// account) as rows in the order they were opened, the unread count on the
// tab's badge, the routing of every received message to the chat of its
// sender, and the closing of chats whose contact its account no longer has.
// With no account at all it shows a sign-in button instead.
#include <cstddef>
#include <memory>
#include <set>
#include <vector>

#include "app/COpenDialogsPage.h"
#include "imcore/CWaitingRows.h"
#include "screens/CMessageDlg.h"

class CButton;
class CListWidget;
class CScrollableWidget;
class IIm;
class IObjectWaiter;

class COpenDialogs : public COpenDialogsPage {
public:
    explicit COpenDialogs(CMainWin* mainWin = nullptr) : m_mainWin(mainWin) {}
    ~COpenDialogs() override;

    int Create() override;
    void Draw(CMemDC& dc) override;

    CMessageDlg* OpenDialog(CContact* contact) override;
    void AddIncomingMessage(std::unique_ptr<ChatMessage> message) override;
    void NoteDelivery(const ChatMessage& notice) override;
    void StoreUnshown(std::vector<std::unique_ptr<ChatMessage>> messages) override;
    virtual void RemoveDialog(CMessageDlg* chat);
    virtual void ShowDialogsTab(int first, int second);
    virtual void UpdateUnreadCount();
    virtual void CloseDialog(CMessageDlg* chat);

    void CloseDialogsOfRemovedContacts(CCntList* list) override;
    virtual void CloseDialogsOfMissingContacts(IIm* session);
    void RebuildList();

    void SetShield(CShieldWidget* shield) override { m_shield = shield; }
    void SetMainWin(CMainWin* mainWin) { m_mainWin = mainWin; }
    CMainWin* GetMainWin() const { return m_mainWin; }
    size_t GetChatCount() const override { return m_chats.size(); }
    const std::vector<CMessageDlg*>& GetChats() const { return m_chats; }
    CListWidget* GetRowList() const { return m_rows; }
    CButton* GetSignInButton() const { return m_signIn; }
    int GetUnreadCount() const { return m_unreadCount; }
    // The waiting row of a message its session did not keep after all:
    // deleted at once, and tried again while the disk has no room.
    void ForgetWaiting(std::int64_t id);

private:
    static int OnContactListChanged(IObjectSignalHandler* object, std::uintptr_t,
                                    std::uintptr_t parameter);
    CMessageDlg* FindChat(IIm* session, const std::u16string& uid) const;
    bool Drop(CMessageDlg* chat);
    // A new chat with the contact, on screen or parked.
    CMessageDlg* MakeChat(CContact* contact, IIm* session, bool parked);
    void WatchSession(IIm* session);
    // Puts an unbuilt chat into the window, which builds it.
    void Build(CMessageDlg* chat);
    // One more chat's row, without remaking the others.
    void AppendRow(CMessageDlg* chat);
    void AddRow(CMessageDlg* chat);
    void LayOutRows();

    CMainWin* m_mainWin;                // not owned
    CShieldWidget* m_shield = nullptr;  // not owned
    // Children of the main window, not of the page.
    std::vector<CMessageDlg*> m_chats;
    CListWidget* m_rows = nullptr;
    CScrollableWidget* m_scroll = nullptr;
    CButton* m_signIn = nullptr;
    int m_unreadCount = 0;
    // Sessions whose contact-list event the page already listens to, at
    // this waiter.
    std::set<IIm*> m_watched;
    IObjectWaiter* m_waiter = nullptr;
    CWaitingRows m_waitingRows;
};

// The main window's factory of the page.
COpenDialogsPage* MakeOpenDialogs(CMainWin* mainWin);
