/*
 * Compares texts over their stated lengths rather than up to a terminator, and makes empty texts
 * whose buffer is already large enough to fill.
 */
#include "icq/session/WideTextHelpers.h"

#include <algorithm>

bool WideStringLess(const ZENTO_CString& first, const ZENTO_CString& second) {
    const char16_t* a = first.GetText();
    const char16_t* b = second.GetText();
    return std::lexicographical_compare(a, a + first.GetLength(), b, b + second.GetLength());
}

ZENTO_CString MakeEmptyWithCapacity(ZENTO_CString model) {
    ZENTO_CString empty;
    empty.GetBuffer(model.GetLength());  // the room stays; the text stays empty
    return empty;
}
