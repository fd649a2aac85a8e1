/*
 * Loads the settings row into cache_ once, when the store is first asked for, and answers readers
 * with copies of that cache. A save reads the sealed proxy password now in the row, writes the
 * whole record over it in one change of the shared database, and touches the cache only after the
 * commit has succeeded. The old cache is compared with the new record first, to choose which
 * change event to set. SettingsColumn ties the pieces together: the same enumerator gives a
 * column's name, its result index and its parameter number.
 */
#include "imcore/storage/CSettingStorage.h"

#include <memory>
#include <span>
#include <string>

#include "foundation/CEvent.h"
#include "imcore/storage/CAppDatabase.h"
#include "imcore/storage/CDbStatement.h"
#include "imcore/storage/SqlColumns.h"

namespace {

constexpr int64_t kVersion = 0x00010001;

// The columns of the settings row, in the order of their enumerators: the
// index in a SELECT's result and, plus one, the parameter of an INSERT or
// UPDATE. Version comes last; an update leaves it as the row was made.
enum SettingsColumn : int {
    kSaveHistory,
    kLoadAvatar,
    kUseAlpha,
    kScreenKeyboard,
    kColorScheme,
    kAnimationK,
    kShowGroups,
    kShowEmptyGroup,
    kCollapseGroup,
    kCombineGroup,
    kShowAvatar,
    kAvatarSize,
    kShowBlogStatus,
    kUseVibro,
    kSoundOn,
    kSoundVolumeGeneral,
    kSoundVolumeNewMessage,
    kSoundVolumeOutgoingMessage,
    kSoundVolumeOnlineStatus,
    kSoundVolumeOfflineStatus,
    kPopupMicroblog,
    kPopupCntList,
    kPopupChat,
    kPopupOutOvtp,
    kProxyType,
    kProxyAddress,
    kProxyPort,
    kProxyRequestAuthorize,
    kProxyUser,
    kProxyPassword,
    kShowOnlineOnly,
    // Must stay last: its value, 31, is also the number of columns before it. The UPDATE text
    // takes just those first 31 and so uses ?1 to ?31, while an INSERT needs ?32 bound as well.
    kVersionColumn,
};
constexpr SqlColumn kSettingsColumns[] = {
    {kSaveHistory, "fSaveHistory"},
    {kLoadAvatar, "fLoadAvatar"},
    {kUseAlpha, "fUseAlpha"},
    {kScreenKeyboard, "ScreenKeyboard"},
    {kColorScheme, "ColorScheme"},
    {kAnimationK, "AnimationK"},
    {kShowGroups, "fShowGroups"},
    {kShowEmptyGroup, "fShowEmptyGroup"},
    {kCollapseGroup, "fCollapseGroup"},
    {kCombineGroup, "fCombineGroup"},
    {kShowAvatar, "fShowAvatar"},
    {kAvatarSize, "AvatarSize"},
    {kShowBlogStatus, "fShowBlogStatus"},
    {kUseVibro, "fUseVibro"},
    {kSoundOn, "fSoundOn"},
    {kSoundVolumeGeneral, "SoundVolumeGeneral"},
    {kSoundVolumeNewMessage, "SoundVolumeNewMessage"},
    {kSoundVolumeOutgoingMessage, "SoundVolumeOutgoingMessage"},
    {kSoundVolumeOnlineStatus, "SoundVolumeOnlineStatus"},
    {kSoundVolumeOfflineStatus, "SoundVolumeOfflineStatus"},
    {kPopupMicroblog, "fPopupMicroblog"},
    {kPopupCntList, "fPopupCntList"},
    {kPopupChat, "fPopupChat"},
    {kPopupOutOvtp, "fPopupOutOvtp"},
    {kProxyType, "ProxyType"},
    {kProxyAddress, "ProxyAddress"},
    {kProxyPort, "ProxyPort"},
    {kProxyRequestAuthorize, "fProxyRequestAuthorize"},
    {kProxyUser, "ProxyUser"},
    {kProxyPassword, "ProxyPassword"},
    {kShowOnlineOnly, "fShowOnlineOnly"},
    {kVersionColumn, "Version"},
};
// Stops the build when the enum and the table fall out of step; otherwise a value would be bound
// to, or read from, the column of another name.
static_assert(sqlcolumns::InOrder(kSettingsColumns));

// Statement texts made once: their addresses key the database's statement cache.
struct Statements {
    std::string selectAll = sqlcolumns::Select("TbSettings", kSettingsColumns) + " ORDER BY rowid";
    std::string insert = sqlcolumns::Insert("TbSettings", kSettingsColumns);
    std::string update =
        sqlcolumns::Update("TbSettings", std::span(kSettingsColumns).first(kVersionColumn));
};

const char* const kSelectProxyPassword = "SELECT ProxyPassword FROM TbSettings ORDER BY rowid";
const char* const kSetProxyPasswordAside = "UPDATE TbSettings SET ProxyPasswordAside=?1";

// Built on the first call and not changed afterwards, so the c_str() pointers given to
// CDbStatement stay the same for the whole run.
const Statements& Sql() {
    static const Statements statements;
    return statements;
}

using sqlcolumns::Param;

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

// The constructor is protected, so make_unique could not reach it. If it throws, the slot stays
// empty and the next call tries again.
ISettingStorage* CSettingStorage::GetInstance() {
    auto& slot = InstanceSlot();
    if (!slot) {
        slot.reset(new CSettingStorage());
    }
    return slot.get();
}

// Pointers from GetInstance are dangling after this. A later GetInstance makes a new store, which
// reads the row again.
void CSettingStorage::ReleaseInstance() {
    CAppDatabase::ReleaseShared();
    InstanceSlot().reset();
}

// Fills the cache from the table, or from a default record that is inserted at once when the table
// has no row. SettingsFromRow and SettingsToRow are virtual, but called from here they run this
// class's own versions, not an override.
CSettingStorage::CSettingStorage() {
    CAppDatabase* db = CAppDatabase::EnsureShared();
    bool found = false;
    {
        CDbStatement rows(db, Sql().selectAll.c_str());
        // Each pass overwrites every field, so with several rows the one with the highest rowid is
        // kept.
        while (rows.Step()) {
            SettingsFromRow(cache_, rows);
            found = true;
        }
    }
    if (!found) {
        cache_ = SettingsRecord();
        db->BeginChange();
        // Declared ahead of the statement so that it is destroyed after it: the bound password
        // bytes must last until the statement has run. It starts empty, as there is no stored
        // password to keep.
        std::vector<uint8_t> sealed;
        CDbStatement insert(db, Sql().insert.c_str());
        SettingsToRow(insert, cache_, sealed);
        insert.BindInt(Param(kVersionColumn), kVersion);
        insert.Run();
    }
    // Overrides what the row holds: GetSettings reports true even for a stored 0, until a save
    // puts another value in the cache. The row itself changes only when a record is saved.
    cache_.fUseAlpha = true;
    db->Commit();
    changeEvents = nullptr;
}

SettingsRecord CSettingStorage::GetSettings() {
    return cache_;
}

// Tries an UPDATE, falls back to an INSERT, and keeps an unreadable old password aside before
// committing, so that all of it belongs to one change. A failed commit leaves the cache as it was
// and sets no event.
bool CSettingStorage::SaveSettings(const SettingsRecord& record) {
    CAppDatabase* db = CAppDatabase::EnsureShared();
    db->BeginChange();
    const std::vector<uint8_t> stored = StoredProxyPassword(db);
    // Starts as the stored bytes and comes back from SettingsToRow as the bytes that were bound.
    // The untouched copy in stored is needed afterwards, when the row no longer has the old value.
    std::vector<uint8_t> sealed = stored;
    bool updated = false;
    {
        CDbStatement update(db, Sql().update.c_str());
        SettingsToRow(update, record, sealed);
        // An UPDATE on an empty table succeeds without changing anything, so success alone does
        // not show that the record was written.
        updated = update.Run() && db->Changes() > 0;
    }
    if (!updated) {
        CDbStatement insert(db, Sql().insert.c_str());
        // A non-empty password is sealed afresh here, so sealed again matches what this statement
        // binds when it is compared below.
        SettingsToRow(insert, record, sealed);
        insert.BindInt(Param(kVersionColumn), kVersion);
        insert.Run();
    }
    // Equal bytes mean the old password is still in the row and nothing has been displaced.
    if (sealed != stored) {
        SetAsideIfUnreadable(db, stored);
    }
    // What could not be stored is not handed out either: the screen that
    // asked still holds it and can try again.
    if (!db->Commit()) {
        return false;
    }
    // Must come before the cache is replaced: SignalChange compares the record with cache_, and
    // after the assignment no field would differ.
    SignalChange(record);
    cache_ = record;
    // A password given now replaces the unreadable one, for this run at least.
    cache_.fProxyPasswordUnreadable =
        record.fProxyPasswordUnreadable && record.ProxyPassword.empty();
    return true;
}

// Keeps the replaced bytes only when Unseal gives no value; a password that opens, even to an
// empty text, needs no keeping. Bytes set aside earlier are overwritten.
void CSettingStorage::SetAsideIfUnreadable(CAppDatabase* db, const std::vector<uint8_t>& replaced) {
    if (replaced.empty() || db->Secrets().Unseal(replaced.data(), replaced.size())) {
        return;
    }
    CDbStatement aside(db, kSetProxyPasswordAside);
    aside.BindBlob(1, replaced);
    aside.Run();
}

// Copies the sealed bytes without opening them, so the caller can compare them and set them aside
// once the row is overwritten. Without a row the result is empty, which the callers take as no
// password.
std::vector<uint8_t> CSettingStorage::StoredProxyPassword(CAppDatabase* db) {
    CDbStatement row(db, kSelectProxyPassword);
    if (!row.Step()) {
        return {};
    }
    const uint8_t* bytes = row.BlobData(0);
    return std::vector<uint8_t>(bytes, bytes + row.BlobSize(0));
}

// Sets at most one event per save: the first group with a difference wins, in the order contact
// list, sound, keyboard. If AvatarSize and fSoundOn both changed, only kContactListLookChanged is
// set. A change in other fields, such as the proxy or the popups, sets none.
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

// Serves both the UPDATE and the INSERT, whose first 31 parameters are the same. The caller of an
// INSERT binds the version itself.
void CSettingStorage::SettingsToRow(CDbStatement& row, const SettingsRecord& r,
                                    std::vector<uint8_t>& sealed) {
    auto number = [&row](int column, int64_t value) { row.BindInt(Param(column), value); };
    number(kSaveHistory, r.fSaveHistory);
    number(kLoadAvatar, r.fLoadAvatar);
    number(kUseAlpha, r.fUseAlpha);
    number(kScreenKeyboard, r.ScreenKeyboard);
    // Stored as a signed number: 0xFF000000 goes in as -16777216, and the casts in SettingsFromRow
    // turn it back into 0xFF000000.
    number(kColorScheme, static_cast<int32_t>(r.ColorScheme));
    number(kAnimationK, r.AnimationK);
    number(kShowGroups, r.fShowGroups);
    number(kShowEmptyGroup, r.fShowEmptyGroup);
    number(kCollapseGroup, r.fCollapseGroup);
    number(kCombineGroup, r.fCombineGroup);
    number(kShowAvatar, r.fShowAvatar);
    number(kAvatarSize, r.AvatarSize);
    number(kShowBlogStatus, r.fShowBlogStatus);
    number(kUseVibro, r.fUseVibro);
    number(kSoundOn, r.fSoundOn);
    number(kSoundVolumeGeneral, r.SoundVolumeGeneral);
    number(kSoundVolumeNewMessage, r.SoundVolumeNewMessage);
    number(kSoundVolumeOutgoingMessage, r.SoundVolumeOutgoingMessage);
    number(kSoundVolumeOnlineStatus, r.SoundVolumeOnlineStatus);
    number(kSoundVolumeOfflineStatus, r.SoundVolumeOfflineStatus);
    number(kPopupMicroblog, r.fPopupMicroblog);
    number(kPopupCntList, r.fPopupCntList);
    number(kPopupChat, r.fPopupChat);
    number(kPopupOutOvtp, r.fPopupOutOvtp);
    number(kProxyType, r.ProxyType);
    row.BindText(Param(kProxyAddress), r.ProxyAddress);
    number(kProxyPort, r.ProxyPort);
    number(kProxyRequestAuthorize, r.fProxyRequestAuthorize);
    row.BindText(Param(kProxyUser), r.ProxyUser);
    // Settles what sealed holds, so it has to run before the column is bound.
    NextSealedProxyPassword(r, sealed);
    if (sealed.empty()) {
        // NULL stands for no password. An empty blob would not do, since SettingsFromRow may take
        // a non-NULL column that does not open for an unreadable password.
        row.BindNull(Param(kProxyPassword));
    } else {
        row.BindBlob(Param(kProxyPassword), sealed);
    }
    number(kShowOnlineOnly, r.fShowOnlineOnly);
}

// Turns sealed from the bytes stored now into the bytes to store. An empty password clears them if
// the old one was readable and keeps them if it was not; a non-empty one replaces them, unless
// Seal returns nothing.
void CSettingStorage::NextSealedProxyPassword(const SettingsRecord& r,
                                              std::vector<uint8_t>& sealed) {
    // A stored password that could not be read comes back empty: that is no
    // new password, and the stored one waits for its key.
    if (r.ProxyPassword.empty()) {
        if (!r.fProxyPasswordUnreadable) {
            sealed.clear();
        }
        return;
    }
    // Only sealed; without a usable key nothing new can be, and what is
    // stored stays.
    std::vector<uint8_t> fresh = CAppDatabase::EnsureShared()->Seal(r.ProxyPassword);
    if (!fresh.empty()) {
        sealed = std::move(fresh);
    }
}

// Result indexes start at 0, so the enumerators are used as they are, without the plus one of
// Param.
void CSettingStorage::SettingsFromRow(SettingsRecord& r, CDbStatement& row) {
    auto flag = [&row](int column) { return row.Int(column) != 0; };
    auto number = [&row](int column) { return static_cast<int32_t>(row.Int(column)); };
    r.fSaveHistory = flag(kSaveHistory);
    r.fLoadAvatar = flag(kLoadAvatar);
    r.fUseAlpha = flag(kUseAlpha);
    r.ScreenKeyboard = number(kScreenKeyboard);
    r.ColorScheme = static_cast<uint32_t>(number(kColorScheme));
    r.AnimationK = number(kAnimationK);
    r.fShowGroups = flag(kShowGroups);
    r.fShowEmptyGroup = flag(kShowEmptyGroup);
    r.fCollapseGroup = flag(kCollapseGroup);
    r.fCombineGroup = flag(kCombineGroup);
    r.fShowAvatar = flag(kShowAvatar);
    r.AvatarSize = number(kAvatarSize);
    r.fShowBlogStatus = flag(kShowBlogStatus);
    r.fUseVibro = flag(kUseVibro);
    r.fSoundOn = flag(kSoundOn);
    r.SoundVolumeGeneral = number(kSoundVolumeGeneral);
    r.SoundVolumeNewMessage = number(kSoundVolumeNewMessage);
    r.SoundVolumeOutgoingMessage = number(kSoundVolumeOutgoingMessage);
    r.SoundVolumeOnlineStatus = number(kSoundVolumeOnlineStatus);
    r.SoundVolumeOfflineStatus = number(kSoundVolumeOfflineStatus);
    r.fPopupMicroblog = flag(kPopupMicroblog);
    r.fPopupCntList = flag(kPopupCntList);
    r.fPopupChat = flag(kPopupChat);
    r.fPopupOutOvtp = flag(kPopupOutOvtp);
    r.ProxyType = number(kProxyType);
    r.ProxyAddress = row.Text(kProxyAddress);
    r.ProxyPort = number(kProxyPort);
    r.fProxyRequestAuthorize = flag(kProxyRequestAuthorize);
    r.ProxyUser = row.Text(kProxyUser);
    auto password = CAppDatabase::EnsureShared()->Secrets().Unseal(row.BlobData(kProxyPassword),
                                                                   row.BlobSize(kProxyPassword));
    r.ProxyPassword = password.value_or(std::u16string());
    // Tells two kinds of empty password apart. A NULL column leaves the flag false, and a later
    // save may clear the column; bytes that do not open set it, and a save with the password still
    // empty then keeps them.
    r.fProxyPasswordUnreadable = !password && !row.IsNull(kProxyPassword);
    r.fShowOnlineOnly = flag(kShowOnlineOnly);
}
