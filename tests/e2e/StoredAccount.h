// An account stored in a program folder as an earlier run of the program
// left it: it signs in by itself at the start, with its password kept. The
// settings such a run saved.
#pragma once

#include <filesystem>
#include <string>

#include "imcore/ImRecords.h"
#include "imcore/storage/CHistoryStorage.h"
#include "imcore/storage/CSettingStorage.h"
#include "platform/Config.h"

namespace programrun {

inline void StoreAccount(const std::filesystem::path& folder, int protocol,
                         const std::u16string& login, const std::u16string& password) {
    platform::SetConfigOverride("HOME", folder.string());
    CHistoryStorage::InstallProvider();
    LoginRecord row;
    row.protocol = protocol;
    row.login = login;
    row.password = password;
    row.fAutoConnect = true;
    row.fSavePassword = true;
    CHistoryStorage::GetInstance()->AddLogin(row);
    CHistoryStorage::ReleaseInstance();
    SetHistoryStorageProvider({});
    platform::ClearConfigOverride("HOME");
}

// History saving as the options screen leaves it for the next start.
inline void StoreSaveHistory(const std::filesystem::path& folder, bool save) {
    platform::SetConfigOverride("HOME", folder.string());
    CHistoryStorage::InstallProvider();
    SettingsRecord settings = CSettingStorage::GetInstance()->GetSettings();
    settings.fSaveHistory = save;
    CSettingStorage::GetInstance()->SaveSettings(settings);
    CSettingStorage::ReleaseInstance();
    CHistoryStorage::ReleaseInstance();
    SetHistoryStorageProvider({});
    platform::ClearConfigOverride("HOME");
}

}  // namespace programrun
