#pragma once
// Two small helpers on wide texts: the order in which lists of them sort,
// and an empty text made ready for a given length.
#include "foundation/ZENTO_CString.h"

// true when first sorts before second, unit by unit as unsigned 16-bit
// values; a text that is a prefix of the other sorts first.
bool WideStringLess(const ZENTO_CString& first, const ZENTO_CString& second);

// An empty text with room for as many characters as model holds.
ZENTO_CString MakeEmptyWithCapacity(ZENTO_CString model);
