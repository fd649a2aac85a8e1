#pragma once
// A conversation that a stranger's message began behind the screens and
// that the user has not opened yet: no chat is built for it. Its row on
// "Диалоги" and the badge need only its contact and how many of its
// messages are unread. With history saved, what they said is in the
// database, from where the chat made for it reads the newest when the user
// opens it: a stranger's flood costs a count here, not a record per
// message. With history not saved, it keeps the newest texts itself, within
// what a chat's view would keep, and hands them to that chat; the page may
// take its older ones back to keep all strangers' texts within their bound.
// The open chats page owns it and makes the chat from it.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "imcore/CContactRef.h"
#include "imcore/ChatMessage.h"
#include "imcore/ImRecords.h"
#include "screens/CPackedText.h"
#include "screens/CMessageDlg.h"

class CContact;
class COpenDialogs;

class CUnbuiltChat {
public:
    // saveHistory: as a chat copies it when it opens.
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
    // unread, and has its text stored or, with history not saved, keeps it.
    void Receive(std::unique_ptr<ChatMessage> message, COpenDialogs& page);
    // Whether the last text it had stored reached the database; the chat
    // made from it tells the user when one did not.
    void NoteStored(bool stored) { m_notStored = !stored; }
    bool StoreFailed() const { return m_notStored; }
    // The unread messages become the chat's that is made from this record.
    size_t HandOverUnread();
    // With history not saved: the texts kept, oldest first, for the chat
    // made from this record to show.
    std::vector<HistoryMsgRecord> HandOverKept();
    size_t GetKeptCount() const { return m_kept.size(); }
    // The bytes the kept texts take, rows and all.
    size_t GetKeptBytes() const { return m_keptBytes; }
    // Lets go of the oldest kept texts until at least wanted bytes are
    // free, the newest always kept; the bytes freed.
    size_t DropOldest(size_t wanted);
    // Whether a text it kept went (for the bound of its own or of all
    // strangers'): the chat made from it says so above those it shows.
    bool LostTexts() const { return m_lost; }

    // What the kept texts may take together, in the 16-byte chunks a chat's
    // view counts: what that view would keep of them.
    static constexpr size_t kKeptChunks = CMessageDlg::kKeptChunks;

private:
    // A received text as it waits: its row without the texts (the view
    // shows the plain one only), and that text packed.
    struct Kept {
        HistoryMsgRecord row;
        CPackedText text;
    };
    static Kept Pack(HistoryMsgRecord record);
    static HistoryMsgRecord Unpack(Kept&& kept);
    // A kept text's cost as the view counts it: its characters, and its
    // row's own bytes.
    static size_t ChunksOf(const Kept& kept);
    // Its cost in memory.
    static size_t BytesOf(const Kept& kept);
    void Keep(HistoryMsgRecord record);
    void DropFront();

    CContactRef m_contact;
    bool m_saveHistory;
    bool m_notStored = false;
    bool m_lost = false;
    size_t m_unread = 0;
    std::deque<Kept> m_kept;
    size_t m_keptChunks = 0;
    size_t m_keptBytes = 0;
};
