#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "imcore/CCntList.h"
#include "imcore/CContactRef.h"
#include "imcore/UidOrder.h"
#include "tests/imcore/FakeSession.h"

namespace {

std::atomic<int> g_destroyed{0};

// A contact whose destruction the tests can see.
class Tracked : public CContact {
public:
    explicit Tracked(std::u16string key, std::u16string name = {}) {
        uid = std::move(key);
        nickname = std::move(name);
    }
    ~Tracked() override { ++g_destroyed; }
};

class TrackedGroup : public CContactGroup {
public:
    explicit TrackedGroup(int32_t groupId) { id = groupId; }
    ~TrackedGroup() override { ++g_destroyed; }
};

class CCntListTest : public ::testing::Test {
protected:
    void SetUp() override { g_destroyed = 0; }
};

}  // namespace

TEST_F(CCntListTest, MergeSharesObjectsAndKeepsEntriesTheOtherLacks) {
    Tracked a(u"a");
    Tracked b(u"b");
    Tracked b2(u"b");
    Tracked c(u"c");
    TrackedGroup g1(1);
    TrackedGroup g1other(1);
    CCntList other;
    other.contacts = {{u"a", &a}, {u"b", &b}};
    other.groups = {{1, &g1other}};
    CCntList mine;
    mine.contacts = {{u"b", &b2}, {u"c", &c}};
    mine.groups = {{1, &g1}};

    mine.Merge(&other);

    EXPECT_EQ(mine.contacts.size(), 3u);
    EXPECT_EQ(mine.contacts[u"a"], &a);
    EXPECT_EQ(mine.contacts[u"b"], &b);
    EXPECT_EQ(mine.contacts[u"c"], &c);
    EXPECT_EQ(mine.groups[1], &g1other);
    EXPECT_EQ(g_destroyed, 0);  // b2 and g1 were only overwritten
    EXPECT_EQ(mine.FindContact(u"a"), &a);
    EXPECT_EQ(mine.FindContact(u"zz"), nullptr);
}

TEST_F(CCntListTest, ViewsNeverDeleteAnything) {
    auto a = std::make_unique<Tracked>(u"a");
    auto a2 = std::make_unique<Tracked>(u"a");
    auto g = std::make_unique<TrackedGroup>(5);
    {
        CCntList view;
        view.AddContact(a.get());
        view.AddContact(a2.get());
        view.AddGroup(g.get());
        view.RemoveGroup(g.get());
        view.RemoveContact(a2.get());
        EXPECT_TRUE(view.contacts.empty());
        EXPECT_TRUE(view.groups.empty());
    }
    EXPECT_EQ(g_destroyed, 0);
}

TEST_F(CCntListTest, SessionListReplacesIntoItsKeep) {
    auto keep = std::make_shared<CContactKeep>();
    auto list = std::make_unique<CCntList>(nullptr, keep);
    int avatar = 0;
    auto* old = new Tracked(u"a", u"old");
    old->screenData = &avatar;
    list->AddContact(old);
    list->AddContact(old);  // the very same object: nothing happens to it
    auto* fresh = new Tracked(u"a", u"new");
    list->AddContact(fresh);

    EXPECT_EQ(list->contacts.size(), 1u);
    EXPECT_EQ(list->contacts[u"a"], fresh);
    EXPECT_EQ(fresh->screenData, &avatar);  // handed on
    EXPECT_EQ(g_destroyed, 0);              // the old one lives on in the keep
    EXPECT_EQ(old->nickname, u"old");
    EXPECT_TRUE(keep->Holds(old));

    list.reset();
    EXPECT_EQ(g_destroyed, 0);  // the session still holds the keep
    keep.reset();
    EXPECT_EQ(g_destroyed, 2);
}

TEST_F(CCntListTest, RemoveLeavesObjectsAliveAndNoEntryBehind) {
    auto keep = std::make_shared<CContactKeep>();
    {
        CCntList list(nullptr, keep);
        auto* a = new Tracked(u"a");
        auto* g = new TrackedGroup(7);
        list.AddContact(a);
        list.AddGroup(g);

        list.RemoveContact(a);
        EXPECT_EQ(list.contacts.count(u"a"), 0u);
        list.RemoveGroup(g);
        EXPECT_EQ(list.groups.count(7), 0u);
        EXPECT_EQ(g_destroyed, 0);
        EXPECT_EQ(a->uid, u"a");

        CContactGroup absent;
        absent.id = 99;
        list.RemoveGroup(&absent);  // an id never there leaves no entry
        EXPECT_EQ(list.groups.count(99), 0u);
        CContact stranger;
        stranger.uid = u"zz";
        list.RemoveContact(&stranger);
        EXPECT_TRUE(list.contacts.empty());

        auto* g2 = new TrackedGroup(8);
        auto* g2new = new TrackedGroup(8);
        list.AddGroup(g2);
        list.AddGroup(g2new);  // an earlier group of the id is kept, not freed
        EXPECT_EQ(list.groups[8], g2new);
        EXPECT_EQ(g_destroyed, 0);
    }
    EXPECT_EQ(g_destroyed, 0);  // destroying the list frees nothing either
    EXPECT_EQ(keep->Size(), 4u);
    keep.reset();
    EXPECT_EQ(g_destroyed, 4);
}

TEST_F(CCntListTest, ObjectsEnteredThroughTheMapsAreAdoptedWhenTheListGoes) {
    auto keep = std::make_shared<CContactKeep>();
    {
        CCntList list(nullptr, keep);
        ZENTO_CAutoCriticalSection guard(&list.lock);
        list.contacts[u"x"] = new Tracked(u"x");
        list.groups[3] = new TrackedGroup(3);
    }
    EXPECT_EQ(keep->Size(), 2u);
    keep.reset();
    EXPECT_EQ(g_destroyed, 2);
}

// The session replaces and removes a contact while a screen (its copy of the
// list, a row, a chat) still reads the old object on another thread.
TEST_F(CCntListTest, ReplaceWhileAnotherHolderStillReadsTheOldObject) {
    auto keep = std::make_shared<CContactKeep>();
    auto session = std::make_unique<CCntList>(nullptr, keep);
    session->AddContact(new Tracked(u"peer", u"v0"));
    auto screen = std::make_unique<CCntList>();
    {
        ZENTO_CAutoCriticalSection guard(&session->lock);
        screen->Merge(session.get());
    }
    CContact* held = screen->FindContact(u"peer");
    ASSERT_NE(held, nullptr);

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!stop) {
            ZENTO_CAutoCriticalSection guard(&held->lock);
            EXPECT_EQ(held->nickname, u"v0");
            held->typing = reads.fetch_add(1) % 2;
        }
    });
    while (reads < 10) {
        std::this_thread::yield();
    }
    for (int i = 1; i <= 50; ++i) {
        session->AddContact(new Tracked(u"peer", u"v" + std::u16string(1, u'0' + i % 10)));
    }
    session->RemoveContact(session->FindContact(u"peer"));
    session.reset();  // the session's list goes first
    keep.reset();     // and the session itself
    const int before = reads;
    while (reads < before + 10) {
        std::this_thread::yield();
    }
    stop = true;
    reader.join();
    EXPECT_EQ(g_destroyed, 0);  // the screen's copy still holds them all
    screen.reset();
    EXPECT_EQ(g_destroyed, 51);
}

namespace {

// A contact that the list holds but that is not one of its own.
class Flagged : public CContact {
public:
    Flagged(std::u16string key, bool removed, bool outside)
        : m_removed(removed), m_outside(outside) {
        uid = std::move(key);
    }
    bool IsRemoved() override { return m_removed; }
    bool IsNotInList() override { return m_outside; }

private:
    bool m_removed;
    bool m_outside;
};

// A stranger's contact, or one the account lists.
class Stranger : public CContact {
public:
    Stranger(std::u16string key, bool temporary) : m_temporary(temporary) { uid = std::move(key); }
    bool IsTemporary() override { return m_temporary; }
    bool IsNotInList() override { return m_temporary; }

private:
    bool m_temporary;
};

}  // namespace

TEST_F(CCntListTest, ListedAddressesAreTheListsOwnWithoutRegardToCase) {
    CCntList list;
    Flagged own(u"friend@example.ru", false, false);
    Flagged icq(u"123456", false, false);
    Flagged removed(u"gone@example.ru", true, false);
    Flagged outside(u"outside@example.ru", false, true);
    Stranger temporary(u"stranger@example.ru", true);
    Flagged cyrillic(u"друг@пример.рф", false, false);
    for (CContact* contact :
         {static_cast<CContact*>(&own), static_cast<CContact*>(&icq),
          static_cast<CContact*>(&removed), static_cast<CContact*>(&outside),
          static_cast<CContact*>(&temporary), static_cast<CContact*>(&cyrillic)}) {
        list.AddContact(contact);
    }
    struct Case {
        std::u16string address;
        bool listed;
    };
    const Case cases[] = {
        {u"friend@example.ru", true},
        {u"Friend@Example.RU", true},
        {u"123456", true},
        {u"1234567", false},
        {u"gone@example.ru", false},
        {u"stranger@example.ru", false},
        {u"outside@example.ru", false},
        {u"ДРУГ@ПРИМЕР.РФ", true},
        {u"friend@example.r", false},
        {u"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(list.HasListedContact(c.address), c.listed) << "case " << (&c - cases);
    }
    list.contacts.clear();
}

TEST_F(CCntListTest, TemporaryContactsPastTheLimitGoOldestFirstUnlessAChatShowsThem) {
    CCntList list(nullptr, std::make_shared<CContactKeep>());
    auto* group = new CContactGroup();
    group->id = 1;
    list.AddGroup(group);
    ZENTO_CAutoCriticalSection guard(&list.lock);
    auto enter = [&](const std::u16string& uid, bool temporary) {
        auto* contact = new Stranger(uid, temporary);
        contact->group = group;
        group->AddContact(contact);
        list.AddContact(contact);
        return contact;
    };
    CContact* shown = enter(u"s0", true);
    shown->openChats = 1;
    list.NoteTemporaryContact(shown);
    enter(u"friend", false);
    const size_t limit = CCntList::kTemporaryContactLimit;
    for (size_t i = 1; i <= limit; ++i) {
        EXPECT_EQ(
            list.NoteTemporaryContact(enter(
                u"s" + std::u16string(1, u'a' + i % 26) + std::u16string(1, u'a' + i / 26), true)),
            i == limit);
    }
    // s0 has a chat: the next oldest went, and nothing else.
    EXPECT_NE(list.FindContact(u"s0"), nullptr);
    EXPECT_EQ(list.FindContact(u"sba"), nullptr);
    EXPECT_EQ(group->members.count(u"sba"), 0u);
    EXPECT_NE(list.FindContact(u"sca"), nullptr);
    EXPECT_TRUE(list.HasListedContact(u"friend"));
    EXPECT_FALSE(list.HasListedContact(u"s0"));
    EXPECT_FALSE(list.HasListedContact(u"nobody"));
    EXPECT_EQ(list.contacts.size(), limit + 1);

    // With every older one shown, the newest stays and the list goes past the limit.
    for (auto& [uid, contact] : list.contacts) contact->openChats = 1;
    EXPECT_FALSE(list.NoteTemporaryContact(enter(u"newest", true)));
    EXPECT_NE(list.FindContact(u"newest"), nullptr);
}

// A temporary contact that left only for room is remembered as set aside,
// so that its chat stays; entered again and then removed, or the list
// emptied, it is not any more.
TEST_F(CCntListTest, TemporaryContactsThatGaveWayAreSetAsideUntilRemovedOrCleared) {
    CCntList list(nullptr, std::make_shared<CContactKeep>());
    ZENTO_CAutoCriticalSection guard(&list.lock);
    auto enter = [&](const std::u16string& uid) {
        auto* contact = new Stranger(uid, true);
        list.AddContact(contact);
        list.NoteTemporaryContact(contact);
        return contact;
    };
    const size_t limit = CCntList::kTemporaryContactLimit;
    for (size_t i = 0; i < limit + 2; ++i) {
        enter(u"s" + std::u16string(1, u'a' + i % 26) + std::u16string(1, u'a' + i / 26));
    }
    EXPECT_EQ(list.contacts.size(), limit);
    EXPECT_TRUE(list.WasSetAside(u"saa"));
    EXPECT_TRUE(list.WasSetAside(u"sba"));
    EXPECT_FALSE(list.WasSetAside(u"sca"));
    EXPECT_FALSE(list.WasSetAside(u"nobody"));

    // Back in the list and then removed: no longer set aside.
    CContact* again = enter(u"saa");
    list.RemoveContact(again);
    EXPECT_FALSE(list.WasSetAside(u"saa"));

    list.Clear();
    EXPECT_FALSE(list.WasSetAside(u"sba"));
}

// Strangers set aside are remembered up to their own bound, the one set
// aside longest ago forgotten first.
TEST_F(CCntListTest, SetAsideStrangersAreRememberedWithinTheirBoundOldestForgottenFirst) {
    CCntList list(nullptr, std::make_shared<CContactKeep>());
    ZENTO_CAutoCriticalSection guard(&list.lock);
    const auto uidOf = [](size_t i) {
        const std::string uid = "s" + std::to_string(i);
        return std::u16string(uid.begin(), uid.end());
    };
    auto enter = [&](size_t i) {
        auto* contact = new Stranger(uidOf(i), true);
        list.AddContact(contact);
        list.NoteTemporaryContact(contact);
    };
    const size_t bound = CCntList::kSetAsideLimit;
    const size_t listed = CCntList::kTemporaryContactLimit;
    // Strangers 0 to bound - 1 give way as the list fills past its limit.
    size_t next = 0;
    for (; next < bound + listed; ++next) {
        enter(next);
    }
    EXPECT_EQ(list.SetAsideCount(), bound);
    EXPECT_TRUE(list.WasSetAside(uidOf(0)));
    EXPECT_TRUE(list.WasSetAside(uidOf(bound - 1)));
    EXPECT_FALSE(list.WasSetAside(uidOf(bound)));
    constexpr size_t kMore = 50;
    for (; next < bound + listed + kMore; ++next) {
        enter(next);
    }
    EXPECT_EQ(list.SetAsideCount(), bound);
    EXPECT_FALSE(list.WasSetAside(uidOf(0)));
    EXPECT_FALSE(list.WasSetAside(uidOf(kMore - 1)));
    EXPECT_TRUE(list.WasSetAside(uidOf(kMore)));
    EXPECT_TRUE(list.WasSetAside(uidOf(bound + kMore - 1)));
    EXPECT_EQ(list.contacts.size(), listed);
}

// The contact map's quick order against std::less on random uids that share
// long prefixes, differ in any unit (high ones included) and in length.
TEST(UidOrder, OrdersExactlyAsPlainComparison) {
    std::mt19937 random(49);
    const std::u16string units = u"aAz0@.\u0410\u044f\u00e9\uffff\u8000\u0001";
    std::uniform_int_distribution<size_t> pick(0, units.size() - 1);
    std::uniform_int_distribution<size_t> length(0, 21);
    const auto randomUid = [&] {
        std::u16string uid = u"user";
        for (size_t n = length(random); n > 0; --n) {
            uid.push_back(units[pick(random)]);
        }
        return uid;
    };
    const UidOrder order;
    for (int round = 0; round < 20000; ++round) {
        const std::u16string a = randomUid();
        // Half the time b is a with one unit changed, cut or extended.
        std::u16string b = a;
        switch (round % 4) {
            case 0:
                b = randomUid();
                break;
            case 1:
                if (!b.empty()) {
                    b[random() % b.size()] = units[pick(random)];
                }
                break;
            case 2:
                b.resize(random() % (b.size() + 1));
                break;
            default:
                b.push_back(units[pick(random)]);
                break;
        }
        ASSERT_EQ(order(a, b), std::less<std::u16string>()(a, b)) << round;
        ASSERT_EQ(order(b, a), std::less<std::u16string>()(b, a)) << round;
    }
}

// Adding at the slot one look-up found does what AddContact does: the same
// entries, the same hand-over of screen data and the same objects in the
// keep, on random adds, replacements and removals.
TEST_F(CCntListTest, AddingAtAFoundSlotMatchesAddContact) {
    std::mt19937 random(4904);
    auto plainKeep = std::make_shared<CContactKeep>();
    auto slotKeep = std::make_shared<CContactKeep>();
    CCntList plain(nullptr, plainKeep);
    CCntList slotted(nullptr, slotKeep);
    std::map<std::u16string, std::pair<Tracked*, Tracked*>> latest;  // plain, slotted
    int screenData[64] = {};
    for (int step = 0; step < 3000; ++step) {
        const std::u16string uid = u"u" + std::u16string(1, u'a' + random() % 40);
        if (random() % 5 == 0) {
            auto found = latest.find(uid);
            if (found != latest.end()) {
                plain.RemoveContact(found->second.first);
                slotted.RemoveContact(found->second.second);
                latest.erase(found);
            }
            continue;
        }
        auto* a = new Tracked(uid);
        auto* b = new Tracked(uid);
        // Some objects carry screen data, which a replacement inherits.
        if (random() % 3 == 0) {
            a->screenData = b->screenData = &screenData[step % 64];
        }
        plain.AddContact(a);
        CCntList::ContactSlot slot = slotted.FindContactSlot(uid);
        EXPECT_EQ(slotted.AddContactAt(slot, b)->second, b);
        latest[uid] = {a, b};
        ASSERT_EQ(a->screenData, b->screenData) << step;
        ASSERT_TRUE(plainKeep->Holds(a));
        ASSERT_TRUE(slotKeep->Holds(b));
    }
    ASSERT_EQ(plain.contacts.size(), slotted.contacts.size());
    auto p = plain.contacts.begin();
    for (auto q = slotted.contacts.begin(); q != slotted.contacts.end(); ++q, ++p) {
        EXPECT_EQ(p->first, q->first);
        EXPECT_EQ(p->second, latest[p->first].first);
        EXPECT_EQ(q->second, latest[q->first].second);
    }
    EXPECT_EQ(plainKeep->Size(), slotKeep->Size());
}

// The keep's table against a plain set: random objects adopted, many of them
// again, are held once each, and objects never adopted are not held.
TEST_F(CCntListTest, KeepHoldsEachAdoptedObjectOnce) {
    std::mt19937 random(4911);
    std::vector<Tracked*> pool;
    for (int i = 0; i < 3000; ++i) {
        pool.push_back(new Tracked(u"k" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26))));
    }
    std::set<CContact*> plain;
    {
        CContactKeep keep;
        for (int step = 0; step < 6000; ++step) {
            // Mostly the first half, so that the second stays partly unadopted.
            Tracked* object = pool[random() % (step % 3 == 0 ? pool.size() : pool.size() / 2)];
            keep.Adopt(object);
            plain.insert(object);
            ASSERT_EQ(keep.Size(), plain.size()) << step;
        }
        keep.Adopt(nullptr);
        EXPECT_EQ(keep.Size(), plain.size());
        EXPECT_FALSE(keep.Holds(nullptr));
        for (Tracked* object : pool) {
            ASSERT_EQ(keep.Holds(object), plain.count(object) != 0);
        }
    }
    // The keep deleted what it held, each once; the rest is still ours.
    EXPECT_EQ(g_destroyed, static_cast<int>(plain.size()));
    for (Tracked* object : pool) {
        if (plain.count(object) == 0) {
            delete object;
        }
    }
}

// Objects adopted in batches (of random sizes, nulls and objects adopted
// before among them) are held exactly as adopting each alone holds them,
// and deleted once each with the keep.
TEST_F(CCntListTest, KeepAdoptsBatchesAsOneByOne) {
    std::mt19937 random(4933);
    std::vector<std::unique_ptr<Tracked>> pool(2000);
    for (auto& object : pool) {
        object = std::make_unique<Tracked>(u"batch");
    }
    std::set<CContact*> plain;
    auto keep = std::make_unique<CContactKeep>();
    keep->AdoptAll(nullptr, 0);
    for (int step = 0; step < 300; ++step) {
        std::vector<CContact*> batch(random() % (step % 50 == 0 ? 1500 : 12), nullptr);
        for (CContact*& object : batch) {
            if (random() % 20 != 0) {
                object = pool[random() % pool.size()].get();
                plain.insert(object);
            }
        }
        keep->AdoptAll(batch.data(), batch.size());
        ASSERT_EQ(keep->Size(), plain.size()) << step;
    }
    for (const auto& object : pool) {
        ASSERT_EQ(keep->Holds(object.get()), plain.count(object.get()) != 0);
    }
    // What the keep holds is its own now.
    for (auto& object : pool) {
        if (plain.count(object.get()) != 0) {
            object.release();
        }
    }
    keep.reset();
    EXPECT_EQ(g_destroyed, static_cast<int>(plain.size()));
}

namespace {

// A stranger's temporary contact whose destruction the tests can see.
class TrackedStranger : public Tracked {
public:
    using Tracked::Tracked;
    bool IsTemporary() override { return temporary; }
    bool temporary = true;
};

}  // namespace

// However a stranger's temporary contact leaves the session's list, the keep
// frees it at its next collection once no hold on it is left, and takes it
// out of its group first; a listed contact that leaves, and a stranger who
// comes back, stay.
TEST_F(CCntListTest, AStrangerWhoLeftIsFreedOnceNothingHoldsHim) {
    struct Case {
        const char* how;
        void (*leave)(CCntList& list, CContact* stranger);
        bool temporary;
        bool back;
    };
    const Case cases[] = {
        {"removed", [](CCntList& list, CContact* s) { list.RemoveContact(s); }, true, false},
        {"replaced", [](CCntList& list, CContact* s) { list.AddContact(new Tracked(s->uid)); },
         true, false},
        {"emptied", [](CCntList& list, CContact*) { list.Clear(); }, true, false},
        {"listed contact removed", [](CCntList& list, CContact* s) { list.RemoveContact(s); },
         false, false},
        {"removed and entered again",
         [](CCntList& list, CContact* s) {
             list.RemoveContact(s);
             list.AddContact(s);
         },
         true, true},
    };
    // Holds on a contact of no session know no keep; those on a session's
    // contact tell its keep when the last goes, and only those it was told
    // of are looked at.
    for (const bool ofSession : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.how) + (ofSession ? ", a session's" : ", of no session"));
            g_destroyed = 0;
            FakeSession session;
            auto keep = ofSession ? session.GetContactKeep() : std::make_shared<CContactKeep>();
            CCntList list(ofSession ? &session : nullptr, keep);
            auto* group = new TrackedGroup(1000001);
            list.AddGroup(group);
            auto* stranger = new TrackedStranger(u"s@example.ru");
            stranger->owner = ofSession ? &session : nullptr;
            stranger->temporary = c.temporary;
            stranger->group = group;
            group->AddContact(stranger);
            list.AddContact(stranger);
            std::vector<CContact*> seen;
            const auto collect = [&] {
                return keep->Collect([&](CContact* gone) { seen.push_back(gone); });
            };
            {
                // A hold taken while he is listed keeps him past his leaving.
                CContactRef row(stranger);
                CContactRef copy = row;
                c.leave(list, stranger);
                EXPECT_EQ(collect(), 0u);
                EXPECT_EQ(g_destroyed, 0);
                EXPECT_EQ(stranger->uid, u"s@example.ru");
            }
            const bool freed = c.temporary && !c.back;
            EXPECT_EQ(collect(), freed ? 1u : 0u);
            EXPECT_EQ(seen.size(), freed ? 1u : 0u);
            EXPECT_EQ(g_destroyed, freed ? 1 : 0);
            {
                ZENTO_CAutoCriticalSection guard(&group->lock);
                EXPECT_EQ(group->members.count(u"s@example.ru"), freed ? 0u : 1u);
            }
            EXPECT_EQ(keep->ReleasedCount(), 0u);
            EXPECT_EQ(collect(), 0u);  // nothing twice
        }
    }
}

// Distinct strangers pass through the list, a few at a time held by what
// shows them: what the keep holds after each collection is bounded by the
// list's strangers and the holds, however many passed.
TEST_F(CCntListTest, DistinctStrangersLeaveTheKeepWithinTheListsBound) {
    constexpr int kStrangers = 1500;
    constexpr size_t kHeld = 10;
    auto keep = std::make_shared<CContactKeep>();
    CCntList list(nullptr, keep);
    std::vector<CContactRef> shown;
    size_t most = 0;
    for (int i = 0; i < kStrangers; ++i) {
        const std::string uid = "s" + std::to_string(i);
        auto* stranger = new TrackedStranger(std::u16string(uid.begin(), uid.end()));
        {
            ZENTO_CAutoCriticalSection guard(&list.lock);
            list.AddContact(stranger);
            list.NoteTemporaryContact(stranger);
        }
        // The newest few stay shown, as rows of a screen would be.
        shown.emplace_back(stranger);
        if (shown.size() > kHeld) {
            shown.erase(shown.begin());
        }
        keep->Collect({});
        most = std::max(most, keep->Size());
    }
    EXPECT_LE(most, CCntList::kTemporaryContactLimit + kHeld);
    EXPECT_EQ(g_destroyed, kStrangers - static_cast<int>(keep->Size()));
    shown.clear();
    keep.reset();
}
