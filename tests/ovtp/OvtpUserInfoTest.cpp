// Searches, user-information answers and status changes of other users,
// driven with bodies alone through the session's user-information side.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ovtp/CVelotakUserInfo.h"
#include "tests/ovtp/OvtpOpsFixture.h"

namespace {

namespace po = peers::ovtp;
using Records = std::vector<ContactInfoRecord>;

// Receives answers the way a screen does, and owns what it gets.
class AnswerSink : public IObjectSignalHandler {
public:
    // Static because a target carries a plain function pointer: the object comes back as the first
    // argument and is cast to the sink. The parameter is the address of a heap vector, or 0 for an
    // answer without records. The reset takes ownership and frees what an earlier call left.
    static int OnAnswer(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t parameter) {
        auto* self = static_cast<AnswerSink*>(object);
        self->calls++;
        self->records.reset(reinterpret_cast<Records*>(parameter));
        return 0;
    }
    // The target holds a raw pointer to this sink, so the sink has to outlive the delivery or be
    // withdrawn first with WithdrawAnswers.
    AnswerTarget Target() { return AnswerTarget{this, &AnswerSink::OnAnswer, 0}; }

    int calls = 0;
    // Null both before any call and after a failed answer, so tests check calls first to tell the
    // two apart.
    std::unique_ptr<Records> records;
};

// Search sends through the side into im.sent, Answer and Status feed bodies back in, and the
// results show in a sink, in im's queue or on a listed contact.
class UserInfoTest : public OvtpOpsTest {
protected:
    void SetUp() override {
        OvtpOpsTest::SetUp();
        // The expected records carry this number as their account_id.
        im.SetAccountId(12);
        // The side reaches the session only through these three callbacks. They capture the
        // fixture; side is a member of the derived class and so is destroyed before anything the
        // base holds.
        side = std::make_unique<CVelotakUserInfo>(
            im, [this] { return im.ops.TakeRequestSequence(); },
            [this](std::unique_ptr<OpsProtocol::COvtpMessage> m) {
                // Packets are kept instead of going out, so tests can read their sequence and
                // body.
                im.sent.push_back(std::move(m));
            },
            [this](const std::u16string& uid) { return im.ops.CreateNotInListContact(uid); });
    }

    void Search(std::u16string uid, const AnswerTarget* target = nullptr) {
        SearchQuery query;
        query.fields[0] = std::move(uid);
        side->SearchContacts(query, target);
    }

    // The answer as the dispatcher hands it on: the header with its sequence, then the body.
    void Answer(uint32_t sequence, const Bytes& body) {
        // The whole packet is built just to get a genuine header; its first kOvtpHeaderSize bytes
        // are copied and the body is written apart from them.
        Bytes packet = po::BuildPacket(0x1028, sequence, body);
        OpsProtocol::COvtpMessage record(OpsProtocol::COvtpMessage::Kind{11});
        std::memcpy(record.header, packet.data(), kOvtpHeaderSize);
        // An empty vector's data() may be null, so nothing is written for it.
        if (!body.empty())
            record.body.Write(body.data(), static_cast<int>(body.size()));
        side->OnUserInfo(record);
    }
    void Status(const po::StatusChange& change) {
        // Unlike an answer, a status change is read from its body alone, without a header. The
        // handler is expected to return 0 here every time, also when it changes nothing.
        Bytes body = po::BuildStatusChange(change);
        ZENTO_CBufferInputStream in(body.data(), static_cast<int>(body.size()));
        EXPECT_EQ(side->OnUserStatus(in), 0);
    }

    // Needs at least one packet in im.sent: back() on an empty vector is undefined.
    uint32_t LastSequence() const { return im.sent.back()->presetSequence; }
    // Drains the queue, so a second call sees only what was queued after the first.
    Records Queued() {
        Records out;
        while (auto r = im.PopContactInfo()) out.push_back(*r);
        return out;
    }

    std::unique_ptr<CVelotakUserInfo> side;
};

using OvtpSearchTest = UserInfoTest;
using OvtpUserInfoTest = UserInfoTest;
using OvtpStatusTest = UserInfoTest;

TEST_F(OvtpSearchTest, NothingBeforeTheListNorForAPhoneContact) {
    AnswerSink sink;
    AnswerTarget target = sink.Target();
    Search(u"ivan@example.ru", &target);
    EXPECT_TRUE(im.sent.empty());
    EXPECT_TRUE(im.pendingAnswers.empty());

    // With the list present the first reason to refuse is gone, and only the kind of contact can
    // stop the next search.
    DeliverList(po::SampleContactList());
    std::u16string phoneUid;
    for (const auto& [uid, contact] : im.contactList->contacts) {
        if (contact->IsPhoneContact())
            phoneUid = uid;
    }
    // Without a phone contact in the sample, the search below would run with an empty uid and
    // prove nothing about phone contacts.
    ASSERT_FALSE(phoneUid.empty());
    Search(phoneUid, &target);
    EXPECT_TRUE(im.sent.empty());
    EXPECT_TRUE(im.pendingAnswers.empty());
}

TEST_F(OvtpSearchTest, RequestCarriesTheCountedSequenceAndOnlyATargetWithACallbackWaits) {
    DeliverList(po::SampleContactList());
    AnswerSink sink;
    AnswerTarget target = sink.Target();
    Search(u"ivan@example.ru", &target);
    ASSERT_EQ(im.sent.size(), 1u);
    EXPECT_EQ(im.sent[0]->messageCode, 0x1029u);
    const uint32_t first = LastSequence();
    EXPECT_NE(first, 0u);
    auto decoded = po::DecodeSearch(BodyOf(*im.sent[0]));
    ASSERT_TRUE(decoded) << decoded.error;
    EXPECT_EQ(decoded->at(0), u"ivan");
    EXPECT_EQ(decoded->at(1), u"example.ru");
    // The waiting target is filed under the sequence of the packet sent, which is how the answer
    // finds it.
    ASSERT_EQ(im.pendingAnswers.count(first), 1u);

    // A target without a function counts as no target: both searches below go out, making three
    // packets, yet only the first one waits.
    AnswerTarget noCallback{&sink, nullptr, 0};
    Search(u"anna@example.ru", &noCallback);
    Search(u"anna@example.ru", nullptr);
    ASSERT_EQ(im.sent.size(), 3u);
    EXPECT_NE(im.sent[1]->presetSequence, first);
    EXPECT_EQ(im.pendingAnswers.size(), 1u);
}

TEST_F(OvtpUserInfoTest, RowsBecomeRecordsInOrderForTheWaitingTarget) {
    DeliverList(po::SampleContactList());
    AnswerSink sink;
    AnswerTarget target = sink.Target();
    Search(u"ivan", &target);
    Answer(LastSequence(), po::BuildRecordTable(po::DirectoryTable(po::SampleDirectory())));
    // An awaited answer goes to its target alone, so the event for the queue stays unset.
    EXPECT_FALSE(EventSet(ImEventContactInfoReceived));
    // The answer only queues the call; the sink is reached when the waiter runs its actions.
    waiter.RunActions();
    ASSERT_EQ(sink.calls, 1);
    ASSERT_NE(sink.records, nullptr);
    const Records& got = *sink.records;
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].uid, u"ivan@example.ru");
    EXPECT_EQ(got[1].uid, u"anna@example.ru");
    EXPECT_EQ(got[2].uid, u"ivan@mail.example.ru");
    // Each from its own row, by the mapping.
    EXPECT_EQ(got[0].account_id, 12);
    EXPECT_EQ(got[0].country, u"25");
    EXPECT_EQ(got[0].region, u"Москва");
    EXPECT_EQ(got[0].birth_day, u"1980-05-17");
    EXPECT_EQ(got[0].status_uri, u"status_chat");
    EXPECT_EQ(got[0].status_title, u"Поболтаем?");
    EXPECT_EQ(got[2].lastname, u"Сидоров");
    EXPECT_EQ(got[1].nickname, u"Anna K.");
    EXPECT_EQ(got[1].phone, u"79001112233");
    EXPECT_EQ(got[1].gender, u"2");
    // Fields the mapping has no column for stay empty instead of picking up a neighbouring cell.
    for (const ContactInfoRecord& r : got) {
        EXPECT_TRUE(r.city.empty() && r.street.empty() && r.birth_month.empty() &&
                    r.phoneE.empty() && r.online.empty() && r.email.empty());
        EXPECT_NE(r.dwInfoStatus, 0u);
    }
    // Contacts of the list carry their group; others 0.
    EXPECT_EQ(got[0].group_id, Contact(u"ivan@example.ru")->group->id);
    EXPECT_EQ(got[1].group_id, Contact(u"anna@example.ru")->group->id);
    EXPECT_NE(got[0].group_id, got[1].group_id);
    EXPECT_EQ(got[2].group_id, 0);
    EXPECT_TRUE(im.pendingAnswers.empty());
    EXPECT_TRUE(Queued().empty());
}

TEST_F(OvtpUserInfoTest, FailedAndEmptyAnswers) {
    DeliverList(po::SampleContactList());
    struct Case {
        const char* name;
        Bytes body;
        bool emptyVector;  // else null
    };
    po::RecordTable failed;
    failed.status = 2;
    po::RecordTable noRows = po::DirectoryTable({});
    po::RecordTable cutRow = po::DirectoryTable(po::SampleDirectory());
    Bytes cut = po::BuildRecordTable(cutRow);
    cut.resize(cut.size() - 3);
    po::RecordTable unnamed;
    unnamed.columns = {"Other"};
    unnamed.rows = {{"x"}};
    // The last body keeps the first 16 + 16 * 4 + 200 = 280 bytes of the cut table, so the sample
    // table must stay at least that long. It has a cell area, which gives an empty vector; the
    // three bodies before it give null.
    const Case cases[] = {
        {"status 2", po::BuildRecordTable(failed), false},
        {"no cell area", po::BuildRecordTable(noRows), false},
        {"short header", Bytes{1, 0, 0}, false},
        {"cell area without a whole row", Bytes(cut.begin(), cut.begin() + 16 + 16 * 4 + 200),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh sink for each case, so the count and the records start from nothing.
        AnswerSink sink;
        AnswerTarget target = sink.Target();
        Search(u"ivan@example.ru", &target);
        Answer(LastSequence(), c.body);
        waiter.RunActions();
        ASSERT_EQ(sink.calls, 1);
        EXPECT_EQ(sink.records != nullptr, c.emptyVector);
        if (sink.records) {
            EXPECT_TRUE(sink.records->empty());
        }
        // Without a waiting target: event 4 and nothing queued.
        Answer(LastSequence(), c.body);
        // The repeat has the same sequence, but the first answer already took the waiting entry,
        // so it is handled as one nobody waits for.
        EXPECT_TRUE(EventSet(ImEventContactInfoReceived));
        EXPECT_TRUE(Queued().empty());
    }
    // A row without the address columns gives the uid "@".
    AnswerSink sink;
    AnswerTarget target = sink.Target();
    Search(u"x", &target);
    Answer(LastSequence(), po::BuildRecordTable(unnamed));
    waiter.RunActions();
    ASSERT_TRUE(sink.records && sink.records->size() == 1u);
    // Both halves of the address are empty and are still joined by "@"; the row is kept, not
    // dropped.
    EXPECT_EQ((*sink.records)[0].uid, u"@");
}

TEST_F(OvtpUserInfoTest, UnawaitedAnswerQueuesOnlyAddressesAskedSinceConnecting) {
    DeliverList(po::SampleContactList());
    const Bytes all = po::BuildRecordTable(po::DirectoryTable(po::SampleDirectory()));
    // Nothing asked: a server's records about anyone are dropped.
    Answer(500, all);
    EXPECT_TRUE(EventSet(ImEventContactInfoReceived));
    EXPECT_TRUE(Queued().empty());

    Search(u"IVAN@example.ru");  // no target: the profile screen waits for event 4
    Search(u"anna@example.ru");
    Answer(LastSequence() + 40, all);  // a sequence no one waits for
    EXPECT_TRUE(EventSet(ImEventContactInfoReceived));
    Records queued = Queued();  // newest first
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].uid, u"anna@example.ru");
    EXPECT_EQ(queued[1].uid, u"ivan@example.ru");

    // The same table that queued two records now queues none, since what was asked before no
    // longer counts.
    side->ForgetAskedAddresses();
    Answer(LastSequence(), all);
    EXPECT_TRUE(Queued().empty());
}

TEST_F(OvtpUserInfoTest, AWithdrawnTargetIsNotCalledAndItsRecordsAreFreed) {
    DeliverList(po::SampleContactList());
    AnswerSink sink;
    AnswerTarget target = sink.Target();
    Search(u"ivan@example.ru", &target);
    Answer(LastSequence(), po::BuildRecordTable(po::DirectoryTable(po::SampleDirectory())));
    // Comes after the answer and before the actions run, so a delivery already queued must be
    // dropped, not just a waiting entry.
    im.WithdrawAnswers(&sink);
    waiter.RunActions();
    EXPECT_EQ(sink.calls, 0);
}

TEST(OvtpStatusPresenceTest, StatusWordAndUriGiveTheState) {
    struct Case {
        uint32_t status;
        const char16_t* uri;
        int32_t state;
    };
    // The URI refines status 4 and is matched exactly: "status_chat" gives free for chat,
    // "STATUS_CHAT" only online. A word with no state of its own, such as 0x15, reads as online.
    // With the top bit set, 0x80000001 ends as 1 does and 0x80000000 as 0 does, even beside a chat
    // URI.
    const Case cases[] = {
        {0x0, u"", ImStatusOffline},
        {0x1, u"", ImStatusOnline},
        {0x2, u"", ImStatusAway},
        {0x13, u"", ImStatusNotAuthorized},
        {0x4, u"status_dnd", ImStatusDoNotDisturb},
        {0x4, u"status_chat", ImStatusFreeForChat},
        {0x4, u"STATUS_CHAT", ImStatusOnline},
        {0x4, u"", ImStatusOnline},
        {0x15, u"", ImStatusOnline},
        {0x80000001, u"", ImStatusOnline},
        {0x80000000, u"status_chat", ImStatusOffline},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PresenceFromUserStatus(c.status, ZENTO_CString(c.uri)), c.state)
            << std::hex << c.status;
    }
}

TEST_F(OvtpStatusTest, UpdatesAListedContactAndSetsItsEvent) {
    DeliverList(po::SampleContactList());
    CVelotakContact* anna = Contact(u"anna@example.ru");
    ASSERT_NE(anna, nullptr);
    // Clears whatever merging the list left set, so the check at the end can only see the status
    // change.
    anna->event->TakeSet();
    po::StatusChange change;
    change.status = 4;
    change.uri = "status_chat";
    change.title = u"Поболтаем";
    change.description = u"жду звонка";
    change.address = u"anna@example.ru";
    Status(change);
    EXPECT_EQ(anna->statusId, ImStatusFreeForChat);
    // The text shown comes from the description, not from the title.
    EXPECT_EQ(anna->statusText, u"жду звонка");
    EXPECT_TRUE(anna->event->TakeSet());
}

// The microblog text the list gave a contact stays in entry 0: a presence
// change appends its own empty entry after it, once.
TEST_F(OvtpStatusTest, PresenceChangeKeepsTheMicroblogText) {
    DeliverList(po::SampleContactList());
    CVelotakContact* ivan = Contact(u"ivan@example.ru");
    ASSERT_NE(ivan, nullptr);
    // A copy, because the status changes below alter the contact's own list.
    const StatusList listed = ivan->statusList;
    ASSERT_FALSE(listed.empty());
    ASSERT_EQ(listed.front(), StatusEntry(0, u"Занят"));
    po::StatusChange change;
    change.status = 2;
    change.description = u"ушёл";
    change.address = u"ivan@example.ru";
    Status(change);
    StatusList expected = listed;
    // One empty entry with id 0 is expected after the listed ones, and three changes in all still
    // leave just that one.
    expected.emplace_back(0);
    EXPECT_EQ(ivan->statusList, expected);
    EXPECT_EQ(ivan->statusId, ImStatusAway);
    EXPECT_EQ(ivan->statusText, u"ушёл");
    // Further changes add no more entries.
    Status(change);
    Status(change);
    EXPECT_EQ(ivan->statusList, expected);
}

TEST_F(OvtpStatusTest, UnknownAddressBecomesATemporaryContactAndShortBodiesAreHarmless) {
    Status(po::StatusChange{});  // no list yet: nothing
    EXPECT_EQ(im.contactList, nullptr);

    DeliverList(po::SampleContactList());
    po::StatusChange change;
    change.status = 2;
    change.address = u"stranger@example.ru";
    Status(change);
    CVelotakContact* stranger = Contact(u"stranger@example.ru");
    ASSERT_NE(stranger, nullptr);
    EXPECT_TRUE(stranger->IsTemporary());
    ASSERT_NE(stranger->group, nullptr);
    EXPECT_EQ(stranger->group->id, kNoGroupId);
    EXPECT_EQ(stranger->statusId, ImStatusAway);

    // A body cut inside the texts: empty texts, state from the word read.
    Bytes body = po::BuildStatusChange(change);
    ZENTO_CBufferInputStream cut(body.data(), 6);
    // An unknown address creates a contact, as above, so the count shows that a missing address
    // does not create one.
    const size_t before = im.contactList->contacts.size();
    EXPECT_EQ(side->OnUserStatus(cut), 0);
    EXPECT_EQ(im.contactList->contacts.size(), before);  // no address, no one changed
    EXPECT_EQ(stranger->statusId, ImStatusAway);
}

}  // namespace
