#pragma once
// Offline letters (0x101D): a chat message the server kept while the user
// was away, as a mail letter. The letter is parsed and rewritten as the body
// of an ordinary incoming message (0x1009), so that it takes the road of
// every received message; the moment written in the letter goes with it.
#include <cstdint>

#include "foundation/ZENTO_CIMMessage.h"
#include "foundation/ZENTO_CReaderWriter.h"
#include "ovtp/ZENTO_CPop3Letter.h"
#include "platform/Time.h"

// The 8-byte id in front of the letter, sent back in the acknowledgement.
constexpr uint32_t kOfflineLetterIdSize = 8;

// A letter rewritten as an incoming-message body.
struct OfflineLetterMessage {
    ZENTO_CReaderWriter body;  // the 0x1009 body
    // The moment the letter's date names, in UTC; all zero when its date is
    // not a real one (the time of arrival stands then).
    platform::SYSTEMTIME time{};
};

// The whole rewrite of one 0x101D body (letter id, then the letter as an
// LPS in code page 1251); false when the letter is refused.
bool RewriteOfflineLetter(const unsigned char* body, uint32_t length, OfflineLetterMessage& out);
// The 0x1009 body of a parsed letter; false when it is refused.
bool BuildLetterMessageBody(const ZENTO_CPop3Letter& letter, ZENTO_CReaderWriter& body);
// Appends the multichat block of a conference letter as one LPS; false
// refuses the letter.
bool AppendMultichatBlock(ZENTO_CReaderWriter& body, const ZENTO_CPop3Letter& letter);
// Rewrites the raw-packet record of a 0x101D packet into a received 0x1009
// packet carrying the letter's time and reads it; the result of the message
// reader, or false when the letter was refused (the record then unchanged).
bool ReadOfflineMessage(ZENTO_CIMMessage& packet);
