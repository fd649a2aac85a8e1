/*
 * Turns a chat event and the settings into a Notice, then carries the Notice out. The three
 * builders work out the volume with SoundVolume and the file with SoundAt, and touch no device;
 * Notify alone plays and vibrates, taking an absent pulse or an empty file name as nothing to do.
 */
#include "app/Notifications.h"

#include <algorithm>

#include "app/CVibrator.h"
#include "foundation/FileUtils.h"
#include "platform/Sound.h"

namespace {

bool IsOnScreen(int x) {
    return x >= 0 && x <= 999;
}

// The sound at the volume; none when the volume is off. Only 1 to 3 have
// files; a negative volume from a damaged settings row counts as off too.
std::u16string SoundAt(std::u16string_view prefix, int volume) {
    return volume > 0 ? SoundFilePath(prefix, volume) : std::u16string();
}

}  // namespace

std::u16string SoundFilePath(std::u16string_view prefix, int volume) {
    std::u16string number;
    for (char ch : std::to_string(volume)) {
        // Digits and the minus sign are plain ASCII, so each char widens to one UTF-16 unit; ring_
        // at volume 2 ends in ring_2.wav.
        number.push_back(static_cast<char16_t>(ch));
    }
    return GetModuleDirectory() + u"data\\sounds\\" + std::u16string(prefix) + number + u".wav";
}

int SoundVolume(const SettingsRecord& settings, int specificVolume) {
    if (!settings.fSoundOn) {
        return 0;
    }
    // General 1 and specific 3 give 1. A negative value passes through here and is silenced by
    // SoundAt.
    return std::min(settings.SoundVolumeGeneral, specificVolume);
}

Notice IncomingMessageNotice(const SettingsRecord& settings, bool wakeUp, int chatX) {
    Notice notice;
    if (settings.fUseVibro) {
        notice.pulseKind = IsOnScreen(chatX) ? kOnScreenPulseKind : kParkedPulseKind;
    }
    int volume = SoundVolume(settings, settings.SoundVolumeNewMessage);
    // A wake-up changes the sound but keeps the new-message volume.
    notice.soundFile = SoundAt(wakeUp ? kSoundRing : kSoundMessageReceived, volume);
    return notice;
}

Notice SentMessageNotice(const SettingsRecord& settings) {
    return {std::nullopt,
            SoundAt(kSoundMessageSent, SoundVolume(settings, settings.SoundVolumeOutgoingMessage))};
}

Notice SentWakeUpNotice(const SettingsRecord& settings) {
    return {std::nullopt,
            SoundAt(kSoundRing, SoundVolume(settings, settings.SoundVolumeOutgoingMessage))};
}

void Notify(const Notice& notice) {
    if (notice.pulseKind) {
        CVibrator::Vibrate(*notice.pulseKind);
    }
    if (!notice.soundFile.empty()) {
        platform::PlaySound(notice.soundFile.c_str(), platform::SND_FILENAME | platform::SND_ASYNC);
    }
}
