#pragma once
// Making a session of the right protocol for an account. The table of
// factories is indexed by an account's protocol field; the IM core knows no
// protocol, so the layers that do fill their own slot at start-up (the OVTP
// client through RegisterOvtpProtocolFactory, the ICQ client later). A slot
// left empty means accounts of that protocol get no session.
#include <memory>
#include <new>

#include "foundation/IObjectWaiter.h"
#include "imcore/IIm.h"

inline constexpr int kProtocolOvtp = 0;
inline constexpr int kProtocolIcq = 1;
inline constexpr int kProtocolCount = 2;

class IProtocolFactory {
public:
    virtual ~IProtocolFactory() = default;
    // A new session on the heap whose eight events are made through waiter
    // when one is given; null when the session cannot be made.
    virtual IIm* Create(IObjectWaiter* waiter) = 0;
};

// Session is a CImProtocol with a default constructor.
template <class Session>
class ProtocolFactory final : public IProtocolFactory {
public:
    IIm* Create(IObjectWaiter* waiter) override {
        Session* session = new (std::nothrow) Session();
        if (session == nullptr) {
            return nullptr;
        }
        if (waiter != nullptr) {
            session->InstallEvents(waiter);
        }
        return session;
    }
};

// Replaces the factory of a protocol; an index outside the table is ignored.
// Used on the GUI thread at start-up (and by tests).
void SetProtocolFactory(int protocol, std::unique_ptr<IProtocolFactory> factory);
// Null for an index outside the table or a protocol not registered.
IProtocolFactory* GetProtocolFactory(int protocol);
