// Changes of listed contacts the server has not acknowledged: the lists
// merged meanwhile keep them, and at each new connection they wait for its
// list and go out once more, with that list's ids, until the server's
// answer comes. Changes stored by an earlier run are taken in the same way.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/ovtp/OvtpOpsFixture.h"

namespace {

using namespace peers::ovtp;

class OvtpWaitingChangesTest : public OvtpOpsTest {
protected:
    void SetUp() override {
        OvtpOpsTest::SetUp();
        // im.sent stands for the send queue up to the first packet not yet
        // sent; a new connection takes queued packets out of it.
        im.ops.takeOutQueued = [this](const std::vector<uint32_t>& sequences) {
            std::lock_guard<std::mutex> guard(im.sentLock);
            std::erase_if(im.sent, [&](const auto& packet) {
                return std::find(sequences.begin(), sequences.end(), packet->presetSequence) !=
                       sequences.end();
            });
            sentOut = std::min(sentOut, im.sent.size());
        };
        im.ops.onChangeDone = [this](const std::u16string& uid, uint64_t edit) {
            done.emplace_back(uid, edit);
        };
    }

    // Ivan in "Друзья", Anna in "Work", no numbers.
    static ContactList ServerList(const std::u16string& ivanPhones = u"") {
        ContactList list;
        list.groups = {{0, u"Друзья"}, {0, u"Work"}};
        ClContact ivan;
        ivan.address = u"ivan@example.ru";
        ivan.nickname = u"Иван";
        ivan.phones = ivanPhones;
        ClContact anna;
        anna.groupId = 1;
        anna.address = u"anna@example.ru";
        anna.nickname = u"Anna";
        anna.flags = 0x20;
        list.contacts = {ivan, anna};
        return list;
    }
    // The list with a contact in front of the others: each of them comes
    // one place later and gets the next id.
    static ContactList ServerListAfter(const std::u16string& address) {
        ContactList list = ServerList();
        ClContact first;
        first.address = address;
        first.nickname = u"Первый";
        list.contacts.insert(list.contacts.begin(), first);
        return list;
    }
    // The session thread's part: every queued packet goes out whole.
    void SendQueued() {
        for (; sentOut < im.sent.size(); ++sentOut) {
            im.ops.NoteSent(*im.sent[sentOut]);
        }
    }
    void Answer(uint32_t code) { Deliver(code, {}); }
    ModifyContactRequest LastChange() {
        for (auto it = im.sent.rbegin(); it != im.sent.rend(); ++it) {
            if ((*it)->messageCode == code::kModifyContact) {
                Decoded<ModifyContactRequest> change = DecodeModifyContact(BodyOf(**it));
                EXPECT_TRUE(change) << change.error;
                return change ? *change : ModifyContactRequest{};
            }
        }
        ADD_FAILURE() << "no change queued";
        return {};
    }

    struct Shown {
        std::u16string nickname, phones, group;
        bool operator==(const Shown&) const = default;
    };
    Shown Ivan() {
        CVelotakContact* ivan = Contact(u"ivan@example.ru");
        if (ivan == nullptr) {
            return {u"(none)", {}, {}};
        }
        ZENTO_CAutoCriticalSection guard(&ivan->lock);
        return {ivan->nickname, ivan->phones, ivan->group ? ivan->group->nickname : u"(none)"};
    }

    size_t sentOut = 0;
    std::vector<std::pair<std::u16string, uint64_t>> done;
};

TEST_F(OvtpWaitingChangesTest, AChangeStaysOverListsAndGoesAgainUntilTheServerAnswersIt) {
    DeliverList(ServerList());
    const Shown changed{u"Ваня", u"79161234567", u"Work"};
    im.ModifyContact(u"ivan@example.ru", u"Ваня", 1, u"79161234567");
    ASSERT_EQ(SentCodes(), (std::vector<uint32_t>{code::kModifyContact}));

    // Still queued when a new connection begins: it waits for that
    // connection's list and goes once, with that list's id.
    im.ops.BeginConnection();
    DeliverList(ServerListAfter(u"olga@example.ru"));
    EXPECT_EQ(Ivan(), changed);
    ASSERT_EQ(im.sent.size(), 1u);
    EXPECT_EQ(LastChange().contactId, 21u);
    EXPECT_EQ(LastChange().phones, "79161234567");
    SendQueued();
    // A list merged before the answer is laid over too, and sends nothing.
    DeliverList(ServerListAfter(u"olga@example.ru"));
    EXPECT_EQ(Ivan(), changed);
    EXPECT_EQ(im.sent.size(), 1u);

    // Sent, but the connection ended before the answer: the server may
    // never have read it.
    im.ops.BeginConnection();
    DeliverList(ServerList(u"380441234567"));
    EXPECT_EQ(Ivan(), changed);
    ASSERT_EQ(SentCodes(), (std::vector<uint32_t>{code::kModifyContact, code::kModifyContact}));
    EXPECT_EQ(LastChange().contactId, 20u);
    EXPECT_TRUE(done.empty());

    SendQueued();
    Answer(code::kModifyContactAck);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, u"ivan@example.ru");
    EXPECT_FALSE(im.ops.StoredChangeOf(u"ivan@example.ru").has_value());
    // The server has it: its lists hold as it does, whatever another client
    // did since.
    im.ops.BeginConnection();
    DeliverList(ServerList(u"380441234567"));
    EXPECT_EQ(Ivan(), (Shown{u"Иван", u"380441234567", u"Друзья"}));
    EXPECT_EQ(im.sent.size(), 2u);
}

TEST_F(OvtpWaitingChangesTest, ADeletionKeepsTheContactOutOfListsUntilTheServerAnswersIt) {
    DeliverList(ServerList());
    im.DeleteContact(u"anna@example.ru");
    ASSERT_EQ(Contact(u"anna@example.ru"), nullptr);
    SendQueued();
    im.ops.BeginConnection();
    DeliverList(ServerListAfter(u"olga@example.ru"));
    EXPECT_EQ(Contact(u"anna@example.ru"), nullptr);
    EXPECT_NE(Contact(u"ivan@example.ru"), nullptr);
    EXPECT_TRUE(im.ops.IsDeletionWaiting(u"anna@example.ru"));
    EXPECT_FALSE(im.ops.IsDeletionWaiting(u"ivan@example.ru"));
    // Sent again with the id and the flags of the list that still holds it.
    ASSERT_EQ(im.sent.size(), 2u);
    EXPECT_EQ(LastChange().address, "anna@example.ru");
    EXPECT_EQ(LastChange().contactId, 22u);
    EXPECT_EQ(LastChange().flags, contact_flag::kRemoved);
    EXPECT_EQ(LastChange().groupId, 1u);

    SendQueued();
    Answer(code::kModifyContactAck);
    EXPECT_FALSE(im.ops.IsDeletionWaiting(u"anna@example.ru"));
    // Listed again by the server (added back elsewhere): it shows.
    DeliverList(ServerList());
    EXPECT_NE(Contact(u"anna@example.ru"), nullptr);
}

// Answers come in the order of the connection's adds and changes: the
// answer of an older edit of a contact leaves its newer edit waiting, and
// an add's answer is not a change's.
TEST_F(OvtpWaitingChangesTest, AnAnswerTakesTheEditItAnswersAndNoOther) {
    DeliverList(ServerList());
    im.ModifyContact(u"ivan@example.ru", u"Ваня", 0, u"111");
    SendQueued();
    im.AddContact(u"new@example.ru", u"Новый", 0, u"");
    im.ModifyContact(u"ivan@example.ru", u"Ваня", 0, u"222");
    SendQueued();
    const uint64_t newer = im.ops.StoredChangeOf(u"ivan@example.ru")->edit;

    Answer(code::kModifyContactAck);  // the first change of Ivan
    EXPECT_TRUE(done.empty());
    Answer(code::kAddContactAck);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, u"new@example.ru");
    Answer(code::kModifyContactAck);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[1], std::make_pair(std::u16string(u"ivan@example.ru"), newer));
    // An answer to nothing sent changes nothing.
    Answer(code::kModifyContactAck);
    EXPECT_EQ(done.size(), 2u);
}

// What an earlier run stored, taken in before the first list: each change
// is laid over that list and goes out once with its ids; one the list
// leaves nothing to do for is done without a packet.
TEST_F(OvtpWaitingChangesTest, ChangesStoredByAnEarlierRunGoOutOnceAfterTheFirstList) {
    auto stored = [](std::u16string uid, std::u16string nickname, std::u16string phones,
                     int32_t group, int32_t flags) {
        WaitingRecord record;
        record.kind = kWaitingContactChange;
        record.uid = std::move(uid);
        record.text = std::move(nickname);
        record.phones = std::move(phones);
        record.groupId = group;
        record.flags = flags;
        return record;
    };
    const std::vector<WaitingRecord> records = {
        stored(u"ivan@example.ru", u"Ваня", u"79161234567", 1, 0),
        stored(u"anna@example.ru", u"Anna", u"", 1, kWaitingRemoved),
        stored(u"gone@example.ru", u"Ушёл", u"", 0, kWaitingRemoved),
        stored(u"left@example.ru", u"Ушла", u"123", 0, 0),
        stored(u"new@example.ru", u"Новый", u"", 0, kWaitingAdded),
    };
    std::vector<uint64_t> edits;
    for (const WaitingRecord& record : records) {
        edits.push_back(im.ops.RestoreChange(record));
        EXPECT_NE(edits.back(), 0u);
    }
    EXPECT_EQ(im.ops.RestoreChange(records[0]), 0u);  // one per contact
    EXPECT_TRUE(im.ops.IsDeletionWaiting(u"anna@example.ru"));
    EXPECT_TRUE(im.sent.empty());

    DeliverList(ServerListAfter(u"olga@example.ru"));
    EXPECT_EQ(Ivan(), (Shown{u"Ваня", u"79161234567", u"Work"}));
    EXPECT_EQ(Contact(u"anna@example.ru"), nullptr);
    CVelotakContact* added = Contact(u"new@example.ru");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->nickname, u"Новый");
    EXPECT_TRUE(added->IsNotAuthorized());

    std::vector<std::string> changed;
    std::vector<std::pair<uint32_t, std::string>> others;
    for (const auto& packet : im.sent) {
        const Bytes body = BodyOf(*packet);
        if (packet->messageCode == code::kModifyContact) {
            const Decoded<ModifyContactRequest> change = DecodeModifyContact(body);
            ASSERT_TRUE(change) << change.error;
            changed.push_back(change->address + " id " + std::to_string(change->contactId) +
                              " flags " + std::to_string(change->flags) + " group " +
                              std::to_string(change->groupId) + " phones " + change->phones);
        } else if (packet->messageCode == code::kAddContact) {
            const Decoded<AddContactRequest> add = DecodeAddContact(body);
            ASSERT_TRUE(add) << add.error;
            others.emplace_back(packet->messageCode, add->address);
        } else {
            others.emplace_back(packet->messageCode, *DecodeAuthorize(body));
        }
    }
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(changed, (std::vector<std::string>{"anna@example.ru id 22 flags 1 group 1 phones ",
                                                 "ivan@example.ru id 21 flags 0 group 1 phones "
                                                 "79161234567"}));
    EXPECT_EQ(others,
              (std::vector<std::pair<uint32_t, std::string>>{
                  {code::kAddContact, "new@example.ru"}, {code::kAuthorize, "new@example.ru"}}));
    std::sort(done.begin(), done.end());
    EXPECT_EQ(done, (std::vector<std::pair<std::u16string, uint64_t>>{
                        {u"gone@example.ru", edits[2]}, {u"left@example.ru", edits[3]}}));

    // A second list before the answers sends nothing again.
    const size_t queued = im.sent.size();
    DeliverList(ServerListAfter(u"olga@example.ru"));
    EXPECT_EQ(im.sent.size(), queued);
    EXPECT_EQ(Contact(u"anna@example.ru"), nullptr);
}

// An add the server may not have read stays an add through later edits of
// the contact: after a new connection it goes again as one, as the latest
// edit left it.
TEST_F(OvtpWaitingChangesTest, AnAddChangedBeforeItsAnswerGoesAgainAsAnAdd) {
    DeliverList(ServerList());
    im.AddContact(u"new@example.ru", u"Новый", 0, u"Добавь меня");
    SendQueued();
    im.ModifyContact(u"new@example.ru", u"Коля", 1, u"79160000000");
    im.ops.BeginConnection();
    DeliverList(ServerList());
    ASSERT_NE(Contact(u"new@example.ru"), nullptr);
    EXPECT_EQ(Contact(u"new@example.ru")->phones, u"79160000000");
    ASSERT_GE(im.sent.size(), 2u);
    const auto& add = im.sent[im.sent.size() - 2];
    ASSERT_EQ(add->messageCode, code::kAddContact);
    const Decoded<AddContactRequest> request = DecodeAddContact(BodyOf(*add));
    ASSERT_TRUE(request) << request.error;
    EXPECT_EQ(request->nickname, u"Коля");
    EXPECT_EQ(request->groupId, 1u);
    EXPECT_EQ(request->phones, "79160000000");
    EXPECT_EQ(request->authText, u"Добавь меня");
    EXPECT_EQ(im.sent.back()->messageCode, code::kAuthorize);
    // The change queued before the connection began does not go as well.
    EXPECT_EQ(std::count_if(im.sent.begin(), im.sent.end(),
                            [](const auto& p) { return p->messageCode == code::kModifyContact; }),
              0);

    // A deletion ends it: a contact the server does not list is deleted there.
    im.DeleteContact(u"new@example.ru");
    im.ops.BeginConnection();
    DeliverList(ServerList());
    EXPECT_EQ(Contact(u"new@example.ru"), nullptr);
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(done.back().first, u"new@example.ru");
}

}  // namespace
