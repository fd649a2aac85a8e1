// The one entry for everything the server sends unasked once signed on:
// each SNAC goes to its reader, and what it holds to the owner's callbacks.
#include "icq/oscar/ICQLib.h"
#include "icq/oscar/ICQType2Message.h"

using namespace oscar;

namespace {

// Reads one SNAC from the connection and either queues it for the caller waiting on it or parses
// it and raises the matching callback. OnSnacReceived makes that choice, and HandOnKeptChat later
// feeds chat SNACs kept in the queue through the same DispatchSnac. Presence and auto-response
// news is first compared with the roster entry of the contact, which is updated before the
// callback, so a repeat of what is already known raises nothing. Senders who are not in the roster
// have no stored state, and their news goes straight to the callback.
constexpr std::uint32_t Key(std::uint16_t family, std::uint16_t subtype) {
    return static_cast<std::uint32_t>(family) << 16 | subtype;
}

// Stored as the status of a roster contact who has gone offline, and handed to OnContactStatus
// with it.
constexpr std::uint16_t kOfflineStatus = 0x1000;
constexpr std::uint16_t kInvisibleBit = 0x0100;
// Wider than the bit that is tested: once 0x0100 is set, all four bits of 0x0F00 are cleared. A
// status of 0x0200 without 0x0100 keeps its bits.
constexpr std::uint16_t kStatusBitsOfInvisible = 0x0F00;

// Status values that other clients send for the states this one knows by
// another value.
std::uint16_t CanonicalStatus(std::uint16_t status) {
    // Matches whole values, not bits, so the invisible bits must be gone before the call: 0x0105
    // would pass through unchanged, while 0x0005 becomes 0x0004.
    switch (status) {
        case 0x0005:
            return 0x0004;
        case 0x0011:
            return 0x0010;
        case 0x0013:
            return 0x0002;
        default:
            return status;
    }
}

// Turns the 1 or 0 of a reader into a result code. Data that cannot be read is reported as
// TimedOut, as in the cases of DispatchSnac that return it themselves.
int Handled(bool read) {
    return read ? OscarResult::Ok : OscarResult::TimedOut;
}

}  // namespace

// With a null pattern nobody is waiting, and whatever arrives is dispatched. With a pattern, one
// SNAC is read per call, so Ok does not mean that the awaited one has come.
int ICQLib::OnSnacReceived(const SNACData* pattern) {
    SNACData snac;
    if (pattern != nullptr) {
        snac.family = pattern->family;
        snac.subtype = pattern->subtype;
        snac.requestId = pattern->requestId;
    }
    int result = ReceiveSnac(snac);
    if (result != OscarResult::Ok) {
        return result;
    }
    // Either test is enough. The request id also catches an answer of another subtype, such as an
    // error sent in place of the expected reply, which the waiter would otherwise never see.
    bool awaited = pattern != nullptr &&
                   ((snac.family == pattern->family && snac.subtype == pattern->subtype) ||
                    snac.requestId == pattern->requestId);
    if (awaited) {
        // The waiter takes its reply from the queue, so a reply that could not be queued is lost
        // to it and counts as a failed connection.
        return QueueSnac(snac) == OscarResult::Ok ? OscarResult::Ok : OscarResult::ConnectionFailed;
    }
    return DispatchSnac(snac);
}

void ICQLib::HandOnKeptChat() {
    CheckThread("HandOnKeptChat");
    // A stranger's request goes with the texts that came around it: handed
    // on later, it would make him newer than the strangers who wrote after.
    SNACData snac;
    // The result of each dispatch is ignored, so one unreadable message does not hold back those
    // queued behind it. The loop also ends when TakeFirst finds nothing, whatever the count says.
    while (snacQueue->ChatCount() != 0 && snacQueue->TakeFirst(IsChatSnac, snac) == 1) {
        DispatchSnac(snac);
    }
}

int ICQLib::DispatchSnac(SNACData& snac) {
    std::string contactUin;
    std::string reason;
    // Family and subtype share one number so that a single switch can tell them apart: family 0x13
    // with subtype 0x19 gives 0x00130019.
    switch (Key(snac.family, snac.subtype)) {
        case Key(1, 0x0A):
            return Handled(ApplyRateChange(snac.data));
        case Key(4, 7): {
            ICQLibMsg message;
            message.kind = 1;
            if (!ParseIncomingICBM(&message, snac.data)) {
                return OscarResult::TimedOut;
            }
            OnMessage(message);
            return OscarResult::Ok;
        }
        case Key(4, 0x0B): {
            ICQLibMsg message;
            std::uint8_t type = 0;
            if (!ParseAutoMessageReply(&message, &type, snac.data)) {
                return OscarResult::TimedOut;
            }
            ReportAutoResponse(std::move(message), type);
            return OscarResult::Ok;
        }
        case Key(0x13, 0x19):
            if (!ParseAuthorizationRequest(&contactUin, &reason, snac.data)) {
                return OscarResult::TimedOut;
            }
            OnAuthorizationRequest(contactUin, reason);
            return OscarResult::Ok;
        case Key(0x13, 0x1B): {
            std::uint8_t accepted = 0;
            if (!ParseAuthorizationReply(&contactUin, &reason, &accepted, snac.data)) {
                return OscarResult::TimedOut;
            }
            OnAuthorizationReply(contactUin, reason, accepted);
            return OscarResult::Ok;
        }
        case Key(3, 0x0B): {
            std::uint32_t statusWord = 0;
            if (!ReadUserInfo(&contactUin, &statusWord, snac.data)) {
                return OscarResult::TimedOut;
            }
            ReportPresence(contactUin, statusWord);
            return OscarResult::Ok;
        }
        case Key(3, 0x0C):
            if (!ParseUserOffline(&contactUin, snac.data)) {
                return OscarResult::TimedOut;
            }
            ReportOffline(contactUin);
            return OscarResult::Ok;
        // Added and changed items share one reader and one callback; the owner is told that the
        // list changed, not which item did.
        case Key(0x13, 8):
        case Key(0x13, 9):
            if (!ApplySSIItemChanges(snac.data)) {
                return OscarResult::TimedOut;
            }
            OnContactListChanged();
            return OscarResult::Ok;
        case Key(0x13, 0x0A):
            if (!ApplySSIItemDeletions(snac.data)) {
                return OscarResult::TimedOut;
            }
            OnContactListChanged();
            return OscarResult::Ok;
        case Key(0x13, 0x1C):
            if (!ParseAddedNotice(&contactUin, snac.data)) {
                return OscarResult::TimedOut;
            }
            OnAddedByUser(contactUin);
            return OscarResult::Ok;
        case Key(4, 0x14): {
            std::uint16_t state = 0;
            if (!ParseTypingNotification(&contactUin, &state, snac.data)) {
                return OscarResult::TimedOut;
            }
            OnTypingNotification(contactUin, state);
            return OscarResult::Ok;
        }
        case Key(1, 0x21):
            // The return value is dropped, so an icon report that cannot be used still counts as
            // Ok, unlike the other readers here.
            OnOwnIconInfo(snac.data);
            return OscarResult::Ok;
        default:
            // Kept for a sign-on step that may still be waiting for it.
            if (signedOn == 0 && QueueSnac(snac) != OscarResult::Ok) {
                return OscarResult::ConnectionFailed;
            }
            return OscarResult::Ok;
    }
}

// Skips the first two bytes and then reads records of fixed size. A record that fails to parse is
// passed over and the next one still counts; a remainder shorter than a record is ignored. Only
// data under two bytes gives 0.
int ICQLib::ApplyRateChange(const OscarBytes& data) {
    if (data.size() < 2) {
        return 0;
    }
    for (std::size_t at = 2; Remaining(data, at) >= kRateClassWireSize; at += kRateClassWireSize) {
        ICQRateClass rate;
        if (rate.Read(data, at)) {
            // The notice carries the server's average as of now: measured
            // from a last send at tick 0 it would count as the class's
            // maximum, and a warned client would go on at full speed.
            rate.lastSendTick = Clock().Now();
            rate.TakeServerLevel(rate.lastSendTick);
            rateClasses[rate.classId] = rate;
        }
    }
    return 1;
}

// Splits the status word into flags (upper half) and status (lower half). For 0x00020105 the flags
// are 0x00020000, the invisible bit is found, 0x0105 is cut to 0x0005, and that becomes 0x0004.
void ICQLib::ReportPresence(const std::string& contactUin, std::uint32_t statusWord) {
    auto status = static_cast<std::uint16_t>(statusWord & 0xFFFF);
    std::uint8_t invisible = 0;
    if ((status & kInvisibleBit) != 0) {
        invisible = 1;
        status = static_cast<std::uint16_t>(status & ~kStatusBitsOfInvisible);
    }
    status = CanonicalStatus(status);
    std::uint32_t flags = statusWord & 0xFFFF0000u;
    int index = FindContactIndexByUIN(contactUin);
    if (index >= 0) {
        SSIUINEntry& entry = roster[static_cast<std::size_t>(index)];
        // Compared after the status was made canonical, so a contact moving between 0x0004 and
        // 0x0005 raises no second callback.
        if (entry.statusFlags == flags && entry.status == status && entry.invisible == invisible) {
            return;
        }
        // The entry is complete before the callback runs, so an owner who looks at the roster from
        // there sees the new state. The reference is not used after the callback.
        entry.statusFlags = flags;
        entry.status = status;
        entry.invisible = invisible;
    }
    OnContactStatus(contactUin, flags, status, invisible);
}

void ICQLib::ReportOffline(const std::string& contactUin) {
    int index = FindContactIndexByUIN(contactUin);
    if (index >= 0) {
        SSIUINEntry& entry = roster[static_cast<std::size_t>(index)];
        // A second offline notice for the same contact stops here. All three fields are compared
        // because the presence path can leave any of them set.
        if (entry.statusFlags == 0 && entry.status == kOfflineStatus && entry.invisible == 0) {
            return;
        }
        entry.statusFlags = 0;
        entry.status = kOfflineStatus;
        entry.invisible = 0;
    }
    OnContactStatus(contactUin, 0, kOfflineStatus, 0);
}

void ICQLib::ReportAutoResponse(ICQLibMsg message, std::uint8_t type) {
    int index = FindContactIndexByUIN(message.uin);
    // A sender outside the roster has no kept text to compare with, so each reply is passed on,
    // whatever its type.
    if (index < 0) {
        OnAutoResponse(std::move(message), type);
        return;
    }
    // The type becomes an array index below, so a value outside the range must be dropped first.
    // FirstAutoRequest itself maps to index 0.
    if (type < IcqMessageType::FirstAutoRequest || type > IcqMessageType::LastAutoRequest) {
        return;
    }
    std::string& kept = roster[static_cast<std::size_t>(index)]
                            .awayMessages[type - IcqMessageType::FirstAutoRequest];
    // The text is kept per type, so the same words under another type are still reported. An empty
    // reply is not reported while the kept text is empty.
    if (kept == message.text) {
        return;
    }
    // Copied before the message is moved into the callback; the other way round, the kept text
    // could be taken from an emptied string.
    kept = message.text;
    OnAutoResponse(std::move(message), type);
}
