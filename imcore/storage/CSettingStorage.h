#pragma once
// The settings store: loads the settings row once, hands out copies of it and
// writes changes back to the shared database.
#include "imcore/storage/ISettingStorage.h"

class CAppDatabase;
class CDbStatement;

class CSettingStorage : public virtual ISettingStorage {
public:
    static ISettingStorage* GetInstance();
    // Closes the shared database when it is still open, then drops the store.
    static void ReleaseInstance();

    SettingsRecord GetSettings() override;
    bool SaveSettings(const SettingsRecord& record) override;

protected:
    CSettingStorage();

    // Binds every field but Version from parameter 1 on; sealed holds on
    // entry the proxy password stored now (empty: none), which is kept when
    // no new one can be sealed, and keeps what is bound until the statement
    // has run.
    virtual void SettingsToRow(CDbStatement& row, const SettingsRecord& record,
                               std::vector<uint8_t>& sealed);
    // Reads every field (Version is not one of the record's).
    virtual void SettingsFromRow(SettingsRecord& record, CDbStatement& row);

private:
    void SignalChange(const SettingsRecord& record);
    static std::vector<uint8_t> StoredProxyPassword(CAppDatabase* db);
    // A stored proxy password that no key at hand opens and that is being
    // replaced is kept beside the new one, as the key it was sealed with is
    // kept beside the new key.
    static void SetAsideIfUnreadable(CAppDatabase* db, const std::vector<uint8_t>& replaced);
    // The proxy password column after writing the record (see SettingsToRow).
    static void NextSealedProxyPassword(const SettingsRecord& record, std::vector<uint8_t>& sealed);

    SettingsRecord cache_;
};
