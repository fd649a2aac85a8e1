#pragma once
// The RTF text that goes with wake-ups: a fixed header, colour table and
// paragraph prefix, then the text with line breaks as paragraphs and every
// unit from 0x80 up as a \u escape.
#include "foundation/ZENTO_CString.h"

// Paragraph prefix of outgoing messages.
inline constexpr const char16_t* kRtfMessagePrefix =
    u"\\viewkind4\\uc1\\pard\\f0\\fs18\\cb3\\cf1\\b0\\protect";

ZENTO_CString BuildRtfMessage(ZENTO_CString text, ZENTO_CString prefix);
// Every CR LF becomes "\par "; returns how many were replaced.
int RtfReplaceLineBreaks(ZENTO_CString& text);
