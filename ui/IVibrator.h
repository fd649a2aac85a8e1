#pragma once
// The toolkit's view of the vibration motor. A button released over itself
// gives a short pulse; the application installs its driver behind this
// interface at start-up, and without one nothing vibrates. GUI thread only.

// The short pulse of a button click.
constexpr int kVibrateClick = 0;

class IVibrator {
public:
    virtual ~IVibrator() = default;
    // Returns at once; the driver plays the pulse of this kind on its own.
    virtual void Vibrate(int kind) = 0;
};

// The installed driver (not owned), or null to vibrate nowhere.
void SetVibrator(IVibrator* vibrator);
IVibrator* GetVibrator();
// Gives one pulse through the installed driver, if any.
void VibrateWith(int kind);
