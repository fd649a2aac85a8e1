/*
 * Hands each connection to the owning server, tagged with its kind.
 */
#include "tests/peers/OscarListener.h"

#include "tests/peers/FakeOscarServer.h"

namespace peers::oscar {

void OscarListener::Serve(int fd) {
    m_owner.Serve(*this, m_kind, fd);
}

}  // namespace peers::oscar
