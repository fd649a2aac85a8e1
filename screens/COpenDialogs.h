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
#include <cstdint>
#include <map>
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
    // What the texts kept by conversations waiting unbuilt (with history
    // not saved, the only copy of what strangers wrote) may take together,
    // packed. With history saved, as many strangers as the conversations an
    // account keeps cost the program some 8 MB, each writing his longest
    // texts; without it, their conversations and rows cost about half that
    // and their texts may take the rest of twice as much. Past it the
    // oldest texts of the oldest conversations go; each keeps its newest.
    static constexpr size_t kKeptTextBytes = 4u << 20;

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
    // The bytes the texts of the conversations waiting unbuilt take.
    size_t GetKeptTextBytes() const { return m_keptTextBytes; }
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
        // When it began, among all the page's conversations.
        uint64_t order = 0;
        // Its contact's uid then: what the list's departures are matched
        // with before the contact itself is read.
        std::u16string uid;

        CContact* Contact() const;
        CMessageDlg::Peer Peer() const;
    };

    static int OnContactListChanged(IObjectSignalHandler* object, std::uintptr_t,
                                    std::uintptr_t parameter);
    Conversation* Find(IIm* session, const std::u16string& uid);
    Conversation* FindChat(const CMessageDlg* chat);
    bool Drop(CMessageDlg* chat);
    // Takes the conversation at index out, with its row; the rows are laid
    // out again by the caller.
    void Erase(size_t index);
    // The conversation a first message of the contact begins, behind the
    // screens.
    Conversation& Begin(CContact* contact, IIm* session);
    // Closes the conversations of the list's session whose contact the list
    // neither holds nor set aside; with unbuiltOnly, only those whose chat
    // is not built. A stranger's chat in use stays, unless its account was
    // removed.
    void CloseForgotten(CCntList* list, bool unbuiltOnly);
    // What a list was like when a walk over the conversations last found
    // each of its session's held: the departures it had noted (see
    // CCntList::DepartureCount) and the conversations begun by then.
    struct Walked {
        uint64_t departures = 0;
        uint64_t begun = 0;
    };
    // The unbuilt conversations, of every session, whose stranger has gone.
    void DropForgottenUnbuilt();
    // A new chat with the contact, on screen or parked.
    CMessageDlg* MakeChat(CContact* contact, IIm* session, bool parked);
    // A new chat screen of the page's size, not yet in the window.
    CMessageDlg* NewChat(CContact* contact, bool parked);
    // The chat of an unbuilt conversation, made as the user opens it.
    void MakeChatFrom(Conversation& conversation);
    void WatchSession(IIm* session);
    // The texts an unbuilt conversation keeps changed from before bytes:
    // all conversations' are brought back within kKeptTextBytes.
    void NoteKept(const Conversation& conversation, size_t before);
    // An unbuilt conversation's texts leave the page's count with it.
    void ForgetKept(const Conversation& conversation);
    // So do its unread messages, from the badge's count.
    void ForgetUnread(const Conversation& conversation);
    // Puts a new chat into the window, which builds it.
    void Build(CMessageDlg* chat);
    // One more row, without remaking the others.
    void AppendRow(CContact* contact);
    void AddRow(CContact* contact);
    void LayOutRows();
    // Behind another tab the rows are laid out when the page comes back.
    void SetX(int32_t x) override;
    bool IsParked() const { return GetX() <= CWidget::kParkedX / 2; }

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
    // Conversations begun so far, and each list as last walked whole.
    uint64_t m_begun = 0;
    size_t m_keptTextBytes = 0;
    // The unread messages of the conversations waiting unbuilt, which are
    // all their contacts have unread.
    size_t m_unbuiltUnread = 0;
    bool m_rowsStale = false;
    // The unbuilt conversations that keep more than their newest text, by
    // when they began: the oldest give up their older texts first.
    std::map<uint64_t, CUnbuiltChat*> m_droppable;
    std::map<const CCntList*, Walked> m_walked;
    // Sessions whose contact-list event the page already listens to, at
    // this waiter.
    std::set<IIm*> m_watched;
    IObjectWaiter* m_waiter = nullptr;
    CWaitingRows m_waitingRows;
};

// The main window's factory of the page.
COpenDialogsPage* MakeOpenDialogs(CMainWin* mainWin);
