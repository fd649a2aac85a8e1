#pragma once
// New-mail notices (0x1048): the account's mailbox has a new letter. The
// notice is read into a NewMailRecord with a sender fit to show, queued for
// the mail tab, and the session's mail-notice event is set.
#include <memory>

#include "foundation/ZENTO_CReaderWriter.h"
#include "foundation/ZENTO_CString.h"
#include "imcore/NewMailRecord.h"

// The subject shown for a letter that has none.
inline constexpr const char16_t* kNoSubjectText = u"[Без темы]";

// From, subject and letter id of a notice body (after its leading value);
// false when the from text is empty or unreadable, or no byte of the id is there.
bool ReadMailNotice(ZENTO_CInputStream& body, NewMailRecord& record);
// Where the e-mail address in a From text begins, or -1.
int FindAddressStart(const ZENTO_CString& text);
// "\"name\" <address>" from a From text; the text unchanged when it has no
// address, empty when what follows the name is no address after all.
ZENTO_CString FormatMailSender(const ZENTO_CString& from);
// The whole notice body: null when it yields no notice.
std::unique_ptr<NewMailRecord> ReadNewMailBody(ZENTO_CInputStream& body);
