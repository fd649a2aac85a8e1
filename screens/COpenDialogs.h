#pragma once
// The page of the "Диалоги" tab: the open chats (one per contact of one
// account) as rows in the order they were opened, the unread count on the
// tab's badge, the routing of every received message to the chat of its
// sender, and the closing of chats whose contact its account no longer has.
// With no account at all it shows a sign-in button instead.
//
// A stranger's conversation that a message began behind the screens is a
// small record (CUnbuiltChat) until the user opens its row: only then is its
// chat made, which reads its newest texts from the database (or, with
// history not saved, takes those the record kept).
#include <cstddef>
#include <memory>
#include <set>
#include <vector>

#include "app/COpenDialogsPage.h"
#include "imcore/CWaitingRows.h"
#include "imcore/ChatMessage.h"
#include "screens/CMessageDlg.h"
#include "screens/CUnbuiltChat.h"

class CButton;
class CListWidget;
class CScrollableWidget;
class IIm;
class IObjectWaiter;

class COpenDialogs : public COpenDialogsPage {
public:
    // Unbuilt conversations begun between two sweeps of those whose
    // stranger his list neither holds nor set aside any more.
    static constexpr size_t kSweepEvery = 100;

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
    // The rows: chats, and conversations whose chat is not built yet.
    size_t GetChatCount() const override { return m_open.size(); }
    // The chat screens made, in the order of their rows.
    std::vector<CMessageDlg*> GetChats() const;
    // The chat of the row at index; null while its conversation waits
    // unbuilt, or past the rows.
    CMessageDlg* GetChatAt(size_t index) const;
    // The conversation of the row at index while it waits unbuilt; null
    // once its chat is made, or past the rows.
    const CUnbuiltChat* GetUnbuiltAt(size_t index) const;
    CListWidget* GetRowList() const { return m_rows; }
    CButton* GetSignInButton() const { return m_signIn; }
    int GetUnreadCount() const { return m_unreadCount; }
    // The waiting row of a message its session did not keep after all:
    // deleted at once, and tried again while the disk has no room.
    void ForgetWaiting(std::int64_t id);
    // A text received in the conversation with contact was stored, or could
    // not be: its chat, or the record its chat will be made from, tells the
    // user.
    void NoteStored(CContact* contact, bool stored);

private:
    // One row: the chat, or the record of a conversation never shown yet.
    struct Conversation {
        CMessageDlg* chat = nullptr;  // a child of the main window
        std::unique_ptr<CUnbuiltChat> unbuilt;

        CContact* Contact() const;
        CMessageDlg::Peer Peer() const;
    };

    static int OnContactListChanged(IObjectSignalHandler* object, std::uintptr_t,
                                    std::uintptr_t parameter);
    Conversation* Find(IIm* session, const std::u16string& uid);
    Conversation* FindChat(const CMessageDlg* chat);
    bool Drop(CMessageDlg* chat);
    // The conversation a first message of the contact begins, behind the
    // screens.
    Conversation& Begin(CContact* contact, IIm* session);
    // Closes the conversations of the list's session whose contact the list
    // neither holds nor set aside; with unbuiltOnly, only those whose chat
    // is not built. A stranger's chat in use stays, unless its account was
    // removed.
    void CloseForgotten(CCntList* list, bool unbuiltOnly);
    // The unbuilt conversations, of every session, whose stranger has gone.
    void DropForgottenUnbuilt();
    // A new chat with the contact, on screen or parked.
    CMessageDlg* MakeChat(CContact* contact, IIm* session, bool parked);
    // A new chat screen of the page's size, not yet in the window.
    CMessageDlg* NewChat(CContact* contact, bool parked);
    // The chat of an unbuilt conversation, made as the user opens it.
    void MakeChatFrom(Conversation& conversation);
    void WatchSession(IIm* session);
    // Puts a new chat into the window, which builds it.
    void Build(CMessageDlg* chat);
    // One more row, without remaking the others.
    void AppendRow(CContact* contact);
    void AddRow(CContact* contact);
    void LayOutRows();

    CMainWin* m_mainWin;                // not owned
    CShieldWidget* m_shield = nullptr;  // not owned
    // In the order of the rows; the chats are children of the main window,
    // not of the page.
    std::vector<Conversation> m_open;
    CListWidget* m_rows = nullptr;
    CScrollableWidget* m_scroll = nullptr;
    CButton* m_signIn = nullptr;
    int m_unreadCount = 0;
    size_t m_unbuiltSinceSweep = 0;
    // Sessions whose contact-list event the page already listens to, at
    // this waiter.
    std::set<IIm*> m_watched;
    IObjectWaiter* m_waiter = nullptr;
    CWaitingRows m_waitingRows;
};

// The main window's factory of the page.
COpenDialogsPage* MakeOpenDialogs(CMainWin* mainWin);
