// Authorisation requests that wait for the user's answer are kept in the
// order they came across a restart, read back a stretch at a time and found
// by account and requester (they go with their account: WaitingStorageTest);
// a file of a program without the table gains it, and an id is never given
// twice.
#include <string>
#include <vector>

#include "StorageFixture.h"

namespace {

using AuthRequestStorageTest = StorageFixture;

AuthRequestRecord Request(int account, std::u16string uid, std::u16string reason) {
    AuthRequestRecord record;
    record.account = account;
    record.uid = std::move(uid);
    record.reason = std::move(reason);
    return record;
}

std::vector<std::u16string> Uids(const std::vector<AuthRequestRecord>& records) {
    std::vector<std::u16string> uids;
    for (const AuthRequestRecord& record : records) {
        uids.push_back(record.uid);
    }
    return uids;
}

TEST_F(AuthRequestStorageTest, RequestsComeBackInTheOrderTheyCameAStretchAtATime) {
    CHistoryStorage* store = CHistoryStorage::GetInstance();
    std::vector<AuthRequestRecord> stored = {
        Request(1, u"100200", u"Добавь меня"),
        Request(2, u"bob@example.ru", u""),
        Request(1, u"100300", std::u16string(256, u'щ') + u"…"),
    };
    for (AuthRequestRecord& record : stored) {
        record.id = store->AddAuthRequest(record);
        EXPECT_GT(record.id, 0);
    }
    // Left for the next commit: the close writes it.
    Restart();
    store = CHistoryStorage::GetInstance();
    EXPECT_EQ(store->GetAuthRequests(0, 10), stored);
    EXPECT_EQ(store->CountAuthRequests(0), 3u);
    EXPECT_EQ(Uids(store->GetAuthRequests(0, 2)),
              (std::vector<std::u16string>{u"100200", u"bob@example.ru"}));
    EXPECT_EQ(store->GetAuthRequests(stored[1].id, 2), std::vector<AuthRequestRecord>{stored[2]});
    EXPECT_EQ(store->CountAuthRequests(stored[1].id), 1u);
    EXPECT_TRUE(store->HasAuthRequest(1, u"100300"));
    EXPECT_FALSE(store->HasAuthRequest(2, u"100300"));

    store->DeleteAuthRequest(stored[0].id);
    store->DeleteAuthRequest(12345);  // none such: nothing else goes
    Restart();
    store = CHistoryStorage::GetInstance();
    EXPECT_EQ(Uids(store->GetAuthRequests(0, 10)),
              (std::vector<std::u16string>{u"bob@example.ru", u"100300"}));
    EXPECT_FALSE(store->HasAuthRequest(1, u"100200"));
}

// A file of a program without the table gains it and keeps its history; the
// newest row deleted, the next one still takes a new id.
TEST_F(AuthRequestStorageTest, AFileWithoutTheTableGainsItAndNoIdIsGivenTwice) {
    DropTableBehindAMessage("TbAuthRequests");
    CHistoryStorage* store = CHistoryStorage::GetInstance();
    EXPECT_EQ(store->GetMessages(1, u"bob")->size(), 1u);
    const int64_t first = store->AddAuthRequest(Request(1, u"100200", u"первый"));
    const int64_t last = store->AddAuthRequest(Request(1, u"100300", u"последний"));
    ASSERT_GT(first, 0);
    ASSERT_GT(last, first);
    store->DeleteAuthRequest(last);
    const int64_t next = store->AddAuthRequest(Request(1, u"100400", u"новый"));
    EXPECT_GT(next, last);
    Restart();
    store = CHistoryStorage::GetInstance();
    EXPECT_EQ(Uids(store->GetAuthRequests(0, 10)),
              (std::vector<std::u16string>{u"100200", u"100400"}));
}

}  // namespace
