#pragma once
// What the main window asks of the page of the "Диалоги" tab. The chat
// screens live above this library, so the page is made through a factory
// that the program installs at start; without one the main window gets the
// plain stand-in page.
#include <cstddef>
#include <memory>
#include <vector>

#include "imcore/ChatMessage.h"
#include "imcore/ImRecords.h"
#include "ui/CWidget.h"

class CCntList;
class CContact;
class CMainWin;
class CMessageTurn;
class CShieldWidget;

class COpenDialogsPage : public CWidget {
public:
    // The count badge on the tab button; not owned.
    virtual void SetShield(CShieldWidget* shield) = 0;
    // Takes over one received message for the chat of its sender.
    virtual void AddIncomingMessage(std::unique_ptr<ChatMessage> message) = 0;
    // The session's word (ChatMessage::m_delivery) on one of the user's
    // messages, for the chat that shows it; nothing when none is open.
    virtual void NoteDelivery(const ChatMessage& notice) { (void)notice; }
    // At the program's end, received messages no chat will show: each is
    // stored (durably, all at once), its text moved into its row; the
    // user's word on them is left as it was. The stand-in page keeps
    // nothing.
    virtual void StoreUnshown(std::vector<std::unique_ptr<ChatMessage>> messages) {
        (void)messages;
    }
    // While a turn of the main window hands received messages over, the
    // chats store their rows with it, in the turn's one durable step, not
    // each on its own. Null outside such a turn.
    void SetTurn(CMessageTurn* turn) { m_turn = turn; }
    CMessageTurn* GetTurn() const { return m_turn; }
    // Shows the chat with the contact, making it when none is open; the chat
    // or null.
    virtual CWidget* OpenDialog(CContact* contact) = 0;
    // A session reported this new list: chats of contacts it lacks close.
    virtual void CloseDialogsOfRemovedContacts(CCntList* list) = 0;
    virtual size_t GetChatCount() const = 0;

private:
    CMessageTurn* m_turn = nullptr;  // not owned
};

using OpenDialogsFactory = COpenDialogsPage* (*)(CMainWin* mainWin);

// Null puts the stand-in back.
void SetOpenDialogsFactory(OpenDialogsFactory factory);
COpenDialogsPage* MakeOpenDialogsPage(CMainWin* mainWin);
