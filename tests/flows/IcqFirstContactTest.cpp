// A freshly registered ICQ number: its server-side list has no group yet.
// Its first contact, from "Новый контакт", from a stranger's chat or by
// "Да" to a requester, goes into a group the program makes first ("Общие"),
// and the server ends up holding that group with the contact in its member
// list. Each add tells the user what became of it; a group that could not be
// made because no answer came is not told as a refusal.
#include "app/CAddContactDlg.h"
#include "app/CAskDlg.h"
#include "app/CGroupWidject.h"
#include "tests/flows/IcqFlowFixture.h"
#include "ui/CLableWidget.h"
#include "ui/CTabSelectBox.h"

namespace flows {
namespace {

constexpr char kNewUin[] = "100002";
constexpr char kWriter[] = "300005";
constexpr char kFirstGroup[] = "Общие";
constexpr char16_t kNoReply[] = u":\nнет ответа от сервера.";
constexpr char16_t kRefused[] = u":\nсервер отказал.";

constexpr uint16_t kEditStart = 0x11;
constexpr uint16_t kEditEnd = 0x12;
constexpr uint16_t kAddItem = 0x08;
constexpr uint16_t kModifyItem = 0x09;

// One list item as the wire lays it out: name length and name, group id,
// item id, type, the TLVs' byte count, the TLVs.
oscar::Bytes ItemBytes(const std::string& name, uint16_t groupId, uint16_t itemId, uint16_t type,
                       const std::vector<oscar::Tlv>& tlvs = {}) {
    oscar::Writer body;
    for (const oscar::Tlv& tlv : tlvs) {
        body.TlvBytes(tlv.type, tlv.value);
    }
    oscar::Writer item;
    item.U16(uint16_t(name.size())).Raw(name).U16(groupId).U16(itemId).U16(type);
    item.U16(uint16_t(body.size())).Raw(body.bytes());
    return item.bytes();
}

oscar::Tlv Members(std::vector<uint16_t> ids) {
    oscar::Writer w;
    for (uint16_t id : ids) {
        w.U16(id);
    }
    return {0x00C8, w.bytes()};
}

struct ListEdit {
    uint16_t subtype;
    oscar::Bytes data;
};

// The contact's item id: the privacy item the sign-on added holds 1.
constexpr uint16_t kContactItem = 2;

// What a first add sends: the group and the master group's list of groups
// in one edit, then the contact and the group's list of members in another.
std::vector<ListEdit> FirstAddEdits(const std::string& uin, const std::string& nickname) {
    return {
        {kEditStart, {}},
        {kAddItem, ItemBytes(kFirstGroup, 1, 0, 1)},
        {kModifyItem, ItemBytes("", 0, 0, 1, {Members({1})})},
        {kEditEnd, {}},
        {kEditStart, {}},
        {kAddItem, ItemBytes(uin, 1, kContactItem, 0, {{0x0131, oscar::ToBytes(nickname)}})},
        {kModifyItem, ItemBytes(kFirstGroup, 1, 0, 1, {Members({kContactItem})})},
        {kEditEnd, {}},
    };
}

class IcqFirstContact : public IcqFlows {
protected:
    void SetUp() override {
        IcqFlows::SetUp();
        m_oscar->UpdateScenario([](oscar::Scenario& s) {
            // A list without a single group or contact, as a number has
            // right after its registration.
            s.rosters[kIcqUin] = oscar::Roster{};
            s.afterReady.clear();
            s.directory[kNewUin].nickname = "Лена";
        });
    }

    void SignOnNew() {
        StoreIcqAccount(true);
        Start();
        // Signed on once the list came, and the status went out with the
        // privacy item it needs.
        ASSERT_TRUE(TurnUntil([&] {
            CStatusButton* button = StatusButton(kProtocolIcq);
            IIm* icq = button != nullptr ? button->GetSession() : nullptr;
            const auto list = m_oscar->ListOf(kIcqUin);
            return icq != nullptr && icq->IsConnected() &&
                   icq->GetConnectionStage() == ImStageListReceived &&
                   IcqServiceConnection() != 0 && list.has_value() && !list->otherItems.empty();
        }));
        m_editsBefore = ListEdits().size();
    }

    CAddContactDlg* OpenNewContact() {
        TapAndSettle(Item(Win().GetContactsPage()->GetMenuBar(), u"Новый контакт"));
        return Find<CAddContactDlg>();
    }
    // The name between the chooser's arrows.
    static std::u16string ShownGroup(CAddContactDlg* screen) {
        CTabSelectBox* chooser = screen->GetGroupSelector();
        auto* page = dynamic_cast<CLableWidget*>(chooser->m_tabWidget->GetActivePage());
        return page != nullptr ? Text(page->GetText()) : std::u16string();
    }
    // "Добавить" with the number typed; the progress box that follows.
    CAddingCntDlg* Add(CAddContactDlg* screen, const std::u16string& uin) {
        screen->GetAddressEdit()->SetText(uin.c_str());
        TapAndSettle(Item(Find<CMenuBar>({}, screen), u"Добавить"));
        return Find<CAddingCntDlg>();
    }
    // The text of the box in sight once one is, then its "Да" closes it.
    std::u16string TakeNotice() {
        if (!TurnUntil([&] { return Box() != nullptr; })) {
            return u"(no box)";
        }
        CAskDlg* box = Box();
        const std::u16string text = Text(box->m_question);
        TapAndSettle(Button(u"Да", box));
        return text;
    }
    CMessageDlg* ChatOfAWriter() {
        EXPECT_TRUE(m_oscar->PushToClient(oscar::Channel2Message(kWriter, "Привет")));
        EXPECT_TRUE(TurnUntil([&] { return HasConversationWith(Widen(kWriter)); }));
        return OpenChatFromDialogs(Widen(kWriter));
    }
    void ChooseAddToList(CMessageDlg* chat) {
        CPopupMenu* menu = OpenChatMenu(chat);
        ASSERT_NE(menu, nullptr);
        CButton* item = Item(menu, u"Добавить в список контактов");
        ASSERT_NE(item, nullptr);
        TapAndSettle(item);
    }

    std::vector<oscar::RecordedSnac> ListEdits() {
        std::vector<oscar::RecordedSnac> edits;
        for (const oscar::RecordedSnac& snac : m_oscar->Snacs()) {
            if (snac.family == 0x13 &&
                (snac.subtype == kEditStart || snac.subtype == kEditEnd ||
                 snac.subtype == kAddItem || snac.subtype == kModifyItem || snac.subtype == 0x0A)) {
                edits.push_back(snac);
            }
        }
        return edits;
    }
    // The list edits the service server got since the sign-on, each read
    // against the wire layout by the test's own bytes.
    void ExpectEdits(const std::vector<ListEdit>& expected) {
        // The last, the edit's end, is not answered: it may still be on its way.
        m_oscar->WaitUntil([&] { return ListEdits().size() >= m_editsBefore + expected.size(); },
                           oscar::Millis(10000));
        std::vector<oscar::RecordedSnac> edits = ListEdits();
        edits.erase(edits.begin(), edits.begin() + long(m_editsBefore));
        ASSERT_EQ(edits.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(edits[i].subtype, expected[i].subtype);
            EXPECT_EQ(oscar::HexBytes(edits[i].data, 200), oscar::HexBytes(expected[i].data, 200));
        }
    }
    // The server's list: one group "Общие", whose member list holds the
    // contact's item, and the contact in it.
    void ExpectTheServerHolds(const std::string& uin, const std::string& nickname) {
        const auto list = m_oscar->ListOf(kIcqUin);
        ASSERT_TRUE(list.has_value());
        ASSERT_EQ(list->groups.size(), 1u);
        EXPECT_EQ(list->groups[0].id, 1);
        EXPECT_EQ(list->groups[0].name, kFirstGroup);
        ASSERT_EQ(list->members.count(1), 1u);
        EXPECT_EQ(list->members.at(1), std::vector<uint16_t>{kContactItem});
        ASSERT_EQ(list->buddies.size(), 1u);
        EXPECT_EQ(list->buddies[0].uin, uin);
        EXPECT_EQ(list->buddies[0].nickname, nickname);
        EXPECT_EQ(list->buddies[0].groupId, 1);
        EXPECT_EQ(list->buddies[0].itemId, kContactItem);
    }
    // The contact's row sits under the header of "Общие".
    void ExpectTheListShows(const std::u16string& uid) {
        ASSERT_TRUE(TurnUntil([&] { return Row(uid) != nullptr; }));
        TapTab(u"Контакты");
        Paint();
        CGroupWidject* group = Find<CGroupWidject>([](CGroupWidject& g) {
            ZENTO_CAutoCriticalSection guard(&g.GetGroup()->lock);
            return g.GetGroup()->nickname == u"Общие";
        });
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(
            Find<CContactWidget>([&](CContactWidget& row) { return &row == Row(uid); }, group),
            Row(uid));
    }

    size_t m_editsBefore = 0;
};

TEST_F(IcqFirstContact, ANewContactGoesIntoAGroupMadeForIt) {
    ASSERT_NO_FATAL_FAILURE(SignOnNew());
    CAddContactDlg* screen = OpenNewContact();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(ShownGroup(screen), u"Общие");
    ASSERT_NE(Add(screen, Widen(kNewUin)), nullptr);
    EXPECT_EQ(TakeNotice(), u"Пользователь100002\nуспешно добавлен.");
    ExpectEdits(FirstAddEdits(kNewUin, "Лена"));
    ExpectTheServerHolds(kNewUin, "Лена");
    ExpectTheListShows(Widen(kNewUin));
}

// The account's only group has no contact yet: the chooser shows its name,
// and the contact goes into it; no other group is made.
TEST_F(IcqFirstContact, AnEmptyOnlyGroupIsChosenByItsName) {
    m_oscar->UpdateScenario([](oscar::Scenario& s) {
        s.rosters[kIcqUin].groups = {{1, "Друзья"}};
    });
    ASSERT_NO_FATAL_FAILURE(SignOnNew());
    CAddContactDlg* screen = OpenNewContact();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(ShownGroup(screen), u"Друзья");
    EXPECT_EQ(screen->GetPageGroupIds(), std::vector<int32_t>{1});
    ASSERT_NE(Add(screen, Widen(kNewUin)), nullptr);
    EXPECT_EQ(TakeNotice(), u"Пользователь100002\nуспешно добавлен.");
    ExpectEdits({
        {kEditStart, {}},
        {kAddItem, ItemBytes(kNewUin, 1, kContactItem, 0, {{0x0131, oscar::ToBytes("Лена")}})},
        {kModifyItem, ItemBytes("Друзья", 1, 0, 1, {Members({kContactItem})})},
        {kEditEnd, {}},
    });
    const auto list = m_oscar->ListOf(kIcqUin);
    ASSERT_EQ(list->groups.size(), 1u);
    EXPECT_EQ(list->groups[0].name, "Друзья");
    ASSERT_EQ(list->members.count(1), 1u);
    EXPECT_EQ(list->members.at(1), std::vector<uint16_t>{kContactItem});
}

TEST_F(IcqFirstContact, AStrangerAddedFromItsChatGoesIntoAGroupMadeForIt) {
    ASSERT_NO_FATAL_FAILURE(SignOnNew());
    CMessageDlg* chat = ChatOfAWriter();
    ASSERT_NE(chat, nullptr);
    ASSERT_NO_FATAL_FAILURE(ChooseAddToList(chat));
    EXPECT_EQ(TakeNotice(), u"Контакт добавлен в список контактов.");
    ExpectEdits(FirstAddEdits(kWriter, kWriter));
    ExpectTheServerHolds(kWriter, kWriter);
    ASSERT_NO_FATAL_FAILURE(LeaveChat(chat));
    ExpectTheListShows(Widen(kWriter));
}

TEST_F(IcqFirstContact, YesToARequesterAddsItIntoAGroupMadeForIt) {
    ASSERT_NO_FATAL_FAILURE(SignOnNew());
    ASSERT_TRUE(m_oscar->PushToClient(oscar::AuthorizationRequest(kWriter, "Добавь меня")));
    ASSERT_TRUE(TurnUntil([&] { return Box() != nullptr; }));
    TapAndSettle(Button(u"Да", Box()));
    ASSERT_TRUE(TurnUntil([&] { return Find<CAskDlg>() == nullptr; }));
    EXPECT_EQ(Sent(0x13, 0x1A).size(), 1u);
    ExpectEdits(FirstAddEdits(kWriter, kWriter));
    ExpectTheServerHolds(kWriter, kWriter);
    ExpectTheListShows(Widen(kWriter));
}

// The group cannot be made: refused by the server (its code 0x000A), or no
// answer came before the connection went. Only the first is a refusal; in
// neither case is the contact sent.
TEST_F(IcqFirstContact, AGroupThatCouldNotBeMadeIsToldAsWhatHappened) {
    struct Case {
        const char* name;
        bool refuse;
        std::u16string chatNotice;
    };
    const Case cases[] = {
        {"refused", true, std::u16string(u"Контакт не добавлен") + kRefused},
        {"no answer", false, std::u16string(u"Контакт не добавлен") + kNoReply},
    };
    ASSERT_NO_FATAL_FAILURE(SignOnNew());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.refuse) {
            m_oscar->UpdateScenario([](oscar::Scenario& s) { s.editResults = {0x000A}; });
        } else {
            m_oscar->UpdateScenario([](oscar::Scenario& s) {
                s.replies.push_back({0x0013, kAddItem, {}, 1});
            });
        }
        CMessageDlg* chat = HasConversationWith(Widen(kWriter))
                                ? OpenChatFromDialogs(Widen(kWriter))
                                : ChatOfAWriter();
        ASSERT_NE(chat, nullptr);
        const size_t adds = Sent(0x13, kAddItem).size();
        ASSERT_NO_FATAL_FAILURE(ChooseAddToList(chat));
        if (!c.refuse) {
            ASSERT_TRUE(TurnUntil([&] { return Sent(0x13, kAddItem).size() == adds + 1; }));
            const uint64_t connection = IcqServiceConnection();
            ASSERT_NE(connection, 0u);
            ASSERT_TRUE(m_oscar->Drop(connection));
        }
        EXPECT_EQ(TakeNotice(), c.chatNotice);
        EXPECT_EQ(Sent(0x13, kAddItem).size(), adds + 1);
        const auto list = m_oscar->ListOf(kIcqUin);
        EXPECT_TRUE(list->groups.empty());
        EXPECT_TRUE(list->buddies.empty());
        ASSERT_NO_FATAL_FAILURE(LeaveChat(chat));
    }
}

}  // namespace
}  // namespace flows
