#pragma once
// The sign-on parameter text: an XML document whose root may name another
// client identification text (connect_client_string) and hash salt
// (connect_salt_string), and whose children, each a param_id, value_type
// and value, are the login request's fields behind the hash.
#include <string>

#include "foundation/ZENTO_CString.h"
#include "icq/oscar/TLVField.h"

struct SignOnParameters {
    // Both in the system ANSI code page, as they go out.
    std::string clientText = "ICQ Client";
    std::string salt = "AOL Instant Messenger (SM)";
    // The text parsed: its fields stand in for the built-in ones, even none.
    bool present = false;
    ZENTO_CVector<TLVField> fields;
};

// An empty text, or one that does not parse, gives the built-in values.
SignOnParameters ReadSignOnParameters(const ZENTO_CString& text);
