// Changes of listed contacts made before the server has read them: the lists
// merged meanwhile keep them, until a connection that begins after their
// sending, whose list the server made with them.
#include <string>
#include <vector>

#include "tests/ovtp/OvtpOpsFixture.h"

namespace {

using namespace peers::ovtp;

class OvtpWaitingChangesTest : public OvtpOpsTest {
protected:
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
        list.contacts = {ivan, anna};
        return list;
    }
    // The session thread's part: the last request went out whole.
    void SendLast() { im.ops.NoteSent(*im.sent.back()); }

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
};

TEST_F(OvtpWaitingChangesTest, AChangeStaysOverListsUntilAConnectionAfterItsSending) {
    DeliverList(ServerList());
    const Shown changed{u"Ваня", u"79161234567", u"Work"};
    im.ModifyContact(u"ivan@example.ru", u"Ваня", 1, u"79161234567");
    ASSERT_EQ(SentCodes(), (std::vector<uint32_t>{code::kModifyContact}));

    // Queued across a new connection, then sent on it after its list came,
    // or before: every list up to the next connection is laid over.
    im.ops.ForgetSentChanges();
    DeliverList(ServerList());
    EXPECT_EQ(Ivan(), changed);
    SendLast();
    DeliverList(ServerList());
    EXPECT_EQ(Ivan(), changed);

    // The next connection's list was made with the change: it holds, as
    // the server now has it, whatever another client did since.
    im.ops.ForgetSentChanges();
    DeliverList(ServerList(u"380441234567"));
    EXPECT_EQ(Ivan(), (Shown{u"Иван", u"380441234567", u"Друзья"}));
}

TEST_F(OvtpWaitingChangesTest, ADeletionKeepsTheContactOutOfListsUntilItIsOnTheServer) {
    DeliverList(ServerList());
    im.DeleteContact(u"ivan@example.ru");
    ASSERT_EQ(Contact(u"ivan@example.ru"), nullptr);
    im.ops.ForgetSentChanges();
    DeliverList(ServerList());
    EXPECT_EQ(Contact(u"ivan@example.ru"), nullptr);
    EXPECT_NE(Contact(u"anna@example.ru"), nullptr);
    EXPECT_TRUE(im.ops.IsDeletionWaiting(u"ivan@example.ru"));
    EXPECT_FALSE(im.ops.IsDeletionWaiting(u"anna@example.ru"));

    SendLast();
    im.ops.ForgetSentChanges();
    EXPECT_FALSE(im.ops.IsDeletionWaiting(u"ivan@example.ru"));
    // Listed again by the server (added back elsewhere): it shows.
    DeliverList(ServerList());
    EXPECT_NE(Contact(u"ivan@example.ru"), nullptr);
}

}  // namespace
