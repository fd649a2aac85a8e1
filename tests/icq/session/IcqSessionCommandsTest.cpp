// Every command kind of the ICQ session's queue, as its record is filled by
// a producer, against the fake server that keeps the account's list: what
// goes out, in order, and the outcome in the reply; then the session's own
// requests (deletion, changes, authorisation, the chat's typing notice) and
// what reaches
// another account signed on at the same time.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "icq/session/CICQConnectionThread.h"
#include "imcore/ChatMessage.h"
#include "platform/Files.h"
#include "tests/icq/session/IcqSessionFixture.h"
#include "tests/peers/OscarServerBodies.h"

namespace {

using namespace icqsessiontest;
using Key = std::pair<std::uint16_t, std::uint16_t>;
using Command = CICQConnectionThread;

class IcqCommands : public IcqSession {
protected:
    void SignOn(peer::Scenario scenario = DemoWithDirectory()) {
        Start(std::move(scenario));
        service = SignOnReady();
        ASSERT_NE(service, 0u);
        // The set-up's status announcements are in before anything is
        // counted.
        ASSERT_TRUE(WaitUntil([&] { return server->SnacsOf(0x0001, 0x001E).size() >= 2; }));
        // So is what the server pushed at client-ready (the offline message,
        // a message, a typing notice and an authorisation request): no
        // command of a test runs between those SNACs.
        ASSERT_TRUE(WaitUntil([&] { return QueuedMessages() >= 4; }));
        // And the offline messages' deletion, once the batch is stored.
        ASSERT_TRUE(StoreOfflineBatch());
        ASSERT_TRUE(WaitUntil([&] { return OfflineDeletions() == 1; }));
        Fresh();
    }

    static peer::Scenario DemoWithDirectory() {
        peer::Scenario s = peer::MakeScenario("demo");
        s.directory["111111"].nickname = "Я";
        s.directory["100001"].nickname = "Анна";
        s.directory["100005"].nickname = "Дима";
        s.directory["100005"].authRequired = true;
        return s;
    }

    // Starts a new count of what the client sends; what the server found
    // wrong so far fails the test first.
    void Fresh() {
        for (const auto& v : server->Violations()) ADD_FAILURE() << v;
        server->ClearRecords();
    }

    // Family and subtype of every SNAC the service connection got since Fresh.
    std::vector<Key> Sent() {
        std::vector<Key> keys;
        for (const auto& s : server->SnacsOn(service)) keys.emplace_back(s.family, s.subtype);
        return keys;
    }

    std::vector<Key> SentOnce(std::size_t count) {
        WaitUntil([&] { return Sent().size() >= count; }, 5s);
        return Sent();
    }

    std::optional<peer::RecordedSnac> SentSnac(std::uint16_t family, std::uint16_t subtype) {
        for (const auto& s : server->SnacsOn(service))
            if (s.family == family && s.subtype == subtype)
                return s;
        return std::nullopt;
    }

    std::uint64_t service = 0;
};

struct KindCase {
    const char* name;
    std::int32_t kind;
    std::function<void(CICQCommand&)> fill;
    std::vector<Key> sent;
    int result;
};

constexpr Key kEditStart{0x13, 0x11}, kEditEnd{0x13, 0x12}, kAdd{0x13, 0x08}, kModify{0x13, 0x09},
    kDelete{0x13, 0x0A};

void Uin(CICQCommand& c, const char16_t* uin) {
    c.user.string1 = ZENTO_CString(uin);
}

// The cases run one after the other on one session: each sees the list as
// the ones before left it on the server.
TEST_F(IcqCommands, EveryKindSendsItsOperationsAndAnswers) {
    SignOn();
    const KindCase cases[] = {
        // First: the pacing of the sends below moves the clock on, and
        // would have the session settle before this case runs.
        {"fetch details before the session settled",
         Command::kCommandFetchDetails,
         [](auto& c) { Uin(c, u"100001"); },
         {},
         0},
        {"remove contact",
         Command::kCommandRemoveContact,
         [](auto& c) { Uin(c, u"100002"); },
         {kEditStart, kDelete, kModify, kEditEnd},
         1},
        {"remove contact not listed",
         Command::kCommandRemoveContact,
         [](auto& c) { Uin(c, u"555555"); },
         {kEditStart, kEditEnd},
         0},
        {"rename contact",
         Command::kCommandRenameContact,
         [](auto& c) {
             Uin(c, u"100001");
             c.user.string3 = ZENTO_CString(u"Аня");
         },
         {kEditStart, kModify, kEditEnd},
         1},
        {"rename contact awaiting authorisation",
         Command::kCommandRenameContact,
         [](auto& c) {
             Uin(c, u"100004");
             c.user.string3 = ZENTO_CString(u"Глеб М.");
         },
         {kEditStart, kDelete, kAdd, kModify, kEditEnd},
         1},
        {"add group",
         Command::kCommandAddGroup,
         [](auto& c) { c.user.string2 = ZENTO_CString(u"Учёба"); },
         {kEditStart, kAdd, kModify, kEditEnd},
         1},
        {"add group without a name", Command::kCommandAddGroup, [](auto&) {}, {}, 0},
        {"kind 15", Command::kCommandNoOperation, [](auto&) {}, {}, 0},
        {"kind 23", Command::kCommandNoOperationToo, [](auto&) {}, {}, 0},
        {"rename group",
         Command::kCommandRenameGroup,
         [](auto& c) {
             c.user.integer7 = 2;
             c.user.string3 = ZENTO_CString(u"Офис");
         },
         {kEditStart, kModify, kEditEnd},
         1},
        {"rename unknown group",
         Command::kCommandRenameGroup,
         [](auto& c) { c.user.integer7 = 77; },
         {},
         0},
        {"request authorisation",
         Command::kCommandRequestAuthorization,
         [](auto& c) {
             Uin(c, u"100005");
             c.user.string5 = ZENTO_CString(u"Привет");
         },
         {{0x13, 0x14}, {0x13, 0x18}},
         1},
        {"request authorisation of an invalid uin",
         Command::kCommandRequestAuthorization,
         [](auto& c) { Uin(c, u"12"); },
         {},
         0},
        // The grant has no acknowledgement: the request for the own
        // information behind it has its answer show the server read it.
        {"answer authorisation",
         Command::kCommandAnswerAuthorization,
         [](auto& c) {
             Uin(c, u"100005");
             c.user.integer9 = 1;
         },
         {{0x13, 0x1A}, {0x01, 0x0E}},
         1},
        {"invisible list on",
         Command::kCommandInvisibleList,
         [](auto& c) {
             Uin(c, u"100003");
             c.user.integer9 = 1;
         },
         {kAdd},
         1},
        {"ignore list on",
         Command::kCommandIgnoreList,
         [](auto& c) {
             Uin(c, u"100003");
             c.user.integer9 = 1;
         },
         {kDelete, kAdd},
         1},
        {"visible list on",
         Command::kCommandVisibleList,
         [](auto& c) {
             Uin(c, u"100003");
             c.user.integer9 = 1;
         },
         {kDelete, kAdd},
         1},
        {"visible list off",
         Command::kCommandVisibleList,
         [](auto& c) { Uin(c, u"100003"); },
         {kDelete},
         1},
        {"typing",
         Command::kCommandTyping,
         [](auto& c) {
             c.sixStrings.string1 = ZENTO_CString(u"100001");
             c.sixStrings.integer3 = 1;
         },
         {{0x04, 0x14}},
         0},
        {"store phones",
         Command::kCommandStorePhones,
         [](auto& c) {
             Uin(c, u"100003");
             c.user.string4 = ZENTO_CString(u"79161234567");
         },
         {kModify},
         1},
        {"fetch own details", Command::kCommandFetchOwnDetails, [](auto&) {}, {{0x15, 0x02}}, 1},
        {"add contact needing authorisation",
         Command::kCommandAddContact,
         [](auto& c) {
             Uin(c, u"100005");
             c.user.string2 = ZENTO_CString(u"Дима");
             c.user.integer5 = 1;
             c.user.string5 = ZENTO_CString(u"Это я, добавь");
         },
         {kEditStart, kAdd, kAdd, kModify, kEditEnd, {0x13, 0x14}, {0x13, 0x18}},
         1},
        {"add contact to the ignore list",
         Command::kCommandAddContact,
         [](auto& c) {
             Uin(c, u"100007");
             c.user.integer11 = 1;
         },
         {kAdd},
         1},
        {"kind 11 does nothing", 11, [](auto&) {}, {}, 0},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.kind == Command::kCommandTyping) {
            // A typing notice goes out only while the rate class has room:
            // the sends above spent it, and ten minutes without any fill it.
            clock.Advance(10 * 60000);
        }
        auto command = Command::MakeCommand(c.kind);
        c.fill(*command);
        auto reply = Run(std::move(command));
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->result, c.result);
        EXPECT_EQ(SentOnce(c.sent.size()), c.sent);
        if (c.kind == Command::kCommandFetchOwnDetails) {
            EXPECT_EQ(reply->user.string2.ToStdString(), u"Я");
        }
        if (c.kind == Command::kCommandAddGroup && c.result == 1) {
            EXPECT_EQ(reply->user.integer7, 3);
        }
        if (c.kind == Command::kCommandFetchDetails) {
            // Not asked, yet an empty record in parameter 1 all the same.
            std::unique_ptr<ICQUserDetails> details(
                reinterpret_cast<ICQUserDetails*>(reply->firstValue));
            reply->firstValue = 0;
            ASSERT_NE(details, nullptr);
            EXPECT_TRUE(details->nickname.empty());
        }
        if (c.kind == Command::kCommandAddContact) {
            // Awaiting authorisation, or on the ignore list.
            EXPECT_EQ(reply->user.integer10 == 1, c.sent.size() > 1);
            EXPECT_EQ((reply->user.integer6 & 0x30) == 0x30, c.sent.size() == 1);
        }
        if (c.kind == Command::kCommandAddContact && c.sent.size() > 1) {
            // The text typed with the request is the authorisation's reason.
            auto request = SentSnac(0x13, 0x18);
            ASSERT_TRUE(request.has_value());
            const std::string reason = "Это я, добавь";
            EXPECT_EQ(request->data,
                      peer::ToBytes(std::string("\x06") + "100005" + char(0) + char(reason.size()) +
                                    reason + std::string(2, '\0')));
        }
        Fresh();
    }
    const peer::Roster list = *server->ListOf("111111");
    std::vector<std::string> held;
    for (const auto& b : list.buddies) held.push_back(b.uin + ":" + b.nickname);
    EXPECT_EQ(held, (std::vector<std::string>{"100001:Аня", "100003:Вера", "100004:Глеб М.",
                                              "100005:Дима"}));
}

// The status items of a status SNAC's TLV 0x1D: the note's text.
std::string StatusNote(const peer::RecordedSnac& snac) {
    std::vector<peer::Tlv> tlvs;
    if (!peer::ParseTlvs(snac.data, 0, tlvs) || peer::FindTlv(tlvs, 0x1D) == nullptr)
        return "";
    const peer::Bytes& items = peer::FindTlv(tlvs, 0x1D)->value;
    // Item 2, flags 4, its length, then the note's own length and text.
    if (items.size() < 6 || items[1] != 0x02)
        return "";
    const std::size_t length = std::size_t(items[4]) << 8 | items[5];
    return std::string(items.begin() + 6, items.begin() + 6 + std::min(length, items.size() - 6));
}

TEST_F(IcqCommands, StatusChangeSendsTheTextAfterThePause) {
    SignOn();
    auto command = Command::MakeCommand(Command::kCommandStatusMessage);
    command->sixStrings.integer1 = 0x0001;
    command->sixStrings.string3 = ZENTO_CString(u"Обед");
    command->sixStrings.string4 = ZENTO_CString(u"до двух");
    ASSERT_NE(Run(std::move(command)), nullptr);
    ASSERT_EQ(SentOnce(2), (std::vector<Key>{{0x01, 0x1E}, {0x01, 0x1E}}));
    auto sent = server->SnacsOf(0x0001, 0x001E);
    EXPECT_EQ(AnnouncedStatuses(), (std::vector<std::uint32_t>{0x10020001}));
    EXPECT_EQ(StatusNote(sent[1]), "Обед до двух");
}

// A pause that only the stop event ends.
class PausingClock : public SharedClock {
public:
    bool WaitForStop(platform::HANDLE stop, std::uint32_t milliseconds) override {
        if (milliseconds != CICQConnectionThread::kStatusTextPauseMs)
            return SharedClock::WaitForStop(stop, milliseconds);
        return platform::WaitForSingleObject(stop, 60000) == platform::WAIT_OBJECT_0;
    }
};

TEST_F(IcqCommands, StopDuringThePauseSendsNoText) {
    server = std::make_unique<peer::FakeOscarServer>(peer::MakeScenario("demo"));
    ASSERT_TRUE(server->Start());
    platform::SetConfigOverride("ICQ_LOGIN_SERVERS", server->LoginAddress());
    PausingClock pausing;
    // The session goes before its clock, however the test ends.
    struct ResetFirst {
        std::unique_ptr<CICQConnectionThread>& session;
        ~ResetFirst() { session.reset(); }
    } resetFirst{session};
    session = Prepared(std::make_unique<CICQConnectionThread>(&pausing));
    const std::uint64_t ready = SignOnReady();
    ASSERT_NE(ready, 0u);
    ASSERT_TRUE(WaitUntil([&] { return server->SnacsOf(0x0001, 0x001E).size() >= 2; }));
    server->ClearRecords();
    auto command = Command::MakeCommand(Command::kCommandStatusMessage);
    command->sixStrings.integer1 = 0x0010;
    command->sixStrings.string4 = ZENTO_CString(u"занят");
    session->QueueMessage(command.release());
    ASSERT_TRUE(server->WaitForSnac(0x0001, 0x001E, 5s).has_value());
    session->Disconnect();
    ASSERT_TRUE(server->WaitForClosed(ready, 10s));
    EXPECT_EQ(server->SnacsOf(0x0001, 0x001E).size(), 1u);
}

// The fetched record comes back in the reply's parameter 1; a reply whose
// record nobody takes frees it itself.
TEST_F(IcqCommands, DetailsAreFetchedOnlyOnceTheSessionSettled) {
    SignOn();
    clock.Advance(CICQConnectionThread::kDetailsQuietMs + 1);
    for (const char16_t* uin : {u"100001", u"100005"}) {
        auto command = Command::MakeCommand(Command::kCommandFetchDetails);
        Uin(*command, uin);
        auto reply = Run(std::move(command));
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->result, 1);
        ASSERT_NE(reply->firstValue, 0);
        if (std::u16string(uin) == u"100001") {
            std::unique_ptr<ICQUserDetails> details = reply->TakeFetchedDetails();
            ASSERT_NE(details, nullptr);
            EXPECT_EQ(details->nickname, "Анна");
            EXPECT_EQ(reply->firstValue, 0);
        } else {
            EXPECT_EQ(reinterpret_cast<ICQUserDetails*>(reply->firstValue)->nickname, "Дима");
        }
    }
}

struct OwnDetailsCase {
    const char* name;
    bool iconChanged;
    std::vector<std::uint16_t> editResults;  // for the icon's list item
    int result;
    bool written;
};

// The record to save is parameter 2 of the command, the two icon files its
// ByteBufferBlock strings 2 and 3.
TEST_F(IcqCommands, OwnDetailsAndIconAreSavedAndTheIconKeptOnlyOnceTheServerTookIt) {
    const OwnDetailsCase cases[] = {
        {"details alone", false, {}, 1, false},
        {"icon refused", true, {0x0A}, 0, false},
        {"icon taken", true, {}, 1, true},
    };
    SignOn();
    const std::u16string folder = platform::GetTempFolder();
    const std::u16string first = folder + u"icqcmd_own_icon_small.bmp";
    const std::u16string second = folder + u"icqcmd_own_icon_big.bmp";
    const OscarBytes icon(300, 0x42);
    auto ownNickname = [&] {
        std::string nickname;
        server->UpdateScenario(
            [&](peer::Scenario& s) { nickname = s.directory["111111"].nickname; });
        return nickname;
    };
    for (const OwnDetailsCase& c : cases) {
        SCOPED_TRACE(c.name);
        platform::DeleteFilePath(first);
        platform::DeleteFilePath(second);
        server->UpdateScenario([&](peer::Scenario& s) {
            s.editResults = c.editResults;
            s.directory["111111"].nickname = "Я";
        });
        auto* details = new ICQUserDetails();
        details->nickname = "Новый я";
        details->ownIconChanged = c.iconChanged ? 1 : 0;
        details->ownIcon = icon;
        auto command = Command::MakeCommand(Command::kCommandSaveOwnDetails);
        command->secondValue = reinterpret_cast<intptr_t>(details);
        command->byteBuffers.string2 = ZENTO_CString(first);
        command->byteBuffers.string3 = ZENTO_CString(second);
        auto reply = Run(std::move(command));
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->result, c.result);
        EXPECT_TRUE(SentSnac(0x15, 0x02).has_value());
        EXPECT_EQ(ownNickname(), "Новый я");
        for (const std::u16string& path : {first, second}) {
            std::ifstream file(platform::ToNativePath(path), std::ios::binary);
            EXPECT_EQ(file.is_open(), c.written);
            if (c.written) {
                const std::string bytes{std::istreambuf_iterator<char>(file), {}};
                EXPECT_EQ(bytes, std::string(300, 0x42));
            }
        }
        Fresh();
    }
    platform::DeleteFilePath(first);
    platform::DeleteFilePath(second);
}

// Queued while no connection runs, the command is dropped by the next one
// unrun, and the details it hands over go with it.
TEST_F(IcqCommands, OwnDetailsQueuedOfflineAreDroppedWithTheirRecord) {
    Start(DemoWithDirectory());
    auto* details = new ICQUserDetails();
    details->nickname = "Новый я";
    auto command = Command::MakeCommand(Command::kCommandSaveOwnDetails);
    command->secondValue = reinterpret_cast<intptr_t>(details);
    std::shared_ptr<CICQCommand> reply = command->reply;
    session->QueueMessage(command.release());
    session->SetStatus(Status(ImStatusOnline));
    ASSERT_TRUE(Online());
    ASSERT_NE(Run(Command::MakeCommand(Command::kCommandNoOperation)), nullptr);
    EXPECT_FALSE(reply->answered);
    std::string nickname;
    server->UpdateScenario([&](peer::Scenario& s) { nickname = s.directory["111111"].nickname; });
    EXPECT_EQ(nickname, "Я");
}

// ---- the session's own requests, as the screens make them ----

TEST_F(IcqCommands, ContactChangesSendOnlyWhatChanged) {
    SignOn();
    struct Change {
        const char* name;
        std::u16string nickname;
        int groupId;
        std::u16string phones;
        std::vector<Key> sent;
    };
    const Change changes[] = {
        {"nothing changed", u"Вера", 2, u"", {}},
        {"phones", u"Вера", 2, u"79161234567", {kModify}},
        {"nickname", u"Верочка", 2, u"79161234567", {kEditStart, kModify, kEditEnd}},
        {"group",
         u"Верочка",
         1,
         u"79161234567",
         {kModify, kEditStart, kDelete, kAdd, kModify, kEditEnd}},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        session->ModifyContact(u"100003", c.nickname, c.groupId, c.phones);
        // A marker behind the change: once its reply is in, so is the change.
        ASSERT_NE(Run(Command::MakeCommand(Command::kCommandNoOperation)), nullptr);
        EXPECT_EQ(SentOnce(c.sent.size()), c.sent);
        Fresh();
    }
    ZENTO_CAutoCriticalSection guard(&session->GetContactList()->lock);
    CContact* vera = session->GetContactList()->FindContact(u"100003");
    ASSERT_NE(vera, nullptr);
    EXPECT_EQ(vera->nickname, u"Верочка");
    EXPECT_EQ(vera->phones, u"79161234567");
    EXPECT_EQ(vera->group->id, 1);
}

TEST_F(IcqCommands, AStatusTextChosenOfflineGoesOutAfterSignOn) {
    Start(DemoWithDirectory());
    session->SetStatus({StatusEntry(ImStatusAway, u"в отпуске")});
    ASSERT_TRUE(Online());
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& snac : server->SnacsOf(0x0001, 0x001E))
            if (StatusNote(snac) == " в отпуске")
                return true;
        return false;
    }));
    EXPECT_EQ(AnnouncedStatuses().back(), 0x10020001u);
}

TEST_F(IcqCommands, DeletingAuthorisingAndTypingReachTheServer) {
    SignOn();
    session->DeleteContact(u"100001");
    session->AuthorizeContact(u"100005");
    // What the chat sends while the user types.
    ChatMessage typing;
    typing.to = u"100002";
    typing.fTyping = true;
    session->SendMessage(&typing, nullptr);
    ASSERT_NE(Run(Command::MakeCommand(Command::kCommandNoOperation)), nullptr);
    EXPECT_EQ(
        SentOnce(7),
        (std::vector<Key>{
            kEditStart, kDelete, kModify, kEditEnd, {0x13, 0x1A}, {0x01, 0x0E}, {0x04, 0x14}}));
    EXPECT_EQ(SentSnac(0x13, 0x1A)->data,
              peer::ToBytes(std::string("\x06") + "100005" + std::string("\x01\0\0\0\0", 5)));
    // Eight zero bytes, channel 1, the UIN, state 2: begun.
    EXPECT_EQ(SentSnac(0x04, 0x14)->data,
              peer::ToBytes(std::string(8, '\0') + std::string("\0\x01\x06", 3) + "100002" +
                            std::string("\0\x02", 2)));
    CCntList* list = session->GetContactList();
    ZENTO_CAutoCriticalSection guard(&list->lock);
    EXPECT_EQ(list->FindContact(u"100001"), nullptr);
}

// Strangers who write each get a temporary contact; past the limit the
// oldest without a chat gives way.
TEST_F(IcqCommands, TemporaryContactsStayWithinTheLimit) {
    SignOn();
    CContact* first = nullptr;
    auto stranger = [](int i) { return std::to_string(500000 + i); };
    // Channel-1 messages, which ask for no acknowledgement: a hundred of
    // those in a burst would be more than the server's rate class lets in.
    ASSERT_TRUE(server->PushToClient(peer::Channel1Message(stranger(0), "hi")));
    ASSERT_TRUE(WaitUntil([&] {
        ZENTO_CAutoCriticalSection guard(&session->GetContactList()->lock);
        first = session->GetContactList()->FindContact(u"500000");
        return first != nullptr;
    }));
    {
        // A chat shows the first one.
        ZENTO_CAutoCriticalSection guard(&first->lock);
        ++first->openChats;
    }
    const int count = int(CCntList::kTemporaryContactLimit) + 1;
    for (int i = 1; i <= count; ++i)
        ASSERT_TRUE(server->PushToClient(peer::Channel1Message(stranger(i), "hi")));
    auto temporaries = [&] {
        std::vector<std::u16string> uids;
        ZENTO_CAutoCriticalSection guard(&session->GetContactList()->lock);
        for (const auto& [uid, contact] : session->GetContactList()->contacts)
            if (contact->IsTemporary())
                uids.push_back(uid);
        return uids;
    };
    ASSERT_TRUE(WaitUntil([&] {
        ZENTO_CAutoCriticalSection guard(&session->GetContactList()->lock);
        return session->GetContactList()->FindContact(u"500101") != nullptr;
    }));
    const std::vector<std::u16string> left = temporaries();
    EXPECT_EQ(left.size(), CCntList::kTemporaryContactLimit);
    auto has = [&](const std::u16string& uid) {
        return std::find(left.begin(), left.end(), uid) != left.end();
    };
    EXPECT_TRUE(has(u"500000"));
    EXPECT_FALSE(has(u"500001"));
    EXPECT_FALSE(has(u"500002"));
    EXPECT_TRUE(has(u"500003"));
    ZENTO_CAutoCriticalSection guard(&first->lock);
    --first->openChats;
}

// Two accounts signed on at once: one adds the other, which is asked and
// authorises; each then sees the other, its status and status text; a
// deletion reaches the server's list.
TEST_F(IcqCommands, TwoAccountsAuthoriseEachOtherAndSeeTheirStatusTexts) {
    peer::Scenario scenario = peer::MakeScenario("empty");
    scenario.keepLists = true;
    scenario.accountsNeedAuthorization = true;
    scenario.roster.groups = {{1, "Друзья"}};
    Start(std::move(scenario));
    std::unique_ptr<CICQConnectionThread> other = NewSession(u"222222");
    struct ResetFirst {
        std::unique_ptr<CICQConnectionThread>& session;
        ~ResetFirst() { session.reset(); }
    } resetFirst{other};
    session->SetStatus(Status(ImStatusOnline));
    other->SetStatus(Status(ImStatusOnline));
    ASSERT_TRUE(Online());
    ASSERT_TRUE(WaitUntil([&] { return other->GetConnectionStage() == ImStageListReceived; }));

    session->AddContact(u"222222", u"Боря", 1, u"Это Аня");
    std::unique_ptr<ChatMessage> asked;
    ASSERT_TRUE(WaitUntil([&] { return (asked = other->PopIncomingMessage()) != nullptr; }));
    EXPECT_TRUE(asked->fAuthRequest);
    EXPECT_EQ(asked->from, u"111111");
    EXPECT_EQ(asked->text, u"Это Аня");
    ASSERT_EQ(server->ListOf("111111")->buddies.size(), 1u);
    EXPECT_TRUE(server->ListOf("111111")->buddies[0].awaitingAuthorization);

    // "Да": the answer, and the requester into the list.
    other->AuthorizeContact(u"111111");
    other->AddContact(u"111111", u"111111", 0, u"");
    auto statusOf = [](CICQConnectionThread& s, const std::u16string& uid) {
        CCntList* list = s.GetContactList();
        ZENTO_CAutoCriticalSection guard(&list->lock);
        CContact* contact = list->FindContact(uid);
        if (contact == nullptr)
            return std::make_pair(-1, std::u16string());
        ZENTO_CAutoCriticalSection contactGuard(&contact->lock);
        return std::make_pair(int(contact->statusId), contact->statusText);
    };
    EXPECT_TRUE(WaitUntil([&] { return statusOf(*session, u"222222").first == ImStatusOnline; }));
    EXPECT_TRUE(WaitUntil([&] { return statusOf(*other, u"111111").first == ImStatusOnline; }));
    EXPECT_FALSE(server->ListOf("111111")->buddies[0].awaitingAuthorization);
    ASSERT_EQ(server->ListOf("222222")->buddies.size(), 1u);

    // The chat's typing notice reaches the other account's session.
    ChatMessage typing;
    typing.from = u"111111";
    typing.to = u"222222";
    typing.fTyping = true;
    session->SendMessage(&typing, nullptr);
    std::unique_ptr<ChatMessage> notice;
    ASSERT_TRUE(WaitUntil([&] {
        while ((notice = other->PopIncomingMessage()) != nullptr)
            if (notice->fTyping)
                return true;
        return false;
    }));
    EXPECT_EQ(notice->from, u"111111");
    EXPECT_TRUE(notice->text.empty());

    other->SetStatus({StatusEntry(ImStatusAway, u"на обеде")});
    EXPECT_TRUE(WaitUntil([&] {
        return statusOf(*session, u"222222") ==
               std::make_pair(int(ImStatusAway), std::u16string(u"на обеде"));
    }));

    session->DeleteContact(u"222222");
    EXPECT_TRUE(WaitUntil([&] { return server->ListOf("111111")->buddies.empty(); }));
    EXPECT_TRUE(WaitUntil([&] { return statusOf(*session, u"222222").first == -1; }));
}

// A contact still waiting for its authorisation moves to another group and
// stays in the server's list, still waiting: the server refuses it back
// without its waiting mark.
TEST_F(IcqCommands, AContactAwaitingAuthorisationSurvivesAMove) {
    peer::Scenario scenario = peer::MakeScenario("empty");
    scenario.keepLists = true;
    scenario.roster.groups = {{1, "Друзья"}, {2, "Работа"}};
    scenario.directory["222222"].authRequired = true;
    Start(std::move(scenario));
    session->SetStatus(Status(ImStatusOnline));
    ASSERT_TRUE(Online());
    session->AddContact(u"222222", u"Боря", 1, u"Это Аня");
    auto buddies = [&] { return server->ListOf("111111")->buddies; };
    ASSERT_TRUE(WaitUntil([&] { return buddies().size() == 1; }));
    ASSERT_TRUE(buddies()[0].awaitingAuthorization);
    ASSERT_TRUE(
        WaitUntil([&] { return session->GetContactList()->FindContact(u"222222") != nullptr; }));

    session->ModifyContact(u"222222", u"", 2, u"");
    ASSERT_TRUE(WaitUntil([&] {
        auto now = buddies();
        return now.size() == 1 && now[0].groupId == 2;
    }));
    EXPECT_TRUE(buddies()[0].awaitingAuthorization);
}

}  // namespace
