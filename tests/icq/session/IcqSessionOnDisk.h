// The ICQ session with its history in a real database file: a program folder
// of the test's own, its storage released and the folder gone after it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "imcore/IHistoryStorage.h"
#include "imcore/storage/CHistoryStorage.h"
#include "platform/Config.h"
#include "tests/icq/session/IcqSessionFixture.h"

namespace icqsessiontest {

class IcqSessionOnDisk : public IcqSession {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velotak-icq-home-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_home = pattern;
        platform::SetConfigOverride("HOME", m_home);
        CHistoryStorage::InstallProvider();
    }
    void TearDown() override {
        IcqSession::TearDown();
        CHistoryStorage::ReleaseInstance();
        SetHistoryStorageProvider({});
        platform::ClearConfigOverride("HOME");
        std::error_code ignored;
        std::filesystem::remove_all(m_home, ignored);
    }

    // The texts of the account's rows that wait for the server.
    static std::vector<std::u16string> WaitingTextsOf(int account) {
        std::vector<std::u16string> texts;
        for (const WaitingRecord& record : GetHistoryStorage()->GetWaiting(account)) {
            texts.push_back(record.text);
        }
        return texts;
    }

    std::string m_home;
};

}  // namespace icqsessiontest
