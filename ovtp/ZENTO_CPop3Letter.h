#pragma once
// One mail letter as the OVTP server stores an offline message: a fixed set
// of headers, the date, the OVTP flag headers and the body split into parts.
// The grammar is narrow and exact (case-sensitive names, fixed date columns,
// three content types); anything else makes Parse fail and the letter is
// dropped. Line breaks are single LF: the caller turns CR LF into LF first.
// Every byte of a letter comes from outside, so every index is checked.
#include <cstdint>

#include "foundation/ZENTO_CString.h"
#include "foundation/ZENTO_CVector.h"
#include "platform/Time.h"

class ZENTO_CPop3Letter {
public:
    class CMultipartBlock {
    public:
        CMultipartBlock() = default;
        CMultipartBlock(const CMultipartBlock&) = default;
        CMultipartBlock& operator=(const CMultipartBlock&) = default;
        virtual ~CMultipartBlock() = default;

        ZENTO_CString contentType;  // whole header value; empty for a one-part letter
        ZENTO_CString mimeType;
        ZENTO_CString charset;
        ZENTO_CString boundary;  // kept; nested multiparts are not split
        ZENTO_CString transferEncoding;
        ZENTO_CString body;
    };

    // Multichat letters carry this bit in their flags.
    static constexpr uint32_t kMultichatFlag = 0x00400000;
    static constexpr int kMaxParts = 1000;
    static constexpr int kMaxParameters = 999;

    ZENTO_CPop3Letter() = default;
    ZENTO_CPop3Letter(const ZENTO_CPop3Letter&) = delete;
    ZENTO_CPop3Letter& operator=(const ZENTO_CPop3Letter&) = delete;
    virtual ~ZENTO_CPop3Letter();

    // True when the letter was accepted; fields read before a refusal keep
    // their values.
    bool Parse(const ZENTO_CString& text);
    // The next part of a multipart body at or after position (the text is
    // the whole letter); null when there is none. On success position moves
    // to the part's end, where the next part's delimiter starts.
    CMultipartBlock* ParseNextPart(const ZENTO_CString& text, int& position);
    // Type before the first ";", then the "charset" and "boundary"
    // parameters; false for an empty type.
    static bool ParseContentType(const ZENTO_CString& value, ZENTO_CString& type,
                                 ZENTO_CString& charset, ZENTO_CString& boundary);
    // The first part whose whole Content-Type value equals contentType.
    const CMultipartBlock* FindPart(const ZENTO_CString& contentType) const;
    void ClearParts();

    ZENTO_CString from;
    ZENTO_CString sender;
    ZENTO_CString date;
    ZENTO_CString mimeVersion;
    ZENTO_CString contentType;
    ZENTO_CString mimeType;
    ZENTO_CString charset;
    ZENTO_CString boundary;
    ZENTO_CString transferEncoding;
    ZENTO_CString ovtpVersion;
    ZENTO_CString ovtpFlagsText;
    ZENTO_CString subject;  // as received: an encoded word stays encoded
    uint32_t flags = 0;
    uint32_t multichatType = 0;
    // The date as written (its zone applied), in the device's local time.
    platform::SYSTEMTIME time{};
    // The zone written after the date, in minutes east of UTC; 0 when the
    // date names none or one that cannot be read.
    int zoneMinutes = 0;
    // The moment the date names, in UTC; all zero when it is not a real date.
    platform::SYSTEMTIME utcTime{};
    ZENTO_CVector<CMultipartBlock*> parts;

private:
    bool ParseDate();
    bool ParseBody(const ZENTO_CString& text);
};
