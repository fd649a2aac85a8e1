#pragma once
// What one turn of the main window takes from a session's queue: the rows
// its chats store of the received messages, handed to the store together
// once the turn's picture is up, so that a slow disk costs a sync a turn
// and not a sync a text, and the screens do not wait for it (a store with
// a writer of its own makes the step while they go on). On the store's
// word the chats hear whether their rows were kept, and the session what of
// the server's it may release. The session lives as long as the accounts
// (a deleted account's too), and the close hears every word before the
// sessions go.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "imcore/ChatMessage.h"
#include "imcore/ImRecords.h"

class IIm;

class CMessageTurn {
public:
    explicit CMessageTurn(IIm* session) : m_session(session) {}
    CMessageTurn(const CMessageTurn&) = delete;
    CMessageTurn& operator=(const CMessageTurn&) = delete;

    // Of the messages taken, which the store holds already: handed over
    // again by the server (ChatMessage::m_keyOrdinal) after an earlier run
    // or connection stored them. Those are neither shown nor stored again.
    std::vector<bool> HeldAlready(const std::vector<std::unique_ptr<ChatMessage>>& messages) const;
    // What the message carries for its session to release on the server
    // (ChatMessage::m_release), once the turn's rows are stored (or when it
    // has none to store), and its key, which the store forgets first.
    void Release(const ChatMessage& message);
    // A row a chat stores with the turn; told(stored) once the step is done.
    void Add(HistoryMsgRecord record, std::function<void(bool stored)> told);
    // The one durable step; on its word the chats are told, and the session
    // hears of its marks unless the step failed, the store keeps nothing
    // beyond this run or the session can no longer carry them
    // (IIm::CanRelease; the server then keeps them), once a second step has
    // made their keys go and every change left pending durable.
    void Store();

private:
    using StoredWord = std::function<void(bool stored)>;

    HistoryMsgRecord KeyOf(const ChatMessage& message) const;
    static void ReleaseOnceStored(bool stored, IIm* session, std::vector<uint64_t> releases,
                                  std::vector<HistoryMsgRecord> keys);

    IIm* m_session;  // not owned
    std::vector<HistoryMsgRecord> m_records;
    std::vector<std::function<void(bool)>> m_told;
    std::vector<uint64_t> m_releases;
    std::vector<HistoryMsgRecord> m_keys;
};
