#pragma once
// A session whose connection thread stops at its first write of one list
// SNAC (family 0x0013), before that write's pace and the write itself,
// until the test lets it go: a stop or a lost link can then be put between
// two paced steps.
#include <atomic>
#include <cstdint>

#include "icq/session/CICQConnectionThread.h"
#include "tests/support/WaitUntil.h"

namespace icqsessiontest {

template <std::uint16_t kHeldSubtype>
class HoldingAt : public CICQConnectionThread {
public:
    using CICQConnectionThread::CICQConnectionThread;
    // The thread calls into this part while it runs.
    ~HoldingAt() override {
        Release();
        StopAndWaitForThread();
    }

    int SendSnac(std::uint16_t family, std::uint16_t subtype, std::uint32_t* requestIdOut,
                 const OscarBytes* data, std::uint32_t requestId) override {
        if (family == kListFamily && subtype == kHeldSubtype && !m_held.exchange(true)) {
            m_holding.store(true);
            testsupport::WaitUntil([&] { return m_release.load(); }, std::chrono::seconds(60));
        }
        return CICQConnectionThread::SendSnac(family, subtype, requestIdOut, data, requestId);
    }
    bool Holding() const { return m_holding.load(); }
    void Release() { m_release.store(true); }

private:
    static constexpr std::uint16_t kListFamily = 0x0013;
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_holding{false};
    std::atomic<bool> m_release{false};
};

}  // namespace icqsessiontest
