// The list items this connection wrote that may have changed the server's
// list before the roster shows them: an add or a deletion whose answer has
// not come, or whose answer came where the session cannot tell whose it was
// (two open moves write the same fixed request ids). The server reads in
// order, so what is written after them must count them: a new item must not
// take an id one of them may hold, and a group's member list must name what
// the group holds by then. The server also answers in order: an answer shows
// which of them it took, refused or skipped.
#include <algorithm>
#include <map>

#include "icq/oscar/ICQLib.h"
#include "icq/oscar/ListEditCodes.h"

namespace {

using namespace listedit;
using State = ICQLib::WrittenListItem::State;

constexpr std::uint16_t kContactItem = 0;
constexpr std::uint16_t kGroupItem = 1;
constexpr std::uint16_t kErrorSubtype = 0x01;
// Name length, group id, item id, type and TLV byte count.
constexpr std::size_t kItemFixedSize = 10;
// Request ids the server gives its own SNACs.
constexpr std::uint32_t kServerRequestIds = 0x80000000;

// The code of the answer for the item at position of its SNAC: 0 taken.
std::uint16_t CodeAt(const SNACData& answer, std::size_t position) {
    if (answer.subtype == kErrorSubtype) {
        return kCodeNotFound;
    }
    const std::size_t at = position * 2;
    if (at + 2 > answer.data.size()) {
        return 0;
    }
    return static_cast<std::uint16_t>((answer.data[at] << 8) | answer.data[at + 1]);
}

bool Counts(const ICQLib::WrittenListItem& w) {
    return w.state != State::Passed;
}

}  // namespace

bool ICQLib::Arrived(const SNACData& snac) {
    NoteListAnswer(snac);
    return OnSnacArrived(snac);
}

void ICQLib::NoteListItemsWritten(std::uint16_t subtype, std::uint32_t requestId, bool inTurn,
                                  const OscarBytes& data) {
    if (subtype != kAdd && subtype != kDelete) {
        return;
    }
    ++m_listWrites;
    // nextRequestId is already the one after an id given in turn.
    const std::uint64_t place =
        inTurn ? std::uint64_t{requestId} * 2 : std::uint64_t{nextRequestId} * 2 - 1;
    for (std::size_t at = 0; at < data.size();) {
        SSIContactListItem item;
        if (item.Read(data, at) != 1) {
            return;
        }
        at += kItemFixedSize + item.nameLength + item.tlvByteCount;
        // A group's id is no item id, and its list is the master group's.
        if (item.itemType == kGroupItem) {
            continue;
        }
        m_writtenItems.push_back({m_listWrites, place, requestId, subtype, item.name, item.groupId,
                                  item.itemId, item.itemType, State::Open});
    }
}

void ICQLib::NoteListAnswer(const SNACData& snac) {
    if (snac.requestId == 0 || (snac.requestId & kServerRequestIds) != 0 ||
        m_writtenItems.empty()) {
        return;
    }
    // The first write of its id still open: a fixed id written again
    // belongs to the later write only once the earlier one was skipped.
    auto answered =
        std::find_if(m_writtenItems.begin(), m_writtenItems.end(), [&](const WrittenListItem& w) {
            return w.requestId == snac.requestId && w.state == State::Open;
        });
    std::uint64_t place = 0;
    if (answered != m_writtenItems.end()) {
        place = answered->place;
    } else if (snac.requestId < nextRequestId) {
        place = std::uint64_t{snac.requestId} * 2;
    } else {
        return;
    }
    for (WrittenListItem& w : m_writtenItems) {
        if (w.state == State::Open && w.place < place) {
            w.state = State::Passed;
        }
    }
    if (answered == m_writtenItems.end()) {
        return;
    }
    const std::uint64_t write = answered->write;
    std::size_t position = 0;
    for (auto it = m_writtenItems.begin(); it != m_writtenItems.end();) {
        if (it->write != write) {
            ++it;
        } else if (CodeAt(snac, position++) != 0) {
            // What it refused the server holds nothing of.
            it = m_writtenItems.erase(it);
        } else {
            it->state = State::Taken;
            ++it;
        }
    }
}

std::set<std::uint16_t> ICQLib::WrittenItemIds() const {
    // Skipped ones too: a server that answers nothing of a request may
    // still have done it.
    std::set<std::uint16_t> ids;
    for (const WrittenListItem& w : m_writtenItems) {
        ids.insert(w.itemId);
    }
    return ids;
}

const ICQLib::WrittenListItem* ICQLib::LastAddOf(const std::string& contactUin) const {
    auto last =
        std::find_if(m_writtenItems.rbegin(), m_writtenItems.rend(), [&](const WrittenListItem& w) {
            return Counts(w) && w.itemType == kContactItem && w.name == contactUin;
        });
    return last != m_writtenItems.rend() && last->subtype == kAdd ? &*last : nullptr;
}

std::vector<std::uint16_t> ICQLib::GroupMemberIds(std::uint16_t groupId) const {
    // Of each contact item written, the last write decides.
    std::map<std::uint16_t, const WrittenListItem*> last;
    std::vector<std::uint16_t> addedInOrder;
    for (const WrittenListItem& w : m_writtenItems) {
        if (!Counts(w) || w.itemType != kContactItem) {
            continue;
        }
        last[w.itemId] = &w;
        if (w.subtype == kAdd) {
            addedInOrder.push_back(w.itemId);
        }
    }
    auto addedHere = [&](std::uint16_t itemId) {
        auto found = last.find(itemId);
        return found != last.end() && found->second->subtype == kAdd &&
               found->second->groupId == groupId;
    };
    std::vector<std::uint16_t> ids;
    for (const SSIUINEntry& entry : roster) {
        if (entry.groupId == groupId &&
            (last.count(entry.itemId) == 0 || addedHere(entry.itemId))) {
            ids.push_back(entry.itemId);
        }
    }
    for (std::uint16_t itemId : addedInOrder) {
        if (addedHere(itemId) && std::find(ids.begin(), ids.end(), itemId) == ids.end()) {
            ids.push_back(itemId);
        }
    }
    return ids;
}
