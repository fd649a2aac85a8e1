#pragma once
// The toolkit's vibration interface over the process-wide driver, so that
// buttons pulse the motor. The main window installs it while it lives.
#include "ui/IVibrator.h"

class CVibratorAdapter : public IVibrator {
public:
    void Vibrate(int kind) override;
};
