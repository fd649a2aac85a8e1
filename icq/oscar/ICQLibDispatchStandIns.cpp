// Stand-ins for the icon entries, which another change brings: until then a
// contact keeps the icons it had and the own-icon notice is read by nobody.
#include "icq/oscar/ICQLib.h"

int ICQLib::OnOwnIconInfo(ZENTO_CVector<unsigned char>) {
    return 0;
}

void ICQLib::UpdateContactIcons(std::size_t, ZENTO_CVector<ICQContactIcon>, const std::string&) {}
