// Edits that left on a link that then gave no answer. The screen hears at
// once that no answer came. The link may well carry on: then the late
// answers to the edit's list items tell what the server did, the roster
// takes the items the server took, and the screen hears whether the edit
// was done. Otherwise the list the server sends after the next sign-on
// tells it. An add cut short between its item and its group's member list
// is finished there too.
#include <algorithm>
#include <iterator>
#include <set>

#include "icq/oscar/SSIContactList.h"
#include "icq/session/CICQConnectionThread.h"
#include "icq/session/SmsPhoneList.h"

namespace {

constexpr std::uint16_t kListAdd = 0x0008;
constexpr std::uint16_t kListDelete = 0x000A;

std::string Utf8(const std::u16string& text) {
    ZENTO_CString copy(text);
    return copy.ToMultiByte(65001);
}

std::string Ansi(const std::u16string& text) {
    ZENTO_CString copy(text);
    return copy.ToMultiByte(0);
}

// The uin of the first item of a list SNAC's data when it is a contact's;
// empty otherwise.
std::string ContactOfItems(const OscarBytes& data) {
    constexpr std::uint16_t kContactItem = 0;
    SSIContactListItem item;
    return item.Read(data, 0) == 1 && item.itemType == kContactItem ? item.name : std::string();
}

}  // namespace

void CICQConnectionThread::KeepUnsettledEdit(const ZENTO_CIMMessage& command,
                                             std::uint32_t answerSequence) {
    UnsettledEdit edit;
    edit.kind = command.kind;
    edit.uid = command.user.string1.ToStdString();
    edit.nickname =
        (command.kind == kCommandRenameContact ? command.user.string3 : command.user.string2)
            .ToStdString();
    edit.phones = command.user.string4.ToStdString();
    edit.groupId = command.user.integer7;
    edit.answerSequence = answerSequence;
    const auto* made = dynamic_cast<const CICQCommand*>(&command);
    edit.listedBefore = made != nullptr && made->m_addsListedContact;
    edit.phonesSave = made != nullptr ? made->m_phonesSave : 0;
    // An answer read after its wait ran out, while the command still ran,
    // counts as one that comes later.
    for (ListWrite& write : m_outcome.listWrites) {
        const bool answered = std::find(m_outcome.answered.begin(), m_outcome.answered.end(),
                                        write.written) != m_outcome.answered.end();
        (answered ? edit.taken : edit.awaited).push_back(std::move(write));
    }
    m_outcome.listWrites.clear();
    AnswerAndKeep(answerSequence, 0, kAnswerNoReply);
    std::lock_guard<std::mutex> guard(m_carryLock);
    m_lateEditAnswers = m_lateEditAnswers || edit.AnsweredLate();
    m_unsettledEdits.push_back(std::move(edit));
}

void CICQConnectionThread::NoteListWrite(std::uint16_t subtype, const OscarBytes& data,
                                         std::uint64_t written) {
    ListWrite write{written, subtype, data, ContactOfItems(data)};
    m_requestOrder.About(written, write.contact);
    m_outcome.listWrites.push_back(std::move(write));
}

void CICQConnectionThread::NoteEditAnswer(std::uint64_t written, bool refused) {
    if (written == 0) {
        return;
    }
    if (!refused) {
        m_requestOrder.Taken(written);
    }
    std::lock_guard<std::mutex> guard(m_carryLock);
    for (UnsettledEdit& edit : m_unsettledEdits) {
        auto found = std::find_if(edit.awaited.begin(), edit.awaited.end(),
                                  [&](const ListWrite& w) { return w.written == written; });
        if (found == edit.awaited.end()) {
            continue;
        }
        if (refused) {
            edit.refused = true;
        } else {
            edit.taken.push_back(std::move(*found));
        }
        edit.awaited.erase(found);
        m_lateEditAnswers = m_lateEditAnswers || edit.AnsweredLate();
        return;
    }
}

void CICQConnectionThread::SettleEditsByLateAnswers() {
    if (!m_lateEditAnswers) {
        return;
    }
    // Copies: each stays unsettled until the list shows it, so that a save
    // that puts its value back meanwhile still finds it open (EditOpen).
    std::vector<UnsettledEdit> answered;
    {
        std::lock_guard<std::mutex> guard(m_carryLock);
        m_lateEditAnswers = false;
        std::copy_if(m_unsettledEdits.begin(), m_unsettledEdits.end(), std::back_inserter(answered),
                     [](const UnsettledEdit& e) { return e.AnsweredLate(); });
    }
    for (UnsettledEdit& edit : answered) {
        // What the server took is in its list now, refused items or not,
        // changed in the order it read them.
        std::sort(edit.taken.begin(), edit.taken.end(),
                  [](const ListWrite& a, const ListWrite& b) { return a.written < b.written; });
        for (const ListWrite& write : edit.taken) {
            if (write.subtype == kListDelete && PutsBackItsDeletion(edit)) {
                // Deleted and not added again: the contact would be gone.
                PutBackDeletedItem(write.data);
            } else if (write.subtype == kListDelete) {
                // It names an item that no later write can have been given:
                // the roster held that item all along.
                ApplySSIItemDeletions(write.data);
            } else if (!m_requestOrder.TakenAfter(write.written, write.contact)) {
                // A later write of the contact the server took has replaced
                // this item, or taken it away under a new item id.
                ApplySSIItemChanges(write.data);
            }
        }
    }
    if (answered.empty()) {
        return;
    }
    MergeRoster();
    {
        std::lock_guard<std::mutex> guard(m_carryLock);
        std::erase_if(m_unsettledEdits, [&](const UnsettledEdit& e) {
            return std::any_of(answered.begin(), answered.end(), [&](const UnsettledEdit& a) {
                return a.answerSequence == e.answerSequence;
            });
        });
    }
    // Told by what the list now shows of it: an edit that a later one undid
    // is not shown done.
    for (const UnsettledEdit& edit : answered) {
        const bool ended = EndSavedPhones(edit.phonesSave);
        const bool done = !edit.refused && RosterShowsDone(edit);
        // Saved phones the server refused, which nobody waits for any more,
        // are told all the same.
        if (!CompleteAnswer(edit.answerSequence, done ? kEditTaken : kEditNotDone) && ended &&
            edit.refused) {
            TellPhonesOutcome(edit.uid, 0, kEditRefused);
        }
    }
}

bool CICQConnectionThread::PutsBackItsDeletion(const UnsettledEdit& edit) {
    return edit.kind == kCommandMoveContact && edit.refused &&
           std::none_of(edit.taken.begin(), edit.taken.end(),
                        [](const ListWrite& w) { return w.subtype == kListAdd; });
}

void CICQConnectionThread::SettleEditsByList() {
    std::vector<UnsettledEdit> edits;
    {
        std::lock_guard<std::mutex> guard(m_carryLock);
        edits.swap(m_unsettledEdits);
    }
    for (const UnsettledEdit& edit : edits) {
        // Not done: the screen has said so already and kept what was typed.
        // A list shows a contact that was listed before its add whatever
        // became of the add: that "no answer" stands.
        const bool done = !edit.listedBefore && RosterShowsDone(edit);
        CompleteAnswer(edit.answerSequence, done ? kEditTaken : kEditNotDone);
    }
}

bool CICQConnectionThread::RosterShowsDone(const UnsettledEdit& edit) {
    const int found = FindContactIndexByUIN(Ansi(edit.uid));
    const SSIUINEntry* entry = found >= 0 ? &roster[static_cast<std::size_t>(found)] : nullptr;
    switch (edit.kind) {
        case kCommandAddContact:
            return entry != nullptr;
        case kCommandRemoveContact:
            return entry == nullptr;
        case kCommandRenameContact:
            return entry != nullptr && entry->nickname == Utf8(edit.nickname);
        case kCommandMoveContact:
            return entry != nullptr && entry->groupId == edit.groupId;
        case kCommandStorePhones:
            return entry != nullptr &&
                   PhoneTextOfItem(*entry) == PhoneTextStoredFor(ZENTO_CString(edit.phones));
        default:
            return false;
    }
}

void CICQConnectionThread::CompleteGroupMembers() {
    std::vector<std::uint16_t> ids;
    for (const SSIGroupEntry& group : groups) {
        ids.push_back(group.id);
    }
    for (std::uint16_t id : ids) {
        const std::vector<std::uint16_t>& members = m_groupMembers[id];
        const std::set<std::uint16_t> named(members.begin(), members.end());
        std::set<std::uint16_t> held;
        for (const SSIUINEntry& entry : roster) {
            if (entry.clientSide == 0 && entry.groupId == id) {
                held.insert(entry.itemId);
            }
        }
        // A deletion cut short leaves a member that is gone; an add, an
        // item that is no member.
        if (named == held) {
            continue;
        }
        std::uint32_t requestId = 0;
        std::uint16_t code = 0;
        // A link that fails here is found lost by the loop's first look.
        if (SendSSIEditStart() == 0 || SendGroupUpdate(id, &requestId) == 0 ||
            WaitSSIAck(&code, requestId) == 0 || SendSSIEditEnd() == 0) {
            return;
        }
    }
}
