/*
 * Follows settings from a SettingsRecord through CSettingStorage into the one row of TbSettings
 * and back. The tests save through the singleton, look at the row with Raw on a second connection,
 * and call Restart so that the next GetInstance has to load from the file. Two tests spoil the key
 * file in between to see what becomes of the sealed proxy password. The last hangs events on the
 * store and watches which one a save sets.
 */
#include <algorithm>
#include <functional>

#include "StorageFixture.h"
#include "foundation/CEvent.h"
#include "foundation/CObjectWaiter.h"
#include "imcore/storage/CSecretBox.h"

namespace {

using SettingStorageTest = StorageFixture;

TEST_F(SettingStorageTest, FirstStartStoresOneDefaultRow) {
    SettingsRecord settings = CSettingStorage::GetInstance()->GetSettings();
    EXPECT_TRUE(settings.fSaveHistory);
    // The column holds these 32 bits as a signed integer: 0xFF195CAC less 2^32 is -15115092, the
    // number the raw query below expects.
    EXPECT_EQ(settings.ColorScheme, 0xFF195CACu);
    EXPECT_EQ(settings.ProxyPort, 80);
    EXPECT_TRUE(settings.ProxyAddress.empty());
    EXPECT_TRUE(settings.ProxyUser.empty());
    EXPECT_TRUE(settings.ProxyPassword.empty());
    EXPECT_EQ(settings, SettingsRecord());
    // Committed at once: another reader sees the row while the store is open.
    EXPECT_EQ(Raw("SELECT Version || ',' || ColorScheme || ',' || ProxyPort FROM TbSettings"),
              std::vector<std::string>{"65537,-15115092,80"});

    // A second start must find the row already there; inserting defaults on each open would make
    // the count 2.
    Restart();
    CSettingStorage::GetInstance();
    EXPECT_EQ(Raw("SELECT count(*) FROM TbSettings"), std::vector<std::string>{"1"});
}

TEST_F(SettingStorageTest, SavedSettingsComeBackAfterRestartWithAlphaForcedOn) {
    SettingsRecord changed;
    changed.fUseAlpha = false;
    changed.ColorScheme = 0xFF808080;
    changed.ScreenKeyboard = 2;
    changed.fCollapseGroup = true;
    changed.ProxyType = 2;
    changed.ProxyAddress = u"proxy.local";
    changed.ProxyPort = 3128;
    changed.fProxyRequestAuthorize = true;
    changed.ProxyUser = u"пользователь";
    changed.ProxyPassword = u"s3cret-proxy";
    CSettingStorage::GetInstance()->SaveSettings(changed);
    EXPECT_EQ(CSettingStorage::GetInstance()->GetSettings(), changed);
    Restart();

    EXPECT_EQ(Raw("SELECT count(*) FROM TbSettings"), std::vector<std::string>{"1"});
    // The file keeps the saved 0, and before the restart the store gave back false too, so the
    // true seen below comes from loading the row.
    EXPECT_EQ(Raw("SELECT fUseAlpha FROM TbSettings"), std::vector<std::string>{"0"});
    SettingsRecord loaded = CSettingStorage::GetInstance()->GetSettings();
    EXPECT_TRUE(loaded.fUseAlpha);
    loaded.fUseAlpha = false;
    EXPECT_EQ(loaded, changed);
}

TEST_F(SettingStorageTest, ProxyPasswordIsNeverInTheFile) {
    SettingsRecord changed;
    changed.ProxyPassword = u"ProxyPass77";
    CSettingStorage::GetInstance()->SaveSettings(changed);
    Restart();
    const std::vector<char> bytes = ReadBytes(DbFile());
    const std::string utf8 = "ProxyPass77";
    // The explicit length, 2 bytes for each of 11 characters, is needed because the text would
    // otherwise end at its first zero byte. In \0007 the octal escape takes three digits, leaving
    // 7 as a character.
    const std::string utf16 = std::string("P\0r\0o\0x\0y\0P\0a\0s\0s\0007\0007\0", 22);
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), utf8.begin(), utf8.end()), bytes.end());
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), utf16.begin(), utf16.end()), bytes.end());
    // Without this the two searches would also pass if the save had simply dropped the password.
    EXPECT_EQ(CSettingStorage::GetInstance()->GetSettings().ProxyPassword, u"ProxyPass77");
}

// The key that opens the stored proxy password spoiled in three ways: the
// password reads as unreadable, and saving other settings keeps it stored
// until the key is back.
TEST_F(SettingStorageTest, AProxyPasswordThatCannotBeReadIsKeptBySaves) {
    const std::string root = home_;
    for (const KeySpoiling& c : KeySpoilings()) {
        SCOPED_TRACE(c.name);
        // DataFolder follows home_ while the store follows the HOME setting, so both change
        // together, giving each spoiling a folder of its own.
        home_ = root + "/" + c.name;
        std::filesystem::create_directories(home_);
        platform::SetConfigOverride("HOME", home_);
        const std::string key = DataFolder() + "/vqz.key";
        const std::string sealedSql = "SELECT hex(ProxyPassword) FROM TbSettings";
        SettingsRecord first;
        first.ProxyPassword = u"s3cret-proxy";
        CSettingStorage::GetInstance()->SaveSettings(first);
        const std::vector<char> goodKey = ReadBytes(key);
        const auto sealed = Raw(sealedSql);
        ASSERT_EQ(sealed.size(), 1u);
        ASSERT_NE(sealed[0], "");
        Restart();
        c.spoil(key);

        ISettingStorage* store = CSettingStorage::GetInstance();
        SettingsRecord read = store->GetSettings();
        EXPECT_EQ(read.ProxyPassword, u"");
        // The flag tells a password that cannot be opened from one never set, since both read as
        // empty. Saved back with the flag, the empty password means keep, not clear.
        EXPECT_TRUE(read.fProxyPasswordUnreadable);
        read.fSoundOn = false;
        store->SaveSettings(read);
        EXPECT_EQ(Raw(sealedSql), sealed);
        Restart();

        // The unreadable case leaves a directory at this path, which WriteBytes could not open as
        // a file.
        std::filesystem::remove_all(key);
        WriteBytes(key, goodKey);
        read = CSettingStorage::GetInstance()->GetSettings();
        EXPECT_EQ(read.ProxyPassword, u"s3cret-proxy");
        EXPECT_FALSE(read.fProxyPasswordUnreadable);
        EXPECT_FALSE(read.fSoundOn);
        // Released before the next round changes HOME, or GetInstance would go on with the store
        // of this folder.
        Restart();
    }
    // TearDown removes home_, so it must name the root again for the folders of all the spoilings
    // to go.
    home_ = root;
    platform::SetConfigOverride("HOME", home_);
}

// Turns the output of SQLite's hex() back into bytes, two digits at a time: 0AFF gives 0x0A and
// 0xFF. Writing the bound as i + 1 keeps it right for empty text, where size() - 1 would wrap
// around.
std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The key gone and a new one made: the password typed again is stored, and
// the one sealed with the old key is kept beside it, where the old key
// still opens it; a later change of the password leaves it there.
TEST_F(SettingStorageTest, AProxyPasswordTypedAgainAfterANewKeyKeepsTheOldOneBeside) {
    const std::string root = home_;
    for (const KeySpoiling& c : KeySpoilings()) {
        SCOPED_TRACE(c.name);
        home_ = root + "/" + c.name;
        std::filesystem::create_directories(home_);
        platform::SetConfigOverride("HOME", home_);
        const std::string key = DataFolder() + "/vqz.key";
        SettingsRecord first;
        first.ProxyPassword = u"s3cret-proxy";
        ASSERT_TRUE(CSettingStorage::GetInstance()->SaveSettings(first));
        const std::vector<char> goodKey = ReadBytes(key);
        const auto sealed = Raw("SELECT hex(ProxyPassword) FROM TbSettings");
        ASSERT_EQ(Raw("SELECT hex(ProxyPasswordAside) FROM TbSettings"),
                  std::vector<std::string>{""});
        Restart();
        c.spoil(key);

        ISettingStorage* store = CSettingStorage::GetInstance();
        SettingsRecord read = store->GetSettings();
        ASSERT_TRUE(read.fProxyPasswordUnreadable);
        // The record still carries the unreadable flag here; a password that is not empty
        // outweighs it and is stored.
        read.ProxyPassword = u"typed-again";
        ASSERT_TRUE(store->SaveSettings(read));
        EXPECT_FALSE(store->GetSettings().fProxyPasswordUnreadable);
        EXPECT_EQ(Raw("SELECT hex(ProxyPasswordAside) FROM TbSettings"), sealed);
        Restart();
        read = CSettingStorage::GetInstance()->GetSettings();
        EXPECT_EQ(read.ProxyPassword, u"typed-again");
        EXPECT_FALSE(read.fProxyPasswordUnreadable);
        // This time the stored password can be opened, so replacing it must not push it into the
        // aside column over the older one.
        read.ProxyPassword = u"changed";
        ASSERT_TRUE(CSettingStorage::GetInstance()->SaveSettings(read));
        EXPECT_EQ(Raw("SELECT hex(ProxyPasswordAside) FROM TbSettings"), sealed);
        Restart();

        const std::string oldKey = home_ + "/old.key";
        WriteBytes(oldKey, goodKey);
        CSecretBox box;
        ASSERT_TRUE(box.LoadExisting(oldKey));
        const std::vector<uint8_t> aside = FromHex(sealed[0]);
        EXPECT_EQ(box.Unseal(aside.data(), aside.size()), u"s3cret-proxy");
    }
    home_ = root;
    platform::SetConfigOverride("HOME", home_);
}

struct EventCase {
    const char* name;
    std::function<void(SettingsRecord&)> change;
    int expectedEvent;  // -1: none
};

TEST_F(SettingStorageTest, SaveSetsAtMostTheFirstMatchingChangeEvent) {
    // Each case starts from what the previous one saved, so a fixed value has to differ from the
    // stored one: the keyboard case leaves ScreenKeyboard at 1, and the last case therefore
    // assigns 2.
    const EventCase cases[] = {
        {"fShowGroups", [](SettingsRecord& r) { r.fShowGroups = !r.fShowGroups; }, 2},
        {"fShowOnlineOnly", [](SettingsRecord& r) { r.fShowOnlineOnly = !r.fShowOnlineOnly; }, 2},
        {"AvatarSize", [](SettingsRecord& r) { r.AvatarSize = 1 - r.AvatarSize; }, 2},
        {"SoundVolumeGeneral", [](SettingsRecord& r) { r.SoundVolumeGeneral = 1; }, 4},
        {"SoundVolumeOfflineStatus", [](SettingsRecord& r) { r.SoundVolumeOfflineStatus = 0; }, 4},
        {"ScreenKeyboard", [](SettingsRecord& r) { r.ScreenKeyboard = 1; }, 1},
        {"ColorScheme", [](SettingsRecord& r) { r.ColorScheme = 0xFF808080; }, -1},
        {"fCollapseGroup", [](SettingsRecord& r) { r.fCollapseGroup = !r.fCollapseGroup; }, -1},
        {"fShowAvatar and fSoundOn",
         [](SettingsRecord& r) {
             r.fShowAvatar = !r.fShowAvatar;
             r.fSoundOn = !r.fSoundOn;
         },
         2},
        {"sound and keyboard",
         [](SettingsRecord& r) {
             // Sound wins over the keyboard here as the avatar wins over sound above, so events
             // are chosen in the order 2, 4, 1.
             r.fSoundOn = !r.fSoundOn;
             r.ScreenKeyboard = 2;
         },
         4},
    };
    CObjectWaiter waiter;
    CEvent* events[ISettingStorage::kChangeEventCount] = {};
    for (CEvent*& event : events) {
        event = waiter.CreateEvent();
    }
    ISettingStorage* store = CSettingStorage::GetInstance();
    // The store is given a pointer to this local array, so it has to be cleared before the test
    // returns.
    store->changeEvents = events;
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (CEvent* event : events) {
            event->Reset();
        }
        SettingsRecord record = store->GetSettings();
        c.change(record);
        EXPECT_TRUE(store->SaveSettings(record));
        for (int i = 0; i < ISettingStorage::kChangeEventCount; ++i) {
            // An expected event of -1 matches no index, so then every event must be unset.
            EXPECT_EQ(events[i]->IsSet() != 0, i == c.expectedEvent) << "event " << i;
        }
        EXPECT_EQ(store->GetSettings(), record);  // stored whatever the event
    }
    store->changeEvents = nullptr;
    Restart();
    // Deleted after the store has let go of them and while the waiter that created them still
    // exists.
    for (CEvent* event : events) {
        delete event;
    }
}

}  // namespace
