// The account's own buddy icon: the icon item of the server-side list, the
// server's reports of which icon it holds, and the upload of the image.
#include <algorithm>
#include <string>

#include "icq/oscar/ComputeMD5.h"
#include "icq/oscar/ICQIconsService.h"
#include "icq/oscar/ICQLib.h"

namespace {

// Sets, replaces and removes the account's icon and takes in what the server reports about it.
// SetOwnIcon adds an item with the image's MD5 to the server-side list on the main connection, and
// ConfirmOwnIcon then waits for the report that tells whether the image itself is wanted. If so,
// UploadOwnIcon sends it over the icon connection, and a second report has to confirm it. Reports
// that arrive unasked enter through OnOwnIconInfo instead. Both paths meet in ownIcons, from which
// RemoveOwnIcon also learns which items to delete.
constexpr std::size_t kMaxOwnIconBytes = 6144;
constexpr std::uint16_t kListFamily = 0x13;
constexpr std::uint16_t kListAdd = 0x08;
constexpr std::uint16_t kListDelete = 0x0A;
constexpr std::uint16_t kListAck = 0x0E;
constexpr std::uint16_t kIconItemType = 20;
constexpr std::uint16_t kTlvIconInfo = 0xD5;
constexpr std::uint16_t kTlvNickname = 0x131;
constexpr std::uint16_t kIconFamily = 0x10;
constexpr std::uint16_t kIconUpload = 0x02;
constexpr std::uint16_t kIconUploadReply = 0x03;
constexpr std::uint16_t kOwnIconReport = 0x21;
// Sent as the flags of the new item; in a report it stands for an icon whose image the server does
// not ask for.
constexpr std::uint8_t kOwnIconFlags = 0x01;
// The server keeps the icon but wants the image (first upload, or changed).
constexpr std::uint8_t kFlagsUploadWanted = 0x41;
// Handled like 0x41: either value leads to an upload.
constexpr std::uint8_t kFlagsUploadAgain = 0x81;
// Two bytes of type, one of flags, one of hash length and 16 of MD5.
constexpr std::size_t kIconReportItem = 20;
// A report of this size or less cannot hold a whole icon item of 20 bytes.
constexpr std::size_t kShortReport = 19;
constexpr int kReportWaits = 5;
// Bytes 5 to 20 of the upload reply carry the hash of the stored image.
constexpr std::size_t kUploadHashAt = 5;

bool IsIconType(unsigned type) {
    // Decides which icon types are taken from server reports; SetOwnIcon itself creates type 1
    // only.
    return type == 1 || type == 8 || type == 12;
}

// Used for adding as well as deleting, so that the deletion describes the item just as it was
// added. The name is the icon type in decimal, such as "1".
SSIContactListItem OwnIconItem(const ICQContactIcon& icon) {
    SSIContactListItem item;
    item.name = std::to_string(icon.iconType);
    item.groupId = 0;
    item.itemId = icon.itemId;
    item.itemType = kIconItemType;
    OscarBytes info;
    // Flags, hash length and hash: 18 bytes for an MD5.
    info.reserve(2 + icon.hash.size());
    info.push_back(icon.flags);
    info.push_back(static_cast<unsigned char>(icon.hash.size()));
    info.insert(info.end(), icon.hash.begin(), icon.hash.end());
    item.tlvs.push_back(TLVField(&info, kTlvIconInfo));
    item.tlvs.push_back(TLVField(nullptr, 0, kTlvNickname));
    return item;
}

// UploadWanted is no failure: it sends ConfirmOwnIcon on to the upload, while Failed makes it give
// up.
enum class Report { Failed, Stored, UploadWanted };

// Items of a SNAC 1/0x21 as the setting of the own icon reads them. While
// confirming, an icon item must name exactly the icon just uploaded.
Report ReadIconReport(const OscarBytes& data, const OscarBytes& md5, bool confirming) {
    bool upload = false;
    std::size_t at = 0;
    while (at < data.size()) {
        std::size_t left = data.size() - at;
        if (left < 2) {
            return Report::Failed;
        }
        std::uint16_t type = oscar::GetU16BE(data.data() + at);
        if (type == 2) {
            // The test for four bytes comes first, because left - 4 is unsigned and would wrap to
            // a huge number. An item of type 2 with length 4 moves the position on by 8.
            if (left < 4 || left - 4 < oscar::GetU16BE(data.data() + at + 2)) {
                return Report::Failed;
            }
            at += 4 + oscar::GetU16BE(data.data() + at + 2);
            continue;
        }
        // The length is tested before the byte at offset 3 is read, and a full item of 20 bytes
        // also covers the hash comparison below.
        if (type != 1 || left < kIconReportItem || data[at + 3] != kMd5DigestSize) {
            return Report::Failed;
        }
        std::uint8_t flags = data[at + 2];
        bool sameHash = std::equal(md5.begin(), md5.end(), data.begin() + at + 4);
        // After the upload, a flag that asks for the image again counts as failure, so there is no
        // second attempt.
        if (confirming && (flags != kOwnIconFlags || !sameHash)) {
            return Report::Failed;
        }
        if (flags != kOwnIconFlags && flags != kFlagsUploadWanted && flags != kFlagsUploadAgain) {
            return Report::Failed;
        }
        // One item is enough to ask for the upload, and later items cannot take it back. Flags of
        // 0x01 with another hash also count, since the server then holds a different image.
        upload = upload || flags != kOwnIconFlags || !sameHash;
        at += kIconReportItem;
    }
    return upload ? Report::UploadWanted : Report::Stored;
}

}  // namespace

// An empty image means removal. The size limit also guarantees that the length fits the 16-bit
// field of the upload. Returns 1 only once the server has confirmed the icon.
int ICQLib::SetOwnIcon(OscarBytes* image) {
    if (image->size() > kMaxOwnIconBytes) {
        return 0;
    }
    if (image->empty()) {
        return RemoveOwnIcon();
    }
    OscarBytes md5(kMd5DigestSize, 0);
    ComputeMD5(image->data(), image->size(), md5.data());
    // The old icon goes first, which also empties ownIcons; if it cannot be removed, the new one
    // is not sent.
    if (!ownIcons.empty() && !RemoveOwnIcon()) {
        return 0;
    }
    ICQContactIcon icon;
    icon.hasHash = 1;
    icon.iconType = 1;
    icon.flags = kOwnIconFlags;
    // Asked for after the removal, when the ids of the old items are no longer in ownIcons. An id
    // of 0 means that there is none to use and ends the attempt below.
    icon.itemId = GetFreeOwnIconItemId();
    icon.hash = md5;
    icon.wanted = 1;
    if (icon.itemId == 0) {
        return 0;
    }
    OscarBytes item;
    SSIContactListItem record = OwnIconItem(icon);
    if (!record.Write(item, 0)) {
        return 0;
    }
    std::uint32_t requestId = 0;
    if (SendSnac(kListFamily, kListAdd, &requestId, &item) != OscarResult::Ok) {
        return 0;
    }
    SNACData ack;
    ack.family = kListFamily;
    ack.subtype = kListAck;
    ack.requestId = requestId;
    // The acknowledgement starts with a 16-bit result, and only 0 is success. The size is tested
    // before those two bytes are read.
    if (WaitSnac(&ack, kReplyTimeoutMs) != OscarResult::Ok || ack.data.size() < 2 ||
        oscar::GetU16BE(ack.data.data()) != 0) {
        return 0;
    }
    icon.image = *image;
    // Entered before the confirmation, since RemoveOwnIcon walks this list: an icon missing from
    // it could not be taken off the server if the upload fails.
    ownIcons.push_back(std::move(icon));
    if (ConfirmOwnIcon(*image, md5)) {
        return 1;
    }
    // The server holds an item whose image never arrived: take it away again.
    if (!ownIcons.empty()) {
        RemoveOwnIcon();
    }
    return 0;
}

int ICQLib::ConfirmOwnIcon(const OscarBytes& image, const OscarBytes& md5) {
    SNACData report;
    for (int wait = 0; wait < kReportWaits; ++wait) {
        // Starts from an empty SNAC in each round, so nothing of a skipped short report is left.
        // No request id is filled in, because the report is not a reply to a request.
        report = SNACData();
        report.family = 0x0001;
        report.subtype = kOwnIconReport;
        if (WaitSnac(&report, kReplyTimeoutMs) != OscarResult::Ok) {
            return 0;
        }
        if (report.data.size() > kShortReport) {
            break;
        }
    }
    Report first = ReadIconReport(report.data, md5, false);
    // Stored at this point means that the server already has an image with this MD5, and the
    // upload is spared.
    if (first != Report::UploadWanted) {
        return first == Report::Stored ? 1 : 0;
    }
    if (!UploadOwnIcon(image, md5)) {
        return 0;
    }
    SNACData confirmation;
    confirmation.family = 0x0001;
    confirmation.subtype = kOwnIconReport;
    if (WaitSnac(&confirmation, kReplyTimeoutMs) != OscarResult::Ok) {
        return 0;
    }
    return ReadIconReport(confirmation.data, md5, true) == Report::Stored ? 1 : 0;
}

// Returns 1 only if the MD5 in the server's reply equals the one computed here, so an image that
// arrived damaged does not pass.
int ICQLib::UploadOwnIcon(const OscarBytes& image, const OscarBytes& md5) {
    if (!iconService) {
        return 0;
    }
    ICQIconsService& icons = *iconService;
    // Four bytes come before the image: the number 1 and the image size, both big-endian. An image
    // of 300 bytes gives 00 01 01 2C and a body of 304 bytes.
    OscarBytes body(4, 0);
    body.reserve(4 + image.size());
    oscar::PutU16BE(body.data(), 1);
    oscar::PutU16BE(body.data() + 2, static_cast<std::uint16_t>(image.size()));
    body.insert(body.end(), image.begin(), image.end());
    std::int32_t keptFlag = icons.GetIconFlag();
    icons.SetIconFlag(GetIconFlag());
    std::uint32_t requestId = 0;
    if (icons.SendSnac(kIconFamily, kIconUpload, &requestId, &body) != OscarResult::Ok) {
        return 0;
    }
    SNACData reply;
    reply.family = kIconFamily;
    reply.subtype = kIconUploadReply;
    reply.requestId = requestId;
    // The reply comes over the icon connection, so the wait is on that service and not on this
    // object.
    if (icons.WaitSnac(&reply, kReplyTimeoutMs) != OscarResult::Ok) {
        return 0;
    }
    icons.SetIconFlag(keptFlag);
    const OscarBytes& data = reply.data;
    // At least 21 bytes are needed, and byte 4, just before the hash, must give its length as 16.
    if (data.size() < kUploadHashAt + kMd5DigestSize || data[kUploadHashAt - 1] != kMd5DigestSize) {
        return 0;
    }
    return std::equal(md5.begin(), md5.end(), data.begin() + kUploadHashAt) ? 1 : 0;
}

// The deletions are sent between the start and end marks of a list edit, and no acknowledgement is
// awaited for them. With no icons known, only the two marks go out.
int ICQLib::RemoveOwnIcon() {
    if (!SendSSIEditStart()) {
        return 0;
    }
    for (const ICQContactIcon& icon : ownIcons) {
        OscarBytes item;
        SSIContactListItem record = OwnIconItem(icon);
        if (!record.Write(item, 0) ||
            SendSnac(kListFamily, kListDelete, nullptr, &item) != OscarResult::Ok) {
            return 0;
        }
    }
    if (!SendSSIEditEnd()) {
        return 0;
    }
    // Cleared only after everything was sent; after a failure the list still names the icons, so
    // the removal can be tried again.
    ownIcons.clear();
    return 1;
}

void ICQLib::RecordOwnIcon(std::uint16_t iconType, std::uint8_t flags, const unsigned char* hash) {
    // Reads 16 bytes from the pointer without a length of its own; both callers check the hash
    // length before they call.
    OscarBytes reported(hash, hash + kMd5DigestSize);
    // By index: the owner's callback may look at the list.
    for (std::size_t i = 0; i < ownIcons.size(); ++i) {
        ICQContactIcon& known = ownIcons[i];
        if (known.iconType == iconType && known.hash == reported && !known.wanted) {
            known.wanted = 1;
            OnOwnIconChanged();
        }
    }
    ICQContactIcon icon;
    // FetchIcon refuses an icon without this mark, and wanted below is what makes FetchOwnIcons
    // ask for the image.
    icon.hasHash = 1;
    icon.iconType = iconType;
    icon.flags = flags;
    icon.hash = std::move(reported);
    icon.wanted = 1;
    ownIcons.push_back(std::move(icon));
}

int ICQLib::ReadOwnIconInfo(OscarBytes* data) {
    const OscarBytes& bytes = *data;
    std::size_t at = 0;
    // The subtraction cannot wrap: the position moves only past items that were found to fit, so
    // it never exceeds the size.
    while (bytes.size() - at >= 4) {
        unsigned type = bytes[at + 1];
        std::uint8_t flags = bytes[at + 2];
        std::size_t n = bytes[at + 3];
        std::size_t body = at + 4;
        // An item that is cut short ends the walk, but the icons recorded before it stay, and the
        // result is still 1.
        if (bytes.size() - body < n) {
            break;
        }
        if (type == 2 && (bytes.size() - body < 2 || bytes.size() - body - 2 < bytes[body + 1])) {
            break;
        }
        if (IsIconType(type) && n == kMd5DigestSize) {
            RecordOwnIcon(static_cast<std::uint16_t>(type), flags, bytes.data() + body);
            OnOwnIconChanged();
        }
        // Items of other types or with another hash length are stepped over by their own length.
        at = body + n;
    }
    return 1;
}

int ICQLib::OnOwnIconInfo(OscarBytes data) {
    // The test for four bytes protects both the subtraction and the read of the length byte. Data
    // 00 01 01 10 with 16 more bytes passes as type 1, flags 1 and a full MD5.
    if (data.size() < 4 || data.size() - 4 < data[3]) {
        return 0;
    }
    std::uint16_t type = oscar::GetU16BE(data.data());
    // Only the first item of the report is looked at. One of another type is left alone and still
    // gives 1.
    if (IsIconType(type) && data[3] == kMd5DigestSize) {
        RecordOwnIcon(type, data[2], data.data() + 4);
    }
    return 1;
}
