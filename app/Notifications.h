#pragma once
// How the user is told of an event: which vibration pulse and which sound,
// from the notification settings. The chat screen, the chat actions and the
// buttons ask here and carry the answer out with Notify.
#include <optional>
#include <string>
#include <string_view>

#include "imcore/ImRecords.h"

// Pulse kinds (CVibrator::PulseLength gives their lengths).
constexpr int kButtonPulseKind = 0;    // a button released over itself, 30 ms
constexpr int kOnScreenPulseKind = 1;  // a message for the chat on screen, 100 ms
constexpr int kParkedPulseKind = 2;    // a message for a chat parked off screen, 300 ms

// File-name prefixes of the sounds under data\sounds\.
inline constexpr std::u16string_view kSoundMessageReceived = u"message_recv_";
inline constexpr std::u16string_view kSoundRing = u"ring_";
inline constexpr std::u16string_view kSoundMessageSent = u"message_send_";

// What to do for one event; an empty part does nothing.
struct Notice {
    std::optional<int> pulseKind;
    std::u16string soundFile;
};

// The program folder, "data\sounds\", the prefix, the volume and ".wav".
std::u16string SoundFilePath(std::u16string_view prefix, int volume);

// The smaller of the general and the specific volume; 0, silence, when
// sounds are switched off.
int SoundVolume(const SettingsRecord& settings, int specificVolume);

// A message or wake-up has arrived for a chat whose screen lies at x: on
// screen when x is 0 to 999, parked off screen otherwise.
Notice IncomingMessageNotice(const SettingsRecord& settings, bool wakeUp, int chatX);
// The user sent a message or an SMS.
Notice SentMessageNotice(const SettingsRecord& settings);
// The user sent a wake-up.
Notice SentWakeUpNotice(const SettingsRecord& settings);

// Queues the pulse and starts the sound; returns at once.
void Notify(const Notice& notice);
