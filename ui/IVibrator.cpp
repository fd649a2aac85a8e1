/*
 * Keeps one plain, unlocked pointer to the driver and forwards pulses while it is set.
 */
#include "ui/IVibrator.h"

namespace {

IVibrator* g_vibrator = nullptr;

}  // namespace

void SetVibrator(IVibrator* vibrator) {
    g_vibrator = vibrator;
}

IVibrator* GetVibrator() {
    return g_vibrator;
}

void VibrateWith(int kind) {
    if (g_vibrator != nullptr) {
        g_vibrator->Vibrate(kind);
    }
}
