#include "app/CMessageTurn.h"

#include <utility>

#include "imcore/ChatMessage.h"
#include "imcore/IHistoryStorage.h"
#include "imcore/IIm.h"

HistoryMsgRecord CMessageTurn::KeyOf(const ChatMessage& message) const {
    HistoryMsgRecord key;
    key.account = m_session != nullptr ? m_session->GetAccountId() : 0;
    key.message_from = message.from;
    key.time = message.time;
    // A letter is known by the server's id, a text by its text.
    if (message.m_serverId == 0) {
        key.message = message.text;
    }
    key.m_keyOrdinal = message.m_keyOrdinal;
    key.m_serverId = message.m_serverId;
    return key;
}

std::vector<bool> CMessageTurn::HeldAlready(
    const std::vector<std::unique_ptr<ChatMessage>>& messages) const {
    std::vector<bool> held(messages.size(), false);
    IHistoryStorage* store = GetHistoryStorage();
    if (store == nullptr || m_session == nullptr) {
        return held;
    }
    // The keys of the messages that have one, as their rows would hold them.
    std::vector<HistoryMsgRecord> keys;
    std::vector<size_t> places;
    for (size_t i = 0; i < messages.size(); ++i) {
        const ChatMessage* message = messages[i].get();
        if (message == nullptr || message->m_keyOrdinal == 0) {
            continue;
        }
        keys.push_back(KeyOf(*message));
        places.push_back(i);
    }
    if (keys.empty()) {
        return held;
    }
    const std::vector<bool> found = store->HeldAlready(keys);
    for (size_t k = 0; k < places.size() && k < found.size(); ++k) {
        held[places[k]] = found[k];
    }
    return held;
}

void CMessageTurn::Release(const ChatMessage& message) {
    if (message.m_release != 0) {
        m_releases.push_back(message.m_release);
    }
    // Its key goes from the store before the server hears of the release.
    if (message.m_keyOrdinal != 0) {
        m_keys.push_back(KeyOf(message));
    }
}

void CMessageTurn::Add(HistoryMsgRecord record, std::function<void(bool stored)> told) {
    m_records.push_back(std::move(record));
    if (told) {
        m_told.push_back(std::move(told));
    }
}

void CMessageTurn::Store() {
    IHistoryStorage* store = GetHistoryStorage();
    // Without a store nothing is kept, and nothing may go.
    if (store == nullptr && !m_records.empty()) {
        return;
    }
    StoredWord told = [session = m_session, told = std::exchange(m_told, {}),
                       releases = std::exchange(m_releases, {}),
                       keys = std::exchange(m_keys, {})](bool stored) mutable {
        for (const std::function<void(bool)>& chat : told) {
            chat(stored);
        }
        ReleaseOnceStored(stored, session, std::move(releases), std::move(keys));
    };
    if (m_records.empty()) {
        told(true);
        return;
    }
    // The screens go on meanwhile: the store's word comes once the step is
    // durable.
    store->AddMessagesThen(std::exchange(m_records, {}), std::move(told));
}

void CMessageTurn::ReleaseOnceStored(bool stored, IIm* session, std::vector<uint64_t> releases,
                                     std::vector<HistoryMsgRecord> keys) {
    IHistoryStorage* store = GetHistoryStorage();
    // Only what is kept, and kept beyond this run, may go from the server:
    // a copy in memory would let the server delete what the next start
    // cannot show.
    if (!stored || releases.empty() || session == nullptr || store == nullptr ||
        !store->KeepsAcrossRuns()) {
        return;
    }
    // Nor while the release can no longer reach the server: the keys would
    // be gone and the messages kept there, to be stored again.
    if (!session->CanRelease(releases)) {
        return;
    }
    store->ReleaseKeysThen(std::move(keys),
                           [session, releases = std::move(releases)](bool released) mutable {
                               if (released) {
                                   session->MessagesStored(std::move(releases));
                               }
                           });
}
