/*
 * Compares two icon lists without regard to order, so A, B equals B, A; sizes are compared first,
 * then each new entry is searched for.
 */
#include "icq/oscar/ICQContactIcon.h"

#include <algorithm>

int IconListsEqual(const ZENTO_CVector<ICQContactIcon>& newList,
                   const ZENTO_CVector<ICQContactIcon>& current) {
    if (newList.size() != current.size()) {
        return 0;
    }
    for (const ICQContactIcon& icon : newList) {
        if (std::find(current.begin(), current.end(), icon) == current.end()) {
            return 0;
        }
    }
    return 1;
}
