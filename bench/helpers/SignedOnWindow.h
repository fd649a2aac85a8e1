#pragma once
// The real main window (chat screens installed) signed on to the bench
// network's OVTP server, driven in this process as the program's loop
// drives it: turns, signalled handles, the 100 ms tick.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "bench/helpers/BenchHome.h"
#include "bench/helpers/BigNetwork.h"

class CMainWin;

namespace benchsupport {

class SignedOnWindow {
public:
    explicit SignedOnWindow(benchnet::Sizes sizes);
    ~SignedOnWindow();
    SignedOnWindow(const SignedOnWindow&) = delete;
    SignedOnWindow& operator=(const SignedOnWindow&) = delete;

    // Turns the loop until the OVTP account signed on and its list was drawn;
    // false when it did not within 30 s.
    bool SignOn();
    // One turn: pending actions and repaints, then a signalled handle or the
    // tick when it is due, waiting at most wait.
    void Turn(benchnet::Millis wait);
    // Lets what was set going (sounds, timers, slides) run out.
    void TurnFor(benchnet::Millis span);
    // Seconds of one repaint of the whole window.
    double FullRepaint();
    // The back buffer's bytes.
    std::vector<uint8_t> Picture() const;
    // Called at each present of the back buffer, before it is shown (null:
    // nothing).
    void OnPresent(std::function<void()> call);

    CMainWin& Window();
    benchnet::BigNetwork& Network() { return m_network; }

private:
    void WaitAndDispatch(benchnet::Millis wait);

    benchnet::BigNetwork m_network;
    BenchHome m_home;
    bool m_started = false;
    bool m_created = false;
    class PresentingMainWin;
    std::unique_ptr<PresentingMainWin> m_win;
    std::chrono::steady_clock::time_point m_nextTick = std::chrono::steady_clock::now();
};

}  // namespace benchsupport
