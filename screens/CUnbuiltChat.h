#pragma once
// A conversation that a stranger's message began behind the screens and
// that the user has not opened yet: no chat is built for it. Its row on
// "Диалоги" and the badge need only its contact and how many of its
// messages are unread; what they said is in the database, from where the
// chat made for it reads the newest when the user opens it. So a stranger's
// flood costs a count here, not a record per message. The open chats page
// owns it and makes the chat from it.
#include <cstddef>
#include <memory>

#include "imcore/CContactRef.h"
#include "imcore/ChatMessage.h"
#include "imcore/ImRecords.h"
#include "screens/CMessageDlg.h"

class CContact;
class COpenDialogs;

class CUnbuiltChat {
public:
    // saveHistory: as a chat copies it when it opens; a conversation whose
    // texts would not be stored never waits unbuilt.
    CUnbuiltChat(CContact* contact, bool saveHistory);
    // What is still unread here leaves the contact's count with it.
    ~CUnbuiltChat();
    CUnbuiltChat(const CUnbuiltChat&) = delete;
    CUnbuiltChat& operator=(const CUnbuiltChat&) = delete;

    CContact* GetContact() const { return m_contact; }
    // The contact's session and uid, read under its lock.
    CMessageDlg::Peer ReadPeer() const;
    bool SavesHistory() const { return m_saveHistory; }
    size_t GetUnreadCount() const { return m_unread; }

    // Tells the user as a chat behind the screens would, counts the message
    // unread and has its text stored; nothing of it is kept here.
    void Receive(std::unique_ptr<ChatMessage> message, COpenDialogs& page);
    // Whether the last text it had stored reached the database; the chat
    // made from it tells the user when one did not.
    void NoteStored(bool stored) { m_notStored = !stored; }
    bool StoreFailed() const { return m_notStored; }
    // The unread messages become the chat's that is made from this record.
    size_t HandOverUnread();

private:
    CContactRef m_contact;
    bool m_saveHistory;
    bool m_notStored = false;
    size_t m_unread = 0;
};
