/*
 * Turns the body of a new-mail notice into a record and hands it to the mail queue. OnNewMail has
 * ReadNewMailBody take the leading value, then ReadMailNotice the from text, the subject and the
 * letter id, all off one stream, so the reads must keep this order. FormatMailSender then recasts
 * the raw from text for display. A null record ends the work with nothing queued.
 */
#include "ovtp/OvtpMailNotice.h"

#include "foundation/ZENTO_CLPS.h"
#include "ovtp/COvtpMessage.h"
#include "ovtp/CVelotakConnectionThread.h"
#include "ovtp/LpsRecordTable.h"
#include "platform/CodePage.h"

namespace {

constexpr const char16_t* kAddressStops = u" ()<>@,;:\\/[]";

bool IsAddressStop(char16_t c) {
    for (const char16_t* p = kAddressStops; *p; ++p) {
        if (*p == c)
            return true;
    }
    return false;
}

}  // namespace

bool ReadMailNotice(ZENTO_CInputStream& body, NewMailRecord& record) {
    ZENTO_CLPS from;
    from.Read(body);
    if (from.ReadFailed())
        return false;
    const ZENTO_CString fromText = from.GetString(platform::CP_1251);
    if (fromText.IsEmpty())
        return false;

    ZENTO_CLPS subject;
    subject.Read(body);
    // An unreadable subject does not refuse the notice; it counts as empty.
    const ZENTO_CString subjectText =
        subject.ReadFailed() ? ZENTO_CString() : subject.GetString(platform::CP_1251);

    // The read below may bring only part of the id; the bytes it leaves stay zero.
    record.letterId.fill(0);
    const int got = body.Read(record.letterId.data(), static_cast<int>(record.letterId.size()));
    if (got < 1)
        return false;

    record.sender = fromText.ToStdString();
    record.noSubject = false;
    // A subject of nothing but spaces and quotes counts as none; any other is stored untrimmed.
    if (subjectText.Trim(ZENTO_CString(u" \""), 0).IsEmpty()) {
        record.subject = kNoSubjectText;
        record.noSubject = true;
    } else {
        record.subject = subjectText.ToStdString();
    }
    return true;
}

int FindAddressStart(const ZENTO_CString& text) {
    const int at = text.ReverseFind(u'@');
    if (at <= 0)
        return -1;
    for (int i = at - 1; i >= 0; --i) {
        if (IsAddressStop(text.GetAt(i)))
            return i + 1;
    }
    return 0;
}

ZENTO_CString FormatMailSender(const ZENTO_CString& from) {
    const int start = FindAddressStart(from);
    if (start < 0)
        return from;
    const ZENTO_CString address = from.Mid(start).Trim(ZENTO_CString(kAddressStops), 0);
    // '@' is itself a stop, so for "x <@y.ru" the trim leaves "y.ru", which is no address.
    if (address.Find(u'@') < 0)
        return ZENTO_CString();
    const ZENTO_CString name = SanitizeNicknameText(from.Left(start));
    ZENTO_CString sender(u"\"");
    sender += name;
    sender += u"\" <";
    sender += address;
    sender += u">";
    return sender;
}

std::unique_ptr<NewMailRecord> ReadNewMailBody(ZENTO_CInputStream& body) {
    auto record = std::make_unique<NewMailRecord>();
    int ok = 0;
    record->leadingValue = body.ReadUInt32(&ok);
    if (!ok || !ReadMailNotice(body, *record))
        return nullptr;
    // ReadMailNotice left the from text in sender.
    record->sender = FormatMailSender(ZENTO_CString(record->sender)).ToStdString();
    record->reserved = 0;
    return record;
}

void CVelotakConnectionThread::OnNewMail(COvtpMessage& packet) {
    std::unique_ptr<NewMailRecord> notice = ReadNewMailBody(packet.body);
    if (notice)
        QueueMailNotice(std::move(notice));
}
