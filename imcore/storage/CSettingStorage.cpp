#include "imcore/storage/CSettingStorage.h"

#include <memory>

#include "foundation/CEvent.h"
#include "imcore/storage/CAppDatabase.h"
#include "imcore/storage/CDbStatement.h"

namespace {

constexpr int64_t kVersion = 0x00010001;

#define SETTINGS_COLUMNS                                                                           \
    "fSaveHistory, fLoadAvatar, fUseAlpha, ScreenKeyboard, ColorScheme, AnimationK, fShowGroups,"  \
    " fShowEmptyGroup, fCollapseGroup, fCombineGroup, fShowAvatar, AvatarSize, fShowBlogStatus,"   \
    " fUseVibro, fSoundOn, SoundVolumeGeneral, SoundVolumeNewMessage, SoundVolumeOutgoingMessage," \
    " SoundVolumeOnlineStatus, SoundVolumeOfflineStatus, fPopupMicroblog, fPopupCntList, "         \
    "fPopupChat,"                                                                                  \
    " fPopupOutOvtp, ProxyType, ProxyAddress, ProxyPort, fProxyRequestAuthorize, ProxyUser,"       \
    " ProxyPassword, fShowOnlineOnly"

const char* const kSelectAll =
    "SELECT Version, " SETTINGS_COLUMNS " FROM TbSettings ORDER BY rowid";
const char* const kInsert = "INSERT INTO TbSettings(" SETTINGS_COLUMNS
                            ", Version) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10,"
                            " ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, "
                            "?24, ?25, ?26, ?27, ?28, ?29, ?30,"
                            " ?31, ?32)";
const char* const kUpdate =
    "UPDATE TbSettings SET fSaveHistory=?1, fLoadAvatar=?2, fUseAlpha=?3, ScreenKeyboard=?4,"
    " ColorScheme=?5, AnimationK=?6, fShowGroups=?7, fShowEmptyGroup=?8, fCollapseGroup=?9,"
    " fCombineGroup=?10, fShowAvatar=?11, AvatarSize=?12, fShowBlogStatus=?13, fUseVibro=?14,"
    " fSoundOn=?15, SoundVolumeGeneral=?16, SoundVolumeNewMessage=?17, "
    "SoundVolumeOutgoingMessage=?18,"
    " SoundVolumeOnlineStatus=?19, SoundVolumeOfflineStatus=?20, fPopupMicroblog=?21, "
    "fPopupCntList=?22,"
    " fPopupChat=?23, fPopupOutOvtp=?24, ProxyType=?25, ProxyAddress=?26, ProxyPort=?27,"
    " fProxyRequestAuthorize=?28, ProxyUser=?29, ProxyPassword=?30, fShowOnlineOnly=?31";
constexpr int kVersionParam = 32;

std::unique_ptr<CSettingStorage>& InstanceSlot() {
    static std::unique_ptr<CSettingStorage> instance;
    return instance;
}

void Set(CEvent** events, int index) {
    if (events[index] != nullptr) {
        events[index]->Set();
    }
}

}  // namespace

ISettingStorage* CSettingStorage::GetInstance() {
    auto& slot = InstanceSlot();
    if (!slot) {
        slot.reset(new CSettingStorage());
    }
    return slot.get();
}

void CSettingStorage::ReleaseInstance() {
    CAppDatabase::ReleaseShared();
    InstanceSlot().reset();
}

CSettingStorage::CSettingStorage() {
    CAppDatabase* db = CAppDatabase::EnsureShared();
    bool found = false;
    {
        CDbStatement rows(db, kSelectAll);
        while (rows.Step()) {
            SettingsFromRow(cache_, rows);
            found = true;
        }
    }
    if (!found) {
        cache_ = SettingsRecord();
        db->BeginChange();
        std::vector<uint8_t> sealed;
        CDbStatement insert(db, kInsert);
        SettingsToRow(insert, cache_, sealed);
        insert.BindInt(kVersionParam, kVersion);
        insert.Run();
    }
    cache_.fUseAlpha = true;
    db->Commit();
    changeEvents = nullptr;
}

SettingsRecord CSettingStorage::GetSettings() {
    return cache_;
}

void CSettingStorage::SaveSettings(const SettingsRecord& record) {
    CAppDatabase* db = CAppDatabase::EnsureShared();
    db->BeginChange();
    std::vector<uint8_t> sealed;
    bool updated = false;
    {
        CDbStatement update(db, kUpdate);
        SettingsToRow(update, record, sealed);
        updated = update.Run() && db->Changes() > 0;
    }
    if (!updated) {
        CDbStatement insert(db, kInsert);
        SettingsToRow(insert, record, sealed);
        insert.BindInt(kVersionParam, kVersion);
        insert.Run();
    }
    db->Commit();
    SignalChange(record);
    cache_ = record;
}

void CSettingStorage::SignalChange(const SettingsRecord& record) {
    if (changeEvents == nullptr) {
        return;
    }
    const SettingsRecord& old = cache_;
    if (record.AvatarSize != old.AvatarSize || record.fCombineGroup != old.fCombineGroup ||
        record.fShowAvatar != old.fShowAvatar || record.fShowBlogStatus != old.fShowBlogStatus ||
        record.fShowEmptyGroup != old.fShowEmptyGroup || record.fShowGroups != old.fShowGroups ||
        record.fShowOnlineOnly != old.fShowOnlineOnly) {
        Set(changeEvents, kContactListLookChanged);
        return;
    }
    if (record.fSoundOn != old.fSoundOn || record.SoundVolumeGeneral != old.SoundVolumeGeneral ||
        record.SoundVolumeNewMessage != old.SoundVolumeNewMessage ||
        record.SoundVolumeOutgoingMessage != old.SoundVolumeOutgoingMessage ||
        record.SoundVolumeOnlineStatus != old.SoundVolumeOnlineStatus ||
        record.SoundVolumeOfflineStatus != old.SoundVolumeOfflineStatus) {
        Set(changeEvents, kSoundChanged);
        return;
    }
    if (record.ScreenKeyboard != old.ScreenKeyboard) {
        Set(changeEvents, kKeyboardChanged);
    }
}

void CSettingStorage::SettingsToRow(CDbStatement& row, const SettingsRecord& r,
                                    std::vector<uint8_t>& sealed) {
    const int64_t ints[] = {r.fSaveHistory,
                            r.fLoadAvatar,
                            r.fUseAlpha,
                            r.ScreenKeyboard,
                            static_cast<int32_t>(r.ColorScheme),
                            r.AnimationK,
                            r.fShowGroups,
                            r.fShowEmptyGroup,
                            r.fCollapseGroup,
                            r.fCombineGroup,
                            r.fShowAvatar,
                            r.AvatarSize,
                            r.fShowBlogStatus,
                            r.fUseVibro,
                            r.fSoundOn,
                            r.SoundVolumeGeneral,
                            r.SoundVolumeNewMessage,
                            r.SoundVolumeOutgoingMessage,
                            r.SoundVolumeOnlineStatus,
                            r.SoundVolumeOfflineStatus,
                            r.fPopupMicroblog,
                            r.fPopupCntList,
                            r.fPopupChat,
                            r.fPopupOutOvtp,
                            r.ProxyType};
    int param = 1;
    for (int64_t value : ints) {
        row.BindInt(param++, value);
    }
    row.BindText(26, r.ProxyAddress);
    row.BindInt(27, r.ProxyPort);
    row.BindInt(28, r.fProxyRequestAuthorize);
    row.BindText(29, r.ProxyUser);
    // The proxy password is sealed; without a usable key it is not stored.
    sealed = r.ProxyPassword.empty()
                 ? std::vector<uint8_t>()
                 : CAppDatabase::EnsureShared()->Secrets().Seal(r.ProxyPassword);
    if (sealed.empty()) {
        row.BindNull(30);
    } else {
        row.BindBlob(30, sealed);
    }
    row.BindInt(31, r.fShowOnlineOnly);
}

void CSettingStorage::SettingsFromRow(SettingsRecord& r, CDbStatement& row) {
    int column = 1;
    auto flag = [&] { return row.Int(column++) != 0; };
    auto number = [&] { return static_cast<int32_t>(row.Int(column++)); };
    r.fSaveHistory = flag();
    r.fLoadAvatar = flag();
    r.fUseAlpha = flag();
    r.ScreenKeyboard = number();
    r.ColorScheme = static_cast<uint32_t>(number());
    r.AnimationK = number();
    r.fShowGroups = flag();
    r.fShowEmptyGroup = flag();
    r.fCollapseGroup = flag();
    r.fCombineGroup = flag();
    r.fShowAvatar = flag();
    r.AvatarSize = number();
    r.fShowBlogStatus = flag();
    r.fUseVibro = flag();
    r.fSoundOn = flag();
    r.SoundVolumeGeneral = number();
    r.SoundVolumeNewMessage = number();
    r.SoundVolumeOutgoingMessage = number();
    r.SoundVolumeOnlineStatus = number();
    r.SoundVolumeOfflineStatus = number();
    r.fPopupMicroblog = flag();
    r.fPopupCntList = flag();
    r.fPopupChat = flag();
    r.fPopupOutOvtp = flag();
    r.ProxyType = number();
    r.ProxyAddress = row.Text(column++);
    r.ProxyPort = number();
    r.fProxyRequestAuthorize = flag();
    r.ProxyUser = row.Text(column++);
    auto password =
        CAppDatabase::EnsureShared()->Secrets().Unseal(row.BlobData(column), row.BlobSize(column));
    ++column;
    r.ProxyPassword = password.value_or(std::u16string());
    r.fShowOnlineOnly = flag();
}
