// The real program with one ICQ account against the fake OSCAR server: the
// account stored in the program folder as an earlier run left it (it signs
// in by itself at the start), and the program started on a 240 x 320 screen
// with its login server pointed at the fake one.
#pragma once

#include <map>
#include <string>

#include "imcore/ImRecords.h"
#include "imcore/ProtocolFactory.h"
#include "imcore/storage/CHistoryStorage.h"
#include "platform/Config.h"
#include "tests/e2e/ProgramProcess.h"

namespace programrun {

inline void StoreIcqAccount(const fs::path& folder, const std::u16string& uin,
                            const std::u16string& password) {
    platform::SetConfigOverride("HOME", folder.string());
    CHistoryStorage::InstallProvider();
    LoginRecord row;
    row.protocol = kProtocolIcq;
    row.login = uin;
    row.password = password;
    row.fAutoConnect = true;
    row.fSavePassword = true;
    CHistoryStorage::GetInstance()->AddLogin(row);
    CHistoryStorage::ReleaseInstance();
    SetHistoryStorageProvider({});
    platform::ClearConfigOverride("HOME");
}

// settings: further environment of the program's own.
inline Program StartWithIcqServer(const fs::path& folder, const std::string& script,
                                  const std::string& loginAddress,
                                  std::map<std::string, std::string> settings = {}) {
    settings["VELOTAK_TEST_SCRIPT"] = script;
    settings["VELOTAK_SCREEN"] = "240x320";
    settings["VELOTAK_ICQ_LOGIN_SERVERS"] = loginAddress;
    return Program(folder, settings);
}

}  // namespace programrun
