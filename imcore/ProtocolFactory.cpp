/*
 * Owns one factory per protocol index in a table built on first use. Filling a slot destroys the
 * factory it held, which ends the life of pointers GetProtocolFactory gave out for it.
 */
#include "imcore/ProtocolFactory.h"

#include <array>

namespace {

std::array<std::unique_ptr<IProtocolFactory>, kProtocolCount>& Table() {
    static std::array<std::unique_ptr<IProtocolFactory>, kProtocolCount> table;
    return table;
}

bool InTable(int protocol) {
    return protocol >= 0 && protocol < kProtocolCount;
}

}  // namespace

void SetProtocolFactory(int protocol, std::unique_ptr<IProtocolFactory> factory) {
    if (InTable(protocol)) {
        Table()[static_cast<size_t>(protocol)] = std::move(factory);
    }
}

IProtocolFactory* GetProtocolFactory(int protocol) {
    return InTable(protocol) ? Table()[static_cast<size_t>(protocol)].get() : nullptr;
}
