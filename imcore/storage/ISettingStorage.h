#pragma once
// The program settings, kept in the one settings row of the database.
#include "imcore/ImRecords.h"

class CEvent;

class ISettingStorage {
public:
    // Indexes into changeEvents that a save sets.
    static constexpr int kKeyboardChanged = 1;
    static constexpr int kContactListLookChanged = 2;
    static constexpr int kSoundChanged = 4;
    static constexpr int kChangeEventCount = 5;

    virtual ~ISettingStorage() = default;
    // A copy of the settings as last loaded or saved.
    virtual SettingsRecord GetSettings() = 0;
    // Stores the record, then tells the main window what kind of change it
    // was. False when it could not be stored (the disk full): then nothing
    // changed, neither the file nor the settings handed out.
    virtual bool SaveSettings(const SettingsRecord& record) = 0;

    // Five events made by the main window's waiter; null until it installs them.
    CEvent** changeEvents = nullptr;
};
