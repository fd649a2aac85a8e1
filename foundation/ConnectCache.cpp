/*
 * Orders text by raw UTF-16 code units, and hands out one cache that C++ constructs once even when
 * threads race for it.
 */
#include "foundation/ConnectCache.h"

#include <algorithm>

bool CodeUnitLess::operator()(const ZENTO_CString& a, const ZENTO_CString& b) const {
    const char16_t* left = a.GetText();
    const char16_t* right = b.GetText();
    return std::lexicographical_compare(left, left + a.GetLength(), right, right + b.GetLength());
}

ConnectCache& ConnectCache::Instance() {
    static ConnectCache* cache = new ConnectCache();
    return *cache;
}
