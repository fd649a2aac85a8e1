/*
 * Builds a throwaway home folder with links to the skin and sounds and a database of stored
 * accounts. The constructor fills it through the process-wide storages and then lets them go.
 * ProgramSettings gives the variables for a separate program, and PointHere applies the same map
 * inside this process. The destructor releases the storages before it removes the folder.
 */
#include "bench/helpers/BenchHome.h"

#include <stdlib.h>

#include "bench/helpers/BigNetwork.h"
#include "foundation/AvatarPaths.h"
#include "imcore/ImRecords.h"
#include "imcore/ProtocolFactory.h"
#include "imcore/storage/CHistoryStorage.h"
#include "imcore/storage/CSettingStorage.h"
#include "platform/Config.h"

namespace benchsupport {

namespace fs = std::filesystem;

namespace {

void StoreLogin(int protocol, const std::string& login) {
    LoginRecord record;
    record.protocol = protocol;
    // Widens byte by byte, which is right for ASCII only; both bench logins are.
    record.login = std::u16string(login.begin(), login.end());
    record.password = u"bench";
    record.fAutoConnect = true;
    record.fSavePassword = true;
    CHistoryStorage::GetInstance()->AddLogin(record);
}

}  // namespace

BenchHome::BenchHome(bool withIcq) {
    std::string pattern = (fs::temp_directory_path() / "velotak-bench-XXXXXX").string();
    // mkdtemp writes over the six X's in place, so it needs the string's own writable buffer.
    m_path = mkdtemp(pattern.data());
    fs::create_directories(m_path / "data");
    fs::create_directory_symlink(fs::path(VELOTAK_DATA_DIR) / "graphics",
                                 m_path / "data" / "graphics");
    fs::create_directory_symlink(fs::path(VELOTAK_DATA_DIR) / "sounds", m_path / "data" / "sounds");
    // Has to come before the storage is first used below, so that the accounts land in this
    // folder.
    platform::SetConfigOverride("HOME", m_path.string());
    CHistoryStorage::InstallProvider();
    StoreLogin(kProtocolOvtp, benchnet::kOvtpLogin);
    if (withIcq) {
        StoreLogin(kProtocolIcq, benchnet::kIcqUin);
    }
    // A program started in the folder opens the database afresh.
    CHistoryStorage::ReleaseInstance();
    CSettingStorage::ReleaseInstance();
}

BenchHome::~BenchHome() {
    CHistoryStorage::ReleaseInstance();
    CSettingStorage::ReleaseInstance();
    // Variables that PointHere put into the environment stay set.
    platform::ClearAllConfigOverrides();
    std::error_code ignored;
    // Removes the two links but not the folders they point to; the error code keeps a failed
    // removal from throwing out of the destructor.
    fs::remove_all(m_path, ignored);
}

std::map<std::string, std::string> BenchHome::ProgramSettings(
    const benchnet::BigNetwork& network) const {
    std::map<std::string, std::string> settings = {
        {"VELOTAK_HOME", m_path.string()},
        {"VELOTAK_SCREEN", "240x320"},
        {"VELOTAK_OVTP_REDIRECT_HOST", "127.0.0.1"},
        {"VELOTAK_OVTP_REDIRECT_PORTS", std::to_string(network.redirectPort())},
        {"VELOTAK_ICQ_LOGIN_SERVERS", "127.0.0.1:" + std::to_string(network.icqLoginPort())},
        // Nothing listens there: avatars are not fetched from the internet.
        {std::string("VELOTAK_") + kAvatarUrlKey, "http://127.0.0.1:9/"},
        {"SDL_AUDIODRIVER", "dummy"},
        // The desktop menu entry of each start stays in the folder.
        {"XDG_DATA_HOME", (m_path / "share").string()},
    };
    if (getenv("DISPLAY") == nullptr && getenv("WAYLAND_DISPLAY") == nullptr) {
        settings["SDL_VIDEODRIVER"] = "offscreen";
    }
    return settings;
}

void BenchHome::PointHere(const benchnet::BigNetwork& network) const {
    for (const auto& [key, value] : ProgramSettings(network)) {
        // The prefix is eight characters long: VELOTAK_HOME becomes the override HOME, which the
        // constructor has already set.
        if (key.rfind("VELOTAK_", 0) == 0) {
            platform::SetConfigOverride(key.substr(8), value);
        } else {
            // The drivers as the caller chose them; the menu entry never
            // in the user's own folder.
            setenv(key.c_str(), value.c_str(), key == "XDG_DATA_HOME" ? 1 : 0);
        }
    }
}

}  // namespace benchsupport
