#pragma once
// A contact's comma-separated phone text as the numbers the server keeps:
// each with one '+' in front and a blank after its country code, the first
// one marked as the number SMS go to. Item i is piece i of the text; a piece
// that holds no number gives an empty item, and trailing empty ones are left
// out.
#include <vector>

#include "foundation/ZENTO_CString.h"

std::vector<ZENTO_CString> MakeSmsPhoneList(const ZENTO_CString& phones);
