#include <algorithm>
#include <random>

#include "StorageFixture.h"
#include "foundation/CEvent.h"
#include "foundation/CObjectWaiter.h"

namespace {

using HistoryStorageTest = StorageFixture;

const std::vector<std::u16string> kSeeded = {
    u"Занят, отвечу позже.", u"Опаздываю, буду через ",   u"Привет",
    u"Привет, как дела?",    u"Привет, чем занимаешься?", u"Давно не виделись.",
};

LoginRecord MakeLogin(std::u16string login, std::u16string password, bool save) {
    LoginRecord record;
    record.protocol = 0;
    record.login = std::move(login);
    record.password = std::move(password);
    record.fSavePassword = save;
    return record;
}

HistoryMsgRecord MakeMessage(int account, std::u16string from, std::u16string to,
                             std::u16string text) {
    HistoryMsgRecord record;
    record.account = account;
    record.message_from = std::move(from);
    record.message_to = std::move(to);
    record.sender = record.message_from;
    record.message = std::move(text);
    record.MessageRtf = u"{\\rtf1 " + record.message + u"}";
    record.flags = 0x21;
    record.time = 0x01D9'0000'1234'5678ULL;
    record.type = 2;
    return record;
}

bool Contains(const std::vector<char>& bytes, const std::string& needle) {
    return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end();
}

TEST_F(HistoryStorageTest, TemplatesAreSeededOnceInOrderAndWaitForACommit) {
    CHistoryStorage* history = CHistoryStorage::GetInstance();
    EXPECT_EQ(history->GetTemplates(), kSeeded);
    EXPECT_TRUE(CAppDatabase::Shared()->HasPendingChanges());
    EXPECT_EQ(Raw("SELECT count(*) FROM TbTemplates"), std::vector<std::string>{"0"});

    history->AddTemplate(u"Перезвоню");  // commits the seeds with it
    EXPECT_EQ(Raw("SELECT count(*) FROM TbTemplates"), std::vector<std::string>{"7"});
    Restart();
    std::vector<std::u16string> expected = kSeeded;
    expected.push_back(u"Перезвоню");
    EXPECT_EQ(CHistoryStorage::GetInstance()->GetTemplates(), expected);
}

TEST_F(HistoryStorageTest, DeletedTemplateIsPendingUntilTheNextCommit) {
    CHistoryStorage* history = CHistoryStorage::GetInstance();
    history->Commit();
    history->DeleteTemplate(u"Привет");  // exact text only: the longer greetings stay
    std::vector<std::u16string> expected = kSeeded;
    expected.erase(expected.begin() + 2);
    EXPECT_EQ(history->GetTemplates(), expected);
    EXPECT_EQ(Raw("SELECT count(*) FROM TbTemplates"), std::vector<std::string>{"6"});

    HistoryMsgRecord message = MakeMessage(1, u"me", u"you", u"hi");
    history->AddMessage(message);
    EXPECT_EQ(Raw("SELECT count(*) FROM TbTemplates"), std::vector<std::string>{"5"});
}

TEST_F(HistoryStorageTest, AccountsRoundTripWithTheirLastStatus) {
    CHistoryStorage* history = CHistoryStorage::GetInstance();
    LoginRecord first = MakeLogin(u"ivan@example.ru", u"pw1", true);
    first.fAutoConnect = false;
    first.fShowPassword = true;
    first.LastStatus = {StatusEntry(ImStatusAway, u"обед"), StatusEntry(ImStatusOnline, u""),
                        StatusEntry(-5, std::u16string(300, u'z'))};
    LoginRecord second = MakeLogin(u"123456", u"", true);
    second.protocol = 1;
    EXPECT_EQ(history->AddLogin(first), 1);
    EXPECT_EQ(first.id, 1);
    EXPECT_EQ(history->AddLogin(second), 2);
    Restart();
    EXPECT_EQ(CHistoryStorage::GetInstance()->GetLogins(),
              (std::vector<LoginRecord>{first, second}));
}

TEST_F(HistoryStorageTest, NewIdIsAboveEveryIdEverGiven) {
    CHistoryStorage::GetInstance();
    CHistoryStorage::GetInstance()->Commit();
    Restart();
    Raw("INSERT INTO TbLogin(id, protocol) VALUES(3, 0); INSERT INTO TbLogin(id, protocol) "
        "VALUES(7, 1)");
    CHistoryStorage* history = CHistoryStorage::GetInstance();
    EXPECT_EQ(history->GetLogins().size(), 2u);
    LoginRecord added = MakeLogin(u"new", u"", false);
    EXPECT_EQ(history->AddLogin(added), 8);
    EXPECT_EQ(added.id, 8);

    // The newest account goes; its id must not come back for the next one,
    // which would otherwise inherit its history.
    history->AddMessage(MakeMessage(8, u"new", u"friend", u"old words"));
    history->DeleteLogin(8);
    Restart();
    history = CHistoryStorage::GetInstance();
    EXPECT_EQ(history->GetLogins().size(), 2u);
    LoginRecord next = MakeLogin(u"next", u"", false);
    EXPECT_EQ(history->AddLogin(next), 9);
    EXPECT_TRUE(history->GetMessages(next.id, u"friend")->empty());
}

TEST_F(HistoryStorageTest, UpdateKeepsTheStoredProtocolAndCommitsEvenWithoutAMatch) {
    CHistoryStorage* history = CHistoryStorage::GetInstance();
    LoginRecord record = MakeLogin(u"ivan", u"pw", true);
    record.protocol = 1;
    history->AddLogin(record);
    record.protocol = 0;
    record.login = u"ivan2";
    record.LastStatus = {StatusEntry(ImStatusInvisible)};
    history->UpdateLogin(record);
    EXPECT_EQ(record.protocol, 1);
    EXPECT_EQ(history->GetLogins(), std::vector<LoginRecord>{record});

    history->DeleteTemplate(u"Привет");
    LoginRecord missing = MakeLogin(u"ghost", u"", false);
    missing.id = 42;
    history->UpdateLogin(missing);
    EXPECT_FALSE(CAppDatabase::Shared()->HasPendingChanges());
    EXPECT_EQ(history->GetLogins().size(), 1u);
}

TEST_F(HistoryStorageTest, PasswordIsStoredOnlyWhenAskedAndNeverInTheClear) {
    CHistoryStorage* history = CHistoryStorage::GetInstance();
    LoginRecord kept = MakeLogin(u"kept@example.ru", u"KeepMe123", true);
    LoginRecord notKept = MakeLogin(u"nokeep@example.ru", u"ForgetMe456", false);
    history->AddLogin(kept);
    history->AddLogin(notKept);
    EXPECT_EQ(Raw("SELECT password IS NULL FROM TbLogin ORDER BY rowid"),
              (std::vector<std::string>{"0", "1"}));

    // Turning the flag off wipes a password that was kept.
    LoginRecord turnedOff = kept;
    turnedOff.fSavePassword = false;
    history->UpdateLogin(turnedOff);
    EXPECT_EQ(Raw("SELECT password IS NULL FROM TbLogin ORDER BY rowid"),
              (std::vector<std::string>{"1", "1"}));
    history->UpdateLogin(kept);
    Restart();

    const std::vector<char> bytes = ReadBytes(DbFile());
    for (const char* secret : {"KeepMe123", "ForgetMe456"}) {
        std::string utf16;
        for (const char* p = secret; *p != '\0'; ++p) {
            utf16 += *p;
            utf16 += '\0';
        }
        EXPECT_FALSE(Contains(bytes, secret)) << secret;
        EXPECT_FALSE(Contains(bytes, utf16)) << secret;
    }
    std::vector<LoginRecord> logins = CHistoryStorage::GetInstance()->GetLogins();
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[0].password, u"KeepMe123");
    EXPECT_EQ(logins[1].password, u"");
    Restart();

    // The database copied elsewhere, without its key: no password comes out.
    const std::string elsewhere = home_ + "/copy";
    std::filesystem::create_directories(elsewhere + "/data");
    std::filesystem::copy_file(DbFile(), elsewhere + "/data/vqz.dbs");
    platform::SetConfigOverride("HOME", elsewhere);
    logins = CHistoryStorage::GetInstance()->GetLogins();
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[0].login, u"kept@example.ru");
    EXPECT_EQ(logins[0].password, u"");
}

// A new password is sealed with a new key; the unusable key file is kept
// aside, never deleted.
TEST_F(HistoryStorageTest, UnusableKeyFileIsKeptAsideAndANewPasswordGetsANewKey) {
    std::filesystem::create_directories(DataFolder());
    const std::vector<char> shortKey = {'k', 'e', 'y'};
    WriteBytes(DataFolder() + "/vqz.key", shortKey);
    CHistoryStorage* history = CHistoryStorage::GetInstance();
    LoginRecord record = MakeLogin(u"ivan", u"Secret1", true);
    history->AddLogin(record);
    EXPECT_EQ(ReadBytes(DataFolder() + "/vqz.key.damaged"), shortKey);
    EXPECT_EQ(std::filesystem::file_size(DataFolder() + "/vqz.key"), CSecretBox::kKeySize);
    EXPECT_EQ(Raw("SELECT password IS NULL FROM TbLogin"), std::vector<std::string>{"0"});
    Restart();
    const std::vector<LoginRecord> logins = CHistoryStorage::GetInstance()->GetLogins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].password, u"Secret1");
}

TEST_F(HistoryStorageTest, MessagesOfAContactComeInTheOrderStored) {
    CHistoryStorage* history = CHistoryStorage::GetInstance();
    const std::vector<HistoryMsgRecord> talk = {
        MakeMessage(1, u"me", u"bob", u"1"),       MakeMessage(1, u"bob", u"me", u"2"),
        MakeMessage(1, u"me", u"alice", u"x"),     MakeMessage(2, u"bob", u"me", u"other account"),
        MakeMessage(1, u"me", u"bob", u"3"),       MakeMessage(1, u"bob", u"me", u"4"),
        MakeMessage(1, u"Bob", u"me", u"not bob"),
    };
    for (const HistoryMsgRecord& message : talk) {
        history->AddMessage(message);
    }
    std::unique_ptr<std::vector<HistoryMsgRecord>> got = history->GetMessages(1, u"bob");
    EXPECT_EQ(*got, (std::vector<HistoryMsgRecord>{talk[0], talk[1], talk[4], talk[5]}));
    EXPECT_TRUE(history->GetMessages(3, u"bob")->empty());
}

// What a server hands over until it hears the messages are stored (offline
// texts, letters) may come again after a kill: each carries its place among
// its batch's messages of the same key (account, sender, time, text), and a
// batch stores only as many of a key as the store lacks, counted in the
// same step. Two alike in one batch are two; a message without a place is
// stored as it comes.
TEST_F(HistoryStorageTest, AMessageHandedOverAgainIsStoredOnceAndTwoAlikeAreTwo) {
    CHistoryStorage* history = CHistoryStorage::GetInstance();
    const auto offline = [](int account, std::u16string text, uint32_t ordinal) {
        HistoryMsgRecord record = MakeMessage(account, u"bob", u"me", std::move(text));
        record.m_keyOrdinal = ordinal;
        return record;
    };
    const auto count = [&](int account, const std::u16string& text) {
        size_t n = 0;
        const auto stored = history->GetMessages(account, u"bob");
        for (const HistoryMsgRecord& row : *stored) {
            n += row.message == text ? 1 : 0;
        }
        return n;
    };
    using Batch = std::vector<HistoryMsgRecord>;
    const Batch batch = {offline(1, u"?", 1), offline(1, u"?", 2), offline(1, u"ок", 1)};
    struct Step {
        const char* what;
        Batch given;
        std::vector<bool> heldBefore;
        size_t asked, ok;  // rows of "?" and "ок" after it
    };
    const Step steps[] = {
        {"first time: two alike are two", batch, {false, false, false}, 2, 1},
        {"the same batch again: nothing new", batch, {true, true, true}, 2, 1},
        {"one more alike: only it is new",
         Batch{offline(1, u"?", 1), offline(1, u"?", 2), offline(1, u"?", 3)},
         {true, true, false},
         3,
         1},
        {"the batch twice in one step (two connections fetched it)",
         Batch{offline(1, u"ок", 1), offline(1, u"ок", 2), offline(1, u"ок", 1),
               offline(1, u"ок", 2)},
         {true, false, true, true},
         3,
         2},
        {"a live message alike is stored as it comes",
         Batch{MakeMessage(1, u"bob", u"me", u"ок")},
         {false},
         3,
         3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(history->HeldAlready(step.given), step.heldBefore);
        history->AddMessages(step.given);
        EXPECT_EQ(count(1, u"?"), step.asked);
        EXPECT_EQ(count(1, u"ок"), step.ok);
    }
    // The key holds the account, the time and the sender: another account,
    // a minute later or another sender counts apart.
    HistoryMsgRecord later = offline(1, u"?", 1);
    later.time += 600000000ULL;
    HistoryMsgRecord other = offline(1, u"?", 1);
    other.message_from = u"carol";
    const Batch apart = {offline(2, u"?", 1), later, other};
    EXPECT_EQ(history->HeldAlready(apart), (std::vector<bool>{false, false, false}));
    history->AddMessages(apart);
    EXPECT_EQ(count(2, u"?"), 1u);
    EXPECT_EQ(count(1, u"?"), 4u);
    EXPECT_EQ(history->GetMessages(1, u"carol")->size(), 1u);
    // Asking wrote nothing.
    EXPECT_EQ(Raw("SELECT count(*) FROM TbHistoryMsg"), std::vector<std::string>{"9"});
}

// Only the keys of messages the server has not released hold a message
// back, never the stored rows: a text alike to one stored and released is a
// new text. A letter is known by the server's id, whose key stays after the
// release (it can hide only that letter), the newest 1,000 of an account.
TEST_F(HistoryStorageTest, OnlyKeysTheServerHasNotReleasedHoldAMessageBack) {
    CHistoryStorage* history = CHistoryStorage::GetInstance();
    const auto offline = [](std::u16string text, uint32_t ordinal, uint64_t serverId = 0) {
        HistoryMsgRecord record = MakeMessage(1, u"bob", u"me", std::move(text));
        record.m_keyOrdinal = ordinal;
        record.m_serverId = serverId;
        return record;
    };
    const auto rows = [&](const std::u16string& text) {
        size_t n = 0;
        const auto stored = history->GetMessages(1, u"bob");
        for (const HistoryMsgRecord& row : *stored) {
            n += row.message == text ? 1 : 0;
        }
        return n;
    };
    using Batch = std::vector<HistoryMsgRecord>;
    using Held = std::vector<bool>;
    const Batch first = {offline(u"?", 1), offline(u"?", 2)};
    history->AddMessages(first);
    // Not released (a kill before it): the same batch again adds nothing.
    EXPECT_EQ(history->HeldAlready(first), (Held{true, true}));
    EXPECT_TRUE(history->ReleaseKeys(first));
    EXPECT_EQ(Raw("SELECT count(*) FROM TbOfflineKeys"), std::vector<std::string>{"0"});
    // Released: a later batch's alike text is new, counted from 1 again.
    const Batch later = {offline(u"?", 1)};
    EXPECT_EQ(history->HeldAlready(later), (Held{false}));
    history->AddMessages(later);
    EXPECT_EQ(rows(u"?"), 3u);
    // A release of what is not kept changes nothing, and still goes.
    EXPECT_TRUE(history->ReleaseKeys({offline(u"нет", 1)}));
    EXPECT_EQ(history->HeldAlready(later), (Held{true}));

    // Letters: two alike with their own ids are two; the key stays after
    // the release, so the same letter again is known and a new one is not.
    const Batch letters = {offline(u"ок", 1, 7), offline(u"ок", 1, 8)};
    history->AddMessages(letters);
    EXPECT_TRUE(history->ReleaseKeys(letters));
    EXPECT_EQ(history->HeldAlready({offline(u"ок", 1, 7), offline(u"ок", 1, 9)}),
              (Held{true, false}));
    history->AddMessages({offline(u"ок", 1, 7), offline(u"ок", 1, 9)});
    EXPECT_EQ(rows(u"ок"), 3u);

    // The keys go with their account.
    HistoryMsgRecord elsewhere = offline(u"x", 1);
    elsewhere.account = 2;
    history->AddMessages({elsewhere});
    history->DeleteLogin(2);
    EXPECT_EQ(history->HeldAlready({elsewhere}), (Held{false}));
}

// A letter's key goes only once the letter is released, and then only past
// the newest 1,000 released of its account: a kill before the server reads
// the release has the server send every letter again, however many.
TEST_F(HistoryStorageTest, AnAccountKeepsItsUnreleasedLetterKeysAndItsNewestThousandReleased) {
    CHistoryStorage* history = CHistoryStorage::GetInstance();
    const auto lettersFrom = [](uint64_t first, uint64_t last) {
        std::vector<HistoryMsgRecord> letters;
        for (uint64_t id = first; id <= last; ++id) {
            HistoryMsgRecord letter = MakeMessage(1, u"bob", u"me", u"письмо");
            letter.m_keyOrdinal = 1;
            letter.m_serverId = id;
            letters.push_back(letter);
        }
        return letters;
    };
    const std::vector<HistoryMsgRecord> first = lettersFrom(1, 1002);
    history->AddMessages(first);
    EXPECT_EQ(Raw("SELECT count(*) FROM TbOfflineKeys"), std::vector<std::string>{"1002"});
    EXPECT_EQ(history->HeldAlready({first[0], first[1], first[1001]}),
              (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(history->ReleaseKeys(first));
    EXPECT_EQ(Raw("SELECT count(*) FROM TbOfflineKeys"), std::vector<std::string>{"1000"});
    EXPECT_EQ(history->HeldAlready({first[0], first[1], first[2], first[1001]}),
              (std::vector<bool>{false, false, true, true}));
    // More not released: none of them goes, and no released one for them;
    // one of them released, the oldest released goes for it.
    const std::vector<HistoryMsgRecord> second = lettersFrom(2001, 2010);
    history->AddMessages(second);
    EXPECT_EQ(Raw("SELECT count(*) FROM TbOfflineKeys"), std::vector<std::string>{"1010"});
    EXPECT_TRUE(history->ReleaseKeys({second[0]}));
    EXPECT_EQ(Raw("SELECT count(*) FROM TbOfflineKeys"), std::vector<std::string>{"1009"});
    EXPECT_EQ(history->HeldAlready({first[2], first[3], second[0], second[9]}),
              (std::vector<bool>{false, true, true, true}));
}

// A letter is known by the server's id alone: the same letter comes again
// with it when its date could not be read (stored at the moment it came,
// another each time) or from another address.
TEST_F(HistoryStorageTest, ALetterIsKnownByTheServersIdAlone) {
    CHistoryStorage* history = CHistoryStorage::GetInstance();
    HistoryMsgRecord letter = MakeMessage(1, u"bob", u"me", u"без даты");
    letter.m_keyOrdinal = 1;
    letter.m_serverId = 77;
    history->AddMessages({letter});
    HistoryMsgRecord again = letter;
    again.time += 600000000ULL;
    again.message_from = u"Bob";
    HistoryMsgRecord elsewhere = letter;
    elsewhere.account = 2;
    HistoryMsgRecord another = again;
    another.m_serverId = 78;
    EXPECT_EQ(history->HeldAlready({again, elsewhere, another}),
              (std::vector<bool>{true, false, false}));
    history->AddMessages({again});
    EXPECT_EQ(history->GetMessages(1, u"bob")->size(), 1u);
}

// A text's key holds a digest of it, not the text: a batch of long texts
// costs the file their rows and little more. A file an older program wrote
// gains the columns, and its keys, which hold the whole text, are known and
// released as before.
TEST_F(HistoryStorageTest, ATextsKeyHoldsADigestAndAnOlderFilesKeysAreReadAsBefore) {
    const auto offline = [](std::u16string text, uint64_t serverId = 0) {
        HistoryMsgRecord record = MakeMessage(1, u"bob", u"me", std::move(text));
        record.m_keyOrdinal = 1;
        record.m_serverId = serverId;
        return record;
    };
    const HistoryMsgRecord older = offline(u"ок");
    CHistoryStorage::GetInstance();
    Restart();
    // "bob" and "ок" as UTF-16LE, as the older program kept them.
    const std::string time = std::to_string(older.time);
    Raw("DROP TABLE TbOfflineKeys;"
        "CREATE TABLE TbOfflineKeys(account INTEGER, message_from BLOB, time INTEGER,"
        " server_id INTEGER, message BLOB);"
        "INSERT INTO TbOfflineKeys VALUES(1, x'62006f006200', " +
        time +
        ", 0, x'3E043A04');"
        "INSERT INTO TbOfflineKeys VALUES(1, x'62006f006200', " +
        time + ", 9, NULL);");

    CHistoryStorage* history = CHistoryStorage::GetInstance();
    EXPECT_EQ(history->HeldAlready({older, offline(u"ок!"), offline(u"письмо", 9)}),
              (std::vector<bool>{true, false, true}));
    const HistoryMsgRecord longText = offline(std::u16string(6000, u'ж'));
    history->AddMessages({older, longText});
    EXPECT_EQ(history->GetMessages(1, u"bob")->size(), 1u);
    EXPECT_EQ(Raw("SELECT quote(length(digest)) || ' ' || quote(length(message))"
                  " FROM TbOfflineKeys ORDER BY rowid"),
              (std::vector<std::string>{"NULL 4", "NULL NULL", "32 NULL"}));
    EXPECT_EQ(history->HeldAlready({longText, offline(std::u16string(6000, u'з'))}),
              (std::vector<bool>{true, false}));
    EXPECT_TRUE(history->ReleaseKeys({older, longText}));
    EXPECT_EQ(Raw("SELECT count(*) FROM TbOfflineKeys WHERE server_id=0"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(history->HeldAlready({older, longText}), (std::vector<bool>{false, false}));
    EXPECT_EQ(Raw("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

// The release's step makes every change left pending durable with it: a
// request that came in a letter is in the file before the letter goes.
TEST_F(HistoryStorageTest, TheReleaseWritesWhatWasLeftPending) {
    CHistoryStorage* history = CHistoryStorage::GetInstance();
    history->Commit();
    AuthRequestRecord request;
    request.account = 1;
    request.uid = u"bob";
    request.reason = u"добавь меня";
    ASSERT_NE(history->AddAuthRequest(request), 0);
    EXPECT_EQ(Raw("SELECT count(*) FROM TbAuthRequests"), std::vector<std::string>{"0"});
    EXPECT_TRUE(history->ReleaseKeys({}));
    EXPECT_EQ(Raw("SELECT count(*) FROM TbAuthRequests"), std::vector<std::string>{"1"});
    EXPECT_TRUE(history->KeepsAcrossRuns());
}

// A long conversation read a stretch at a time: the keys come in the order
// of GetMessages, and the messages between two keys are those of the same
// conversation only, whatever else was stored between them.
TEST_F(HistoryStorageTest, AConversationIsReadAStretchAtATimeByItsKeys) {
    CHistoryStorage* history = CHistoryStorage::GetInstance();
    const std::vector<HistoryMsgRecord> talk = {
        MakeMessage(1, u"me", u"bob", u"1"),   MakeMessage(1, u"bob", u"me", u"2"),
        MakeMessage(1, u"me", u"alice", u"x"), MakeMessage(2, u"bob", u"me", u"other account"),
        MakeMessage(1, u"me", u"bob", u"3"),   MakeMessage(1, u"Bob", u"me", u"not bob"),
        MakeMessage(1, u"bob", u"me", u"4"),
    };
    for (const HistoryMsgRecord& message : talk) {
        history->AddMessage(message);
    }
    const std::vector<int64_t> keys = history->GetMessageKeys(1, u"bob");
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(history->GetMessagesBetween(1, u"bob", keys[0], keys[3]),
              (std::vector<HistoryMsgRecord>{talk[0], talk[1], talk[4], talk[6]}));
    EXPECT_EQ(history->GetMessagesBetween(1, u"bob", keys[1], keys[2]),
              (std::vector<HistoryMsgRecord>{talk[1], talk[4]}));
    EXPECT_EQ(history->GetMessagesBetween(1, u"bob", keys[3], keys[3]),
              std::vector<HistoryMsgRecord>{talk[6]});
    EXPECT_TRUE(history->GetMessagesBetween(1, u"bob", keys[3] + 1, keys[3] + 100).empty());
    EXPECT_EQ(history->GetMessagesBetween(2, u"bob", keys[0], keys[3]),
              std::vector<HistoryMsgRecord>{talk[3]});
    EXPECT_TRUE(history->GetMessageKeys(3, u"bob").empty());
    EXPECT_TRUE(history->GetMessageKeys(1, u"x' OR 1=1 --").empty());
    EXPECT_TRUE(history->GetMessagesBetween(1, u"x' OR 1=1 --", keys[0], keys[3]).empty());
}

// What a chat opens on: the newest messages of the conversation, oldest
// first, however the rows belong to it (sent, received, kept with it), of
// that account only; no more than asked for, and no further back than it
// takes for their texts to pass the characters asked for.
TEST_F(HistoryStorageTest, TheNewestMessagesComeOldestFirstWithinTheirCountAndCharacters) {
    CHistoryStorage* history = CHistoryStorage::GetInstance();
    HistoryMsgRecord sms = MakeMessage(1, u"", u"+79161234567", u"смс");
    sms.m_peer = u"bob";
    const std::vector<HistoryMsgRecord> talk = {
        MakeMessage(1, u"me", u"bob", u"1"),
        MakeMessage(1, u"bob", u"me", u"22"),
        MakeMessage(1, u"me", u"alice", u"x"),
        MakeMessage(2, u"bob", u"me", u"other"),
        sms,
        MakeMessage(1, u"Bob", u"me", u"not bob"),
        MakeMessage(1, u"bob", u"me", u"4444"),
        MakeMessage(1, u"me", u"bob", u"55555"),
        MakeMessage(1, u"me", u"alice", u"x"),
    };
    history->AddMessages(talk);
    using Records = std::vector<HistoryMsgRecord>;
    const Records bob = {talk[0], talk[1], talk[4], talk[6], talk[7]};
    struct Case {
        int account;
        std::u16string uid;
        size_t count;
        size_t characters;
        Records expected;
    };
    const Case cases[] = {
        {1, u"bob", 3, 0, {bob[2], bob[3], bob[4]}},
        {1, u"bob", 100, 0, bob},
        {1, u"bob", 1, 0, {bob[4]}},
        {1, u"bob", 0, 0, {}},
        // 5 characters are not passed until the one before the newest.
        {1, u"bob", 100, 5, {bob[3], bob[4]}},
        {1, u"bob", 100, 8, {bob[3], bob[4]}},
        {1, u"bob", 100, 9, {bob[2], bob[3], bob[4]}},
        // The newest always comes, however long.
        {1, u"bob", 100, 1, {bob[4]}},
        {1, u"+79161234567", 5, 0, {sms}},
        {2, u"bob", 5, 0, {talk[3]}},
        {3, u"bob", 5, 0, {}},
        {1, u"x' OR 1=1 --", 5, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.uid.begin(), c.uid.end()) + " " + std::to_string(c.count) + " " +
                     std::to_string(c.characters));
        EXPECT_EQ(history->GetNewestMessages(c.account, c.uid, c.count, c.characters), c.expected);
    }
}

// A file whose history was indexed by the address alone: those indexes give
// way to the ones that end in the account, and its rows read as before.
TEST_F(HistoryStorageTest, AnOlderFilesAddressIndexesGiveWayAndItsRowsReadAsBefore) {
    CHistoryStorage::GetInstance()->AddMessage(MakeMessage(1, u"bob", u"me", u"old"));
    Restart();
    Raw("DROP INDEX TbHistoryMsg_from_account; DROP INDEX TbHistoryMsg_to_account;"
        " DROP INDEX TbHistoryMsg_peer_account;"
        " CREATE INDEX TbHistoryMsg_message_from ON TbHistoryMsg(message_from);"
        " CREATE INDEX TbHistoryMsg_message_to ON TbHistoryMsg(message_to);"
        " CREATE INDEX TbHistoryMsg_peer ON TbHistoryMsg(peer);");

    CHistoryStorage* history = CHistoryStorage::GetInstance();
    history->AddMessage(MakeMessage(1, u"me", u"bob", u"new"));
    const std::vector<HistoryMsgRecord> newest = history->GetNewestMessages(1, u"bob", 5, 0);
    ASSERT_EQ(newest.size(), 2u);
    EXPECT_EQ(newest[0].message, u"old");
    EXPECT_EQ(newest[1].message, u"new");
    Restart();
    EXPECT_EQ(Raw("SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='TbHistoryMsg'"
                  " ORDER BY name"),
              (std::vector<std::string>{"TbHistoryMsg_from_account", "TbHistoryMsg_peer_account",
                                        "TbHistoryMsg_time", "TbHistoryMsg_to_account"}));
    EXPECT_EQ(Raw("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

TEST_F(HistoryStorageTest, DeletingAConversationRemovesBothDirectionsOfThatAccountOnly) {
    CHistoryStorage* history = CHistoryStorage::GetInstance();
    const std::vector<HistoryMsgRecord> talk = {
        MakeMessage(1, u"me", u"bob", u"to bob"),
        MakeMessage(1, u"bob", u"me", u"from bob"),
        MakeMessage(1, u"me", u"alice", u"to alice"),
        MakeMessage(2, u"bob", u"me2", u"other account"),
    };
    for (const HistoryMsgRecord& message : talk) {
        history->AddMessage(message);
    }
    history->DeleteMessages(1, u"bob");
    EXPECT_TRUE(history->GetMessages(1, u"bob")->empty());
    EXPECT_EQ(*history->GetMessages(1, u"alice"), std::vector<HistoryMsgRecord>{talk[2]});
    EXPECT_EQ(*history->GetMessages(2, u"bob"), std::vector<HistoryMsgRecord>{talk[3]});
    EXPECT_EQ(Raw("SELECT count(*) FROM TbHistoryMsg"), std::vector<std::string>{"2"});
}

// An SMS goes to "+" and a number; kept with the contact it was written to,
// it belongs to that conversation: found with it and deleted with it.
TEST_F(HistoryStorageTest, AMessageKeptWithItsContactIsFoundAndDeletedWithTheConversation) {
    CHistoryStorage* history = CHistoryStorage::GetInstance();
    HistoryMsgRecord sms = MakeMessage(1, u"", u"+79161234567", u"смс");
    sms.type = 5;
    sms.m_peer = u"bob";
    const std::vector<HistoryMsgRecord> talk = {MakeMessage(1, u"bob", u"me", u"1"), sms,
                                                MakeMessage(1, u"me", u"alice", u"x")};
    for (const HistoryMsgRecord& message : talk) {
        history->AddMessage(message);
    }
    EXPECT_EQ(*history->GetMessages(1, u"bob"), (std::vector<HistoryMsgRecord>{talk[0], sms}));
    EXPECT_EQ(*history->GetMessages(1, u"+79161234567"), std::vector<HistoryMsgRecord>{sms});
    EXPECT_TRUE(history->GetMessages(2, u"bob")->empty());
    // A message kept with nobody matches no empty address.
    EXPECT_EQ(Raw("SELECT count(*) FROM TbHistoryMsg WHERE peer IS NULL"),
              std::vector<std::string>{"2"});

    history->DeleteMessages(1, u"bob");
    EXPECT_TRUE(history->GetMessages(1, u"bob")->empty());
    EXPECT_TRUE(history->GetMessages(1, u"+79161234567")->empty());
    EXPECT_EQ(*history->GetMessages(1, u"alice"), std::vector<HistoryMsgRecord>{talk[2]});
}

// A file written before messages were kept with their contact: it gains the
// column, its rows are found as they always were, and new rows are kept with
// their contact.
TEST_F(HistoryStorageTest, AnOlderFileGainsTheContactColumnAndKeepsItsRows) {
    CHistoryStorage::GetInstance();
    Restart();
    Raw("DROP TABLE TbHistoryMsg;"
        "CREATE TABLE TbHistoryMsg(message_from BLOB, message_to BLOB, sender BLOB, message BLOB,"
        " MessageRtf BLOB, account INTEGER, flags INTEGER, time INTEGER, type INTEGER);"
        // "bob" and "+7916" as UTF-16LE
        "INSERT INTO TbHistoryMsg(message_from, message_to, account, type)"
        " VALUES(x'62006f006200', x'6d006500', 1, 2);"
        "INSERT INTO TbHistoryMsg(message_from, message_to, account, type)"
        " VALUES(x'', x'2b0037003900310036003100', 1, 5);");

    CHistoryStorage* history = CHistoryStorage::GetInstance();
    ASSERT_EQ(history->GetMessages(1, u"bob")->size(), 1u);
    ASSERT_EQ(history->GetMessages(1, u"+79161")->size(), 1u);
    HistoryMsgRecord sms = MakeMessage(1, u"", u"+79161", u"новое");
    sms.m_peer = u"bob";
    history->AddMessage(sms);
    const auto got = history->GetMessages(1, u"bob");
    ASSERT_EQ(got->size(), 2u);
    EXPECT_EQ((*got)[1], sms);
    EXPECT_EQ(history->GetMessages(1, u"+79161")->size(), 2u);
    Restart();
    EXPECT_EQ(Raw("SELECT count(*) FROM pragma_table_info('TbHistoryMsg') WHERE name='peer'"),
              std::vector<std::string>{"1"});
    EXPECT_EQ(Raw("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

TEST_F(HistoryStorageTest, ContactDetailsAreOneRowPerAccountAndUid) {
    CHistoryStorage* history = CHistoryStorage::GetInstance();
    history->Commit();
    ContactInfoRecord info;
    info.account_id = 1;
    info.uid = u"bob@example.ru";
    info.nickname = u"Боб";
    info.dwAvatarStatus = 0x8000'0000'0000'0001ULL;
    history->SaveContactInfo(info, 1);
    info.nickname = u"Bobby";
    info.city = u"Москва";
    info.dwInfoStatus = 7;
    history->SaveContactInfo(info, 0);  // waits for a commit, but this connection sees it
    EXPECT_EQ(*history->GetContactInfo(1, u"bob@example.ru"), info);
    EXPECT_EQ(Raw("SELECT count(*) FROM TbContactInfo"), std::vector<std::string>{"1"});
    EXPECT_EQ(Raw("SELECT length(city) FROM TbContactInfo"), std::vector<std::string>{"0"});
    history->Commit();
    EXPECT_EQ(Raw("SELECT length(city) FROM TbContactInfo"), std::vector<std::string>{"12"});

    ContactInfoRecord other;
    other.account_id = 2;
    other.uid = u"bob@example.ru";
    history->SaveContactInfo(other, 1);
    EXPECT_EQ(history->GetAllContactInfo(), (std::vector<ContactInfoRecord>{info, other}));
    EXPECT_EQ(history->GetContactInfo(1, u"BOB@example.ru"), nullptr);

    history->DeleteContactInfo(1, u"bob@example.ru");
    history->DeleteContactInfo(5, u"nobody");
    Restart();
    EXPECT_EQ(CHistoryStorage::GetInstance()->GetAllContactInfo(),
              std::vector<ContactInfoRecord>{other});
}

TEST_F(HistoryStorageTest, AvatarStampsFollowTheStoredDetailsAndAreReadOnce) {
    CHistoryStorage* history = CHistoryStorage::GetInstance();
    const std::u16string uids[] = {u"a@example.ru", u"b@example.ru", u"c@example.ru"};
    // What the details in the database say: the first row of the contact.
    auto stored = [&](int account, const std::u16string& uid, uint64_t& stamp) {
        for (const ContactInfoRecord& record : history->GetAllContactInfo()) {
            if (record.account_id == account && record.uid == uid) {
                stamp = record.dwAvatarStatus;
                return true;
            }
        }
        return false;
    };
    std::mt19937 random(49);
    for (int step = 0; step < 300; ++step) {
        const int account = static_cast<int>(random() % 2) + 1;
        const std::u16string& uid = uids[random() % 3];
        switch (random() % 3) {
            case 0: {
                ContactInfoRecord record;
                record.account_id = account;
                record.uid = uid;
                record.dwAvatarStatus = random() % 4;
                history->SaveContactInfo(record, static_cast<int>(random() % 2));
                break;
            }
            case 1:
                history->DeleteContactInfo(account, uid);
                break;
            default:
                history->GetContactInfo(account, uid);
                break;
        }
        for (int a = 1; a <= 2; ++a) {
            for (const std::u16string& u : uids) {
                uint64_t expected = 0;
                uint64_t remembered = 0;
                const bool has = stored(a, u, expected);
                ASSERT_EQ(history->GetAvatarStamp(a, u, remembered), has) << step;
                if (has) {
                    ASSERT_EQ(remembered, expected) << step;
                }
            }
        }
    }
    // Once read, a stamp comes from memory: a change behind the store's back
    // is not read again.
    ContactInfoRecord record;
    record.account_id = 1;
    record.uid = uids[0];
    record.dwAvatarStatus = 7;
    history->SaveContactInfo(record, 1);
    Raw("UPDATE TbContactInfo SET dwAvatarStatus=9");
    uint64_t stamp = 0;
    EXPECT_TRUE(history->GetAvatarStamp(1, uids[0], stamp));
    EXPECT_EQ(stamp, 7u);
}

TEST_F(HistoryStorageTest, AddingAndDeletingAnAccountSetsTheChangeEvent) {
    CObjectWaiter waiter;
    CEvent* event = waiter.CreateEvent();
    CHistoryStorage* history = CHistoryStorage::GetInstance();
    history->changeEvents = &event;
    history->AddMessage(MakeMessage(1, u"a", u"b", u"c"));
    EXPECT_FALSE(event->IsSet());
    LoginRecord record = MakeLogin(u"a", u"", false);
    history->AddLogin(record);
    EXPECT_TRUE(event->IsSet());
    event->Reset();
    history->DeleteLogin(record.id);
    EXPECT_TRUE(event->IsSet());
    EXPECT_TRUE(history->GetLogins().empty());
    history->changeEvents = nullptr;
    delete event;
}

TEST_F(HistoryStorageTest, ProviderHandsOutTheStore) {
    CHistoryStorage::InstallProvider();
    EXPECT_EQ(GetHistoryStorage(), CHistoryStorage::GetInstance());
    SetHistoryStorageProvider({});
}

}  // namespace
