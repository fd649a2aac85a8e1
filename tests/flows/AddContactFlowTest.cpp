// A new contact through the contacts tab's "Новый контакт": the directory
// of the server finds the address, the contact is added there and shows in
// the list; an address nobody has adds nothing.
#include "app/CAddContactDlg.h"
#include "tests/flows/FlowFixture.h"
#include "ui/CLableWidget.h"
#include "ui/CTabSelectBox.h"

namespace flows {
namespace {

class AddContactFlow : public FlowTest {
protected:
    void SignIn() {
        ov::Scenario scenario = FlowScenario();
        ov::DirectoryEntry dina;
        dina.username = "dina";
        dina.domain = "example.ru";
        dina.nickname = u"Дина";
        dina.firstName = u"Дина";
        scenario.directory = {dina};
        FlowTest::SignIn(std::move(scenario));
    }
    // The screen as "Новый контакт" opens it, the address typed.
    CAddContactDlg* OpenAndType(const std::u16string& address) {
        TapAndSettle(Item(ContactsMenu(), u"Новый контакт"));
        auto* screen = Find<CAddContactDlg>();
        if (screen == nullptr) {
            return nullptr;
        }
        TypeInto(screen->GetAddressEdit(), address);
        return screen;
    }
    void Add(CAddContactDlg* screen) {
        TapAndSettle(Item(Find<CMenuBar>({}, screen), u"Добавить"));
    }
    std::vector<ov::AddContactRequest> AddsReceived() {
        std::vector<ov::AddContactRequest> adds;
        for (const ov::ClientPacket& packet : m_server->PacketsWithCode(ov::code::kAddContact)) {
            const ov::Decoded<ov::AddContactRequest> add = ov::DecodeAddContact(packet.body);
            EXPECT_TRUE(add) << add.error;
            if (add) {
                adds.push_back(*add);
            }
        }
        return adds;
    }
    static std::u16string PageText(CTabSelectBox* selector) {
        auto* label = dynamic_cast<CLableWidget*>(selector->m_tabWidget->GetActivePage());
        return label != nullptr ? Text(label->GetText()) : std::u16string();
    }
};

TEST_F(AddContactFlow, TheFoundAddressIsAddedToThePickedGroupAndShowsInTheList) {
    ASSERT_NO_FATAL_FAILURE(SignIn());
    CAddContactDlg* screen = OpenAndType(u"dina@example.ru");
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(PageText(screen->GetGroupSelector()), u"Друзья");
    TapAndSettle(screen->GetGroupSelector()->m_forwardButton);
    EXPECT_EQ(PageText(screen->GetGroupSelector()), u"Работа");
    Add(screen);

    ASSERT_TRUE(TurnUntil([&] { return Box() != nullptr; }));
    EXPECT_EQ(Text(Box()->m_question), u"Пользовательdina@example.ru\nуспешно добавлен.");
    TapAndSettle(Button(u"Да", Box()));
    EXPECT_EQ(Box(), nullptr);
    EXPECT_EQ(Find<CAddContactDlg>(), nullptr);

    ASSERT_TRUE(TurnUntil([&] { return Row(u"dina@example.ru") != nullptr; }));
    Paint();
    EXPECT_EQ(Text(Row(u"dina@example.ru")->GetNameLabel()->GetText()), u"Дина");
    {
        CContact* dina = Row(u"dina@example.ru")->GetContact();
        ZENTO_CAutoCriticalSection guard(&dina->lock);
        ASSERT_NE(dina->group, nullptr);
        EXPECT_EQ(dina->group->nickname, u"Работа");
    }
    const std::vector<ov::AddContactRequest> adds = AddsReceived();
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].address, "dina@example.ru");
    EXPECT_EQ(adds[0].nickname, u"Дина");
    EXPECT_EQ(adds[0].groupId, 1u);
    // With the request the screen offered and the user's own login, and
    // the new contact authorised.
    EXPECT_TRUE(adds[0].hasAuthBlock);
    EXPECT_EQ(adds[0].ownLogin, u"me@velotak.ru");
    EXPECT_EQ(adds[0].authText,
              u"Здравствуйте. \r\nПожалуйста, добавьте меня \r\nв список ваших контактов.");
    // The authorisation leaves beside the add; the server may read it after
    // the list has shown the contact.
    ASSERT_TRUE(
        TurnUntil([&] { return !m_server->PacketsWithCode(ov::code::kAuthorize).empty(); }));
    ASSERT_EQ(m_server->PacketsWithCode(ov::code::kAuthorize).size(), 1u);
    EXPECT_EQ(*ov::DecodeAuthorize(m_server->PacketsWithCode(ov::code::kAuthorize)[0].body),
              "dina@example.ru");
    EXPECT_EQ(m_server->PacketsWithCode(ov::code::kSearch).size(), 1u);
    EXPECT_TRUE(m_server->Violations().empty());
}

// The directory gets the address exactly as the user typed it, capitals and
// all: name and domain, each in its own field.
TEST_F(AddContactFlow, TheSearchSendsTheAddressInTheCaseTyped) {
    ASSERT_NO_FATAL_FAILURE(SignIn());
    CAddContactDlg* screen = OpenAndType(u"Nobody.Here@Example.RU");
    ASSERT_NE(screen, nullptr);
    Add(screen);
    ASSERT_TRUE(TurnUntil([&] { return Box() != nullptr; }));
    const std::vector<ov::ClientPacket> searches = m_server->PacketsWithCode(ov::code::kSearch);
    ASSERT_EQ(searches.size(), 1u);
    const auto search = ov::DecodeSearch(searches[0].body);
    ASSERT_TRUE(search) << search.error;
    EXPECT_EQ(search->at(0), u"Nobody.Here");
    EXPECT_EQ(search->at(1), u"Example.RU");
    EXPECT_TRUE(m_server->Violations().empty());
}

TEST_F(AddContactFlow, AnAddressNobodyHasAddsNothing) {
    ASSERT_NO_FATAL_FAILURE(SignIn());
    const std::vector<std::u16string> before = Win().GetContactList()->GetUids();
    CAddContactDlg* screen = OpenAndType(u"nobody@example.ru");
    ASSERT_NE(screen, nullptr);
    Add(screen);
    ASSERT_TRUE(TurnUntil([&] { return Box() != nullptr; }));
    EXPECT_EQ(Text(Box()->m_question), u"Пользователь не найден.");
    TapAndSettle(Button(u"Да", Box()));
    EXPECT_EQ(Box(), nullptr);
    Turn(5);
    EXPECT_EQ(Win().GetContactList()->GetUids(), before);
    EXPECT_EQ(Row(u"nobody@example.ru"), nullptr);
    EXPECT_TRUE(AddsReceived().empty());
    EXPECT_EQ(m_server->PacketsWithCode(ov::code::kSearch).size(), 1u);
}

}  // namespace
}  // namespace flows
