#pragma once
// The texts a session holds for the screens wait there while the store's
// writer is far behind: the screens take no more of them until it has
// caught up, so that what the writer has still to make durable stays
// bounded, and the session's own bound holds its server back meanwhile, as
// when the screens are busy. A one-tick timer of this object alone looks
// again; a session held back hears its message event once the writer has
// caught up.
#include <cstddef>
#include <cstdint>
#include <set>

#include "foundation/IObjectSignalHandler.h"

class IIm;
class IObjectWaiter;

class CStoreBacklog final : public IObjectSignalHandler {
public:
    // Characters of texts handed to the writer and not yet stored: about a
    // megabyte, a few turns' worth of the longest texts.
    static constexpr size_t kMostBehind = 512 * 1024;

    ~CStoreBacklog() override;
    CStoreBacklog() = default;
    CStoreBacklog(const CStoreBacklog&) = delete;
    CStoreBacklog& operator=(const CStoreBacklog&) = delete;

    void Attach(IObjectWaiter* waiter) { m_waiter = waiter; }
    // Leaves the waiter; no session is woken afterwards.
    void Detach();
    // True while the writer is far behind: the session is woken later.
    bool HoldsBack(IIm* session);

private:
    static int OnTick(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t);
    static bool FarBehind();
    void WakeHeld();

    IObjectWaiter* m_waiter = nullptr;
    std::set<IIm*> m_held;
    bool m_ticking = false;
};
