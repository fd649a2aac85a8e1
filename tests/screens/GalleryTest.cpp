// The gallery: every screen of the program at both screen sizes and in both
// colour schemes, each reached on the main window as the user reaches it.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/CAddContactDlg.h"
#include "app/CEditUserPhoneDlg.h"
#include "app/CGroupWidject.h"
#include "app/CStatusBar.h"
#include "screens/CAccountsDlg.h"
#include "screens/CAccountsListDlg.h"
#include "screens/COptInterfaceDlg.h"
#include "ui/CTabSelectBox.h"
#include "tests/screens/Gallery.h"
#include "tests/support/Sanitizers.h"
#include "ui/CButtonBar.h"
#include "ui/CResourceStrorage.h"

namespace {

// The picture of the account screen's save button.
constexpr int kSaveImageId = 44;

// One screen of the list in one variant: every picture is a test of its own.
struct GalleryShot {
    GalleryVariant variant;
    size_t scene;
};

class Gallery : public GalleryTest, public ::testing::WithParamInterface<GalleryShot> {
public:
    // --- the start ---
    void Splash() {
        auto* win = Start<CSplashKeepingWin>();
        Keep(m_name, win->View());
    }
    void Welcome() {
        Start();
        Shot();
    }

    // --- the two tabs ---
    void Contacts() {
        StartWorld();
        Shot();
    }
    void ContactsNotConnected() {
        StoreAccount(u"me@velotak.ru", false, true);
        StoreAccount(u"work@velotak.ru", false, true);
        Start();
        Shot();
    }
    // The landscape screen of the same scale: a vertical tab bar on the
    // right and no status bar.
    void ContactsLandscape() {
        TurnToLandscape();
        StartWorld();
        Shot();
    }
    // The ICQ account dropped and kept its list, all offline, while the other
    // account is not connected either: the rows fill the list, so the tab
    // says nothing over them.
    void ContactsDropped() {
        DropTheIcqAccount();
        Shot();
    }
    // Two groups folded away leave room under the rows: "Не подключен"
    // stands there.
    void ContactsDroppedFolded() {
        DropTheIcqAccount();
        Fold(u"Друзья");
        Fold(u"Работа");
        Shot();
    }
    void ContactsDroppedLandscape() {
        TurnToLandscape();
        ContactsDroppedFolded();
    }
    // Unread chats: the badge on the "Диалоги" tab beside its caption.
    void ContactsUnread() {
        StartWorld();
        m_session->Deliver(m_session->Find(u"dima@velotak.ru"), u"Ты где?");
        m_session->Deliver(m_session->Find(u"masha@velotak.ru"), u"Позвони мне");
        Deliver();
        Shot();
    }
    void DialogsLandscape() {
        TurnToLandscape();
        Dialogs();
    }
    void Dialogs() {
        StartWorld();
        StoreConversation();
        CMessageDlg* chat = Open(m_anna);
        Choose(chat->GetMenuStrip(), u"Назад");
        m_session->Deliver(m_session->Find(u"dima@velotak.ru"), u"Ты где?");
        m_session->Deliver(m_session->Find(u"masha@velotak.ru"), u"Позвони мне");
        Deliver();
        TapOn(Button(u"Диалоги"));
        Tick(20);
        Shot();
    }

    // --- the menus of the contacts tab ---
    void MainMenu() {
        OpenMainMenu();
        Shot();
    }
    void ConnectMenu() {
        Choose(OpenMainMenu(), u"Подключить/Отключить");
        Shot();
    }
    void StatusMenu() {
        Choose(OpenMainMenu(), u"Статус");
        Shot();
    }
    void StatusListMenu() {
        Choose(OpenMainMenu(), u"Статус");
        Choose(FrontMenu(u"Все"), u"Все");
        Shot();
    }
    void OptionsMenu() {
        Choose(OpenMainMenu(), u"Настройки");
        Shot();
    }
    void StatusPopup() {
        StartWorld();
        TapOn(Find<CStatusButton>(
            [](CStatusButton& b) { return b.GetSession()->GetLogin() == u"me@velotak.ru"; }));
        Tick(5);
        Shot();
    }

    // --- accounts ---
    void AccountManager() {
        OpenAccountManager();
        Shot();
    }
    void AccountOvtp() {
        CAccountsDlg* screen = OpenAccountManager()->NewAccount(CAccountsListDlg::kNewOvtpAccount);
        Tick(10);
        TypeText(screen->GetLoginEdit(), u"echo");
        TypeText(screen->GetPasswordEdit(), u"secret");
        Shot();
    }
    void AccountIcq() {
        CAccountsDlg* screen = OpenAccountManager()->NewAccount(CAccountsListDlg::kNewIcqAccount);
        Tick(10);
        TypeText(screen->GetLoginEdit(), u"123456789");
        TypeText(screen->GetPasswordEdit(), u"secret");
        Shot();
    }
    void AccountSavedBox() {
        CAccountsDlg* screen = OpenAccountManager()->NewAccount(CAccountsListDlg::kNewOvtpAccount);
        Tick(10);
        TypeText(screen->GetLoginEdit(), u"echo");
        TypeText(screen->GetPasswordEdit(), u"secret");
        CBmp* save = CResourceStrorage::GetInstance(nullptr)->GetImage(kSaveImageId);
        TapOn(Find<CButton>(
            [&](CButton& b) { return b.GetParent() == screen && b.m_normalImage == save; },
            screen));
        Tick(10);
        Shot();
    }
    void AccountDeleteBox() {
        TapOn(OpenAccountManager()->GetDeleteButton());
        Tick(5);
        Shot();
    }
    void PasswordPrompt() {
        StartWorld();
        Win().AskPassword(Session(1));
        Tick(5);
        Shot();
    }
    // The keyboard would cover the field: the field stands just above it,
    // under the words that ask for the password.
    void PasswordPromptLandscape() {
        TurnToLandscape();
        PasswordPrompt();
    }
    void LoginFailedBox() {
        StoreAccount(u"me@velotak.ru", true, true);
        Start();
        Session()->RefuseLogin(u"неверный пароль");
        Deliver();
        Tick(5);
        Shot();
    }
    void AuthRequestLandscape() {
        TurnToLandscape();
        AuthRequestBox();
    }
    void AuthRequestBox() {
        StartWorld();
        m_session->Deliver(nullptr, u"Привет! Добавь меня, пожалуйста.", true);
        Deliver();
        Tick(5);
        Shot();
    }
    // "Да" while the ICQ account is offline (the other account is online):
    // the box steps aside for the notice, and comes back once the account
    // has signed on.
    void AuthRequestOffline() {
        StartWorld();
        Session(1)->connected = true;
        m_session->SetProtocolType(kProtocolIcq);
        m_session->connected = false;
        m_session->SetAllContactsOffline();
        m_session->Deliver(m_session->Find(u"dima@velotak.ru"), u"Привет! Добавь меня, пожалуйста.",
                           true);
        Deliver();
        Tick(5);
        TapOn(Button(u"Да"));
        Tick(5);
        Shot();
    }

    // --- options ---
    void General() { Option(u"Общие..."); }
    void Connection() { Option(u"Общие...", u"Подключение..."); }
    void Interface() { Option(u"Интерфейс..."); }
    void ContactList() { Option(u"Список контактов..."); }
    void Groups() { Option(u"Список контактов...", u"Группы..."); }
    void Notifications() { Option(u"Уведомления..."); }
    void Volume() { Option(u"Уведомления...", u"Громкость..."); }
    void Popups() { Option(u"Уведомления...", u"Всплывающие окна..."); }

    // --- a new contact ---
    void AddContact() {
        OpenAddContact();
        Shot();
    }
    // "Добавить" with no address typed.
    void AddContactEmpty() {
        CAddContactDlg* screen = OpenAddContact();
        screen->GetAddressEdit()->Clear();
        Paint();
        TapOn(Button(u"Добавить", screen));
        Tick(2);
        Shot();
    }
    void AddContactProgress() {
        OpenAddContact(kNotInTheList)->StartAdding();
        Tick(2);
        Shot();
    }
    // The server would not list the one found.
    void AddContactRefused() {
        OpenAddContact(kNotInTheList)->StartAdding();
        Tick(2);
        ContactInfoRecord found;
        found.uid = kNotInTheList;
        found.nickname = u"Олег";
        const std::vector<ContactInfoRecord> one{found};
        m_session->refuseEdits = true;
        EXPECT_TRUE(m_session->AnswerSearch(&one));
        Deliver();
        Tick(5);
        Shot();
    }
    // An ICQ account whose list has no group yet: the chooser shows the
    // group the session makes for the contact.
    void AddContactFirstGroup() {
        StartWorld();
        FakeAppSession* icq = Session(1);
        icq->SetProtocolType(kProtocolIcq);
        icq->connected = true;
        icq->firstGroupName = u"Общие";
        icq->CreateContactList();
        TapOn(Button(u"Новый контакт"));
        Tick(5);
        Choose(FrontMenu(u"work@velotak.ru"), u"work@velotak.ru");
        Tick(10);
        auto* screen = Find<CAddContactDlg>();
        ASSERT_NE(screen, nullptr);
        TypeText(screen->GetAddressEdit(), u"100002");
        Shot();
    }
    void AddContactNotFound() {
        OpenAddContact(kNotInTheList)->StartAdding();
        Tick(2);
        const std::vector<ContactInfoRecord> none;
        EXPECT_TRUE(m_session->AnswerSearch(&none));
        Deliver();
        Tick(5);
        Shot();
    }

    // --- a chat and what opens from it ---
    void Chat() {
        OpenChat();
        Shot();
    }
    void ChatLandscape() {
        TurnToLandscape();
        OpenChat();
        Shot();
    }
    void ChatMenu() {
        OpenChatMenu(OpenChat());
        Shot();
    }
    // ICQ carries no SMS: its chat menu has no "Отправить Смс".
    void ChatMenuIcq() {
        CMessageDlg* chat = OpenChat();
        m_session->SetProtocolType(kProtocolIcq);
        OpenChatMenu(chat);
        Shot();
    }
    void ChatMoreMenu() {
        Choose(OpenChatMenu(OpenChat()), u"Дополнительно");
        Shot();
    }
    // One who wrote without being in the list, added from the chat: the
    // server took it.
    void ChatContactAdded() {
        CMessageDlg* chat = OpenChat();
        {
            ZENTO_CAutoCriticalSection guard(&m_anna->lock);
            static_cast<CVelotakContact*>(m_anna)->contactFlags |= VelotakContactFlag::Temporary;
        }
        Choose(OpenChatMenu(chat), u"Добавить в список контактов");
        Deliver();
        Tick(5);
        Shot();
    }
    // One in the list who has not authorised the user yet, asked again from
    // the chat: the request went.
    void ChatAuthorisationAsked() {
        CMessageDlg* chat = OpenChat();
        {
            ZENTO_CAutoCriticalSection guard(&m_anna->lock);
            static_cast<CVelotakContact*>(m_anna)->serverFlags |= VelotakServerFlag::NotAuthorized;
        }
        Choose(OpenChatMenu(chat), u"Перезапросить авторизацию");
        Deliver();
        Tick(5);
        Shot();
    }
    void DeleteContactBox() { MoreItem(u"Удалить контакт"); }
    void DeleteContactLandscape() {
        TurnToLandscape();
        DeleteContactBox();
    }
    // An ICQ account that is not connected keeps no deletion for later: it
    // is refused.
    void DeleteContactOffline() {
        CMessageDlg* chat = OpenChat();
        m_session->SetProtocolType(kProtocolIcq);
        m_session->connected = false;
        m_session->SetAllContactsOffline();
        Deliver();
        Choose(OpenChatMenu(chat), u"Дополнительно");
        Choose(FrontMenu(u"Удалить контакт"), u"Удалить контакт");
        Shot();
    }
    void AfterDeleteHistory() { MoreItem(u"Удалить историю"); }
    void AfterLoadAvatar() { MoreItem(u"Загрузить аватар"); }
    // The other scheme saved on "Интерфейс" while a chat is parked: the
    // tabs and the chat opened again take it at once.
    void SchemeSwitched() {
        SwitchSchemeWithAChatParked();
        TapOn(Button(u"Диалоги"));
        Tick(20);
        Shot();
    }
    void SchemeSwitchedChat() {
        SwitchSchemeWithAChatParked();
        Open(m_anna);
        Tick(20);
        Shot();
    }
    void Templates() { Picker(2); }
    void Smiles() { Picker(0); }
    void Archive() {
        Choose(OpenChatMenu(OpenChat()), u"Архив сообщений...");
        Shot();
    }
    void Profile() {
        CMessageDlg* chat = OpenChat();
        ContactInfoRecord record;
        record.account_id = m_accountId;
        record.uid = u"anna@velotak.ru";
        record.nickname = u"Анна";
        record.firstname = u"Анна";
        record.lastname = u"Смирнова";
        record.gender = u"0";
        record.birth_day = u"12";
        record.region = u"Тверь";
        record.phone = u"79001234567";
        CHistoryStorage::GetInstance()->SaveContactInfo(record, 1);
        Choose(OpenChatMenu(chat), u"Анкета...");
        Shot();
    }
    void Phones() {
        OpenPhones();
        Shot();
    }
    // Saved, and refused by the server: the editor stays under the notice.
    void PhonesNotSaved() {
        OpenPhones();
        m_session->refuseEdits = true;
        auto* editor = Find<CEditUserPhoneDlg>();
        ASSERT_NE(editor, nullptr);
        TapOn(PictureButton(editor, kSaveImageId));
        Tick(10);
        Shot();
    }

    std::string m_name;

private:
    void Shot() { KeepWindow(m_name); }
    void TurnToLandscape() {
        platform::SetConfigOverride("SCREEN", GetScale() == 1 ? "320x240" : "640x480");
    }
    void DropTheIcqAccount() {
        StartWorld(kProtocolIcq);
        m_session->connected = false;
        m_session->SetAllContactsOffline();
        Deliver();
    }
    // A group folded by a tap on its header.
    void Fold(const std::u16string& name) {
        CGroupWidject* group = Find<CGroupWidject>([&](CGroupWidject& g) {
            ZENTO_CAutoCriticalSection guard(&g.GetGroup()->lock);
            return g.GetGroup()->nickname == name;
        });
        ASSERT_NE(group, nullptr);
        TapOn(group->GetHeader());
        Tick(2);
        ASSERT_FALSE(group->IsExpanded());
    }

    void TypeText(CWidget* edit, const std::u16string& text) {
        Paint();
        TapOn(edit);
        for (char16_t ch : text) {
            Win().DispatchKey(kKeyChar, ch);
        }
        Turn();
    }

    // The main menu of the signed-in world, opened by its button.
    CMenuBar* OpenMainMenu() {
        StartWorld();
        TapOn(Button(u"Меню"));
        Tick(5);
        return FrontMenu(u"Настройки");
    }
    // The menu on screen that has this item.
    CMenuBar* FrontMenu(const std::u16string& item) {
        return Find<CMenuBar>([&](CMenuBar& menu) {
            return menu.GetX() != CWidget::kParkedX && Item(&menu, item) != nullptr;
        });
    }
    CAccountsListDlg* OpenAccountManager() {
        Choose(OpenMainMenu(), u"Настройки");
        Choose(FrontMenu(u"Учетные записи..."), u"Учетные записи...");
        Tick(10);
        return Find<CAccountsListDlg>();
    }
    // An option screen from the options menu, and one of its links.
    void Option(const std::u16string& item, const std::u16string& link = {}) {
        Choose(OpenMainMenu(), u"Настройки");
        Choose(FrontMenu(item), item);
        if (!link.empty()) {
            TapOn(Button(link));
            Tick(20);
        }
        Shot();
    }
    // An item of the chat's "Дополнительно" menu, chosen.
    void MoreItem(const std::u16string& item) {
        Choose(OpenChatMenu(OpenChat()), u"Дополнительно");
        Choose(FrontMenu(item), item);
        Shot();
    }
    void SwitchSchemeWithAChatParked() {
        CMessageDlg* chat = OpenChat();
        Choose(chat->GetMenuStrip(), u"Назад");
        Tick(20);
        SaveOtherScheme();
    }
    void SaveOtherScheme() {
        TapOn(Button(u"Меню"));
        Tick(5);
        Choose(FrontMenu(u"Настройки"), u"Настройки");
        Choose(FrontMenu(u"Интерфейс..."), u"Интерфейс...");
        Tick(20);
        auto* screen = Find<COptInterfaceDlg>();
        ASSERT_NE(screen, nullptr);
        TapOn(Find<CTabSelectBox>({}, screen)->m_forwardButton);
        Tick(10);
        const int s = GetScale();
        TapOn(Find<CButton>(
            [&](CButton& b) {
                return b.GetParent() == screen && b.GetX() == 10 * s && b.GetWidth() == 100 * s;
            },
            screen));
        Tick(20);
    }
    // Пётр is in the list already: adding him would be refused at once.
    static constexpr const char16_t* kNotInTheList = u"oleg@velotak.ru";

    CAddContactDlg* OpenAddContact(const std::u16string& address = u"petr@velotak.ru") {
        StartWorld();
        TapOn(Button(u"Новый контакт"));
        Tick(5);
        if (CMenuBar* choice = FrontMenu(u"me@velotak.ru")) {
            Choose(choice, u"me@velotak.ru");
        }
        Tick(10);
        auto* screen = Find<CAddContactDlg>();
        EXPECT_NE(screen, nullptr);
        TypeText(screen->GetAddressEdit(), address);
        return screen;
    }
    void OpenPhones() {
        CMessageDlg* chat = OpenChat();
        {
            ZENTO_CAutoCriticalSection guard(&m_anna->lock);
            m_anna->phones = u"79001234567,79161112233";
        }
        Choose(OpenChatMenu(chat), u"Дополнительно");
        Choose(FrontMenu(u"Редактировать телефоны..."), u"Редактировать телефоны...");
    }
    CMessageDlg* OpenChat() {
        StartWorld();
        StoreConversation();
        CMessageDlg* chat = Open(m_anna);
        TypeInto(chat, u"Уже выхожу");
        Tick(5);
        return chat;
    }
    void Picker(size_t button) {
        CMessageDlg* chat = OpenChat();
        TapOn(chat->GetToolBar()->m_buttons.at(button));
        Tick(5);
        Shot();
    }
};

const GalleryScene<Gallery> kScenes[] = {
    {"splash", "Splash with the version line", &Gallery::Splash},
    {"welcome", "First start: the welcome over a new account's screen", &Gallery::Welcome},
    {"contacts", "\"Контакты\" tab, signed in", &Gallery::Contacts},
    {"contacts_offline", "\"Контакты\" tab, no account connected", &Gallery::ContactsNotConnected},
    {"contacts_landscape", "\"Контакты\" tab on a landscape screen", &Gallery::ContactsLandscape},
    {"contacts_dropped", "\"Контакты\" tab: the ICQ account dropped, its list kept; none connected",
     &Gallery::ContactsDropped},
    {"contacts_dropped_folded", "The same with two groups folded: \"Не подключен\" under the rows",
     &Gallery::ContactsDroppedFolded},
    {"contacts_dropped_landscape", "The same on a landscape screen",
     &Gallery::ContactsDroppedLandscape},
    {"dialogs", "\"Диалоги\" tab with open chats", &Gallery::Dialogs},
    {"contacts_unread", "\"Контакты\" tab, two chats unread: the badge", &Gallery::ContactsUnread},
    {"dialogs_landscape", "\"Диалоги\" tab on a landscape screen", &Gallery::DialogsLandscape},
    {"main_menu", "Main menu", &Gallery::MainMenu},
    {"menu_connect", "Main menu: \"Подключить/Отключить\"", &Gallery::ConnectMenu},
    {"menu_status", "Main menu: \"Статус\"", &Gallery::StatusMenu},
    {"menu_status_all", "Main menu: \"Статус\", \"Все\"", &Gallery::StatusListMenu},
    {"menu_options", "Main menu: \"Настройки\"", &Gallery::OptionsMenu},
    {"status_popup", "Status list of a status bar button", &Gallery::StatusPopup},
    {"account_manager", "Account manager", &Gallery::AccountManager},
    {"account_ovtp", "New OVTP account", &Gallery::AccountOvtp},
    {"account_icq", "New ICQ account", &Gallery::AccountIcq},
    {"account_saved", "New account saved: connect now?", &Gallery::AccountSavedBox},
    {"account_delete", "Deleting an account", &Gallery::AccountDeleteBox},
    {"password_prompt", "Password prompt", &Gallery::PasswordPrompt},
    {"password_prompt_landscape", "Password prompt on a landscape screen",
     &Gallery::PasswordPromptLandscape},
    {"login_failed", "Login refused", &Gallery::LoginFailedBox},
    {"auth_request", "Authorisation request", &Gallery::AuthRequestBox},
    {"auth_request_offline", "Authorisation answered while the ICQ account is offline",
     &Gallery::AuthRequestOffline},
    {"auth_request_landscape", "Authorisation request on a landscape screen",
     &Gallery::AuthRequestLandscape},
    {"options_general", "Options: \"Общие\"", &Gallery::General},
    {"options_connection", "Options: connection", &Gallery::Connection},
    {"options_interface", "Options: interface", &Gallery::Interface},
    {"options_contact_list", "Options: \"Список контактов\"", &Gallery::ContactList},
    {"options_groups", "Options: groups", &Gallery::Groups},
    {"options_notifications", "Options: \"Уведомления\"", &Gallery::Notifications},
    {"options_volume", "Options: volume", &Gallery::Volume},
    {"options_popups", "Options: pop-up windows", &Gallery::Popups},
    {"add_contact", "New contact", &Gallery::AddContact},
    {"add_contact_empty", "New contact: no address typed", &Gallery::AddContactEmpty},
    {"add_contact_progress", "New contact: adding", &Gallery::AddContactProgress},
    {"add_contact_not_found", "New contact: not found", &Gallery::AddContactNotFound},
    {"add_contact_refused", "New contact: refused by the server", &Gallery::AddContactRefused},
    {"add_contact_first_group", "New contact for an ICQ account without a group yet",
     &Gallery::AddContactFirstGroup},
    {"chat", "Chat", &Gallery::Chat},
    {"chat_landscape", "Chat on a landscape screen", &Gallery::ChatLandscape},
    {"chat_menu", "Chat menu", &Gallery::ChatMenu},
    {"chat_menu_icq", "Chat menu of an ICQ contact: no SMS", &Gallery::ChatMenuIcq},
    {"chat_more", "Chat menu: \"Дополнительно\"", &Gallery::ChatMoreMenu},
    {"chat_contact_added", "One who wrote, added to the list from the chat",
     &Gallery::ChatContactAdded},
    {"chat_authorisation_asked", "One not authorised yet, asked again from the chat",
     &Gallery::ChatAuthorisationAsked},
    {"delete_contact", "Deleting a contact", &Gallery::DeleteContactBox},
    {"delete_contact_landscape", "Deleting a contact on a landscape screen",
     &Gallery::DeleteContactLandscape},
    {"delete_contact_offline", "Deleting a contact while its ICQ account is offline",
     &Gallery::DeleteContactOffline},
    {"delete_history", "The chat after \"Удалить историю\" (no box: it acts at once)",
     &Gallery::AfterDeleteHistory},
    {"load_avatar", "The chat after \"Загрузить аватар\" (no box: it acts at once)",
     &Gallery::AfterLoadAvatar},
    {"scheme_switched", "The other scheme saved: \"Диалоги\" at once in it",
     &Gallery::SchemeSwitched},
    {"scheme_switched_chat", "The other scheme saved: the parked chat opened again",
     &Gallery::SchemeSwitchedChat},
    {"templates", "Templates", &Gallery::Templates},
    {"smiles", "Smiles", &Gallery::Smiles},
    {"archive", "Message archive", &Gallery::Archive},
    {"profile", "Profile (\"Анкета\")", &Gallery::Profile},
    {"phones", "Phone numbers", &Gallery::Phones},
    {"phones_not_saved", "Phone numbers refused by the server", &Gallery::PhonesNotSaved},
};

// Every screen of the list in one variant.
std::vector<GalleryShot> ShotsOf(const GalleryVariant& variant) {
    std::vector<GalleryShot> shots;
    for (size_t scene = 0; scene < std::size(kScenes); ++scene) {
        shots.push_back({variant, scene});
    }
    return shots;
}

std::string SceneName(const ::testing::TestParamInfo<GalleryShot>& info) {
    return kScenes[info.param.scene].name;
}

TEST_P(Gallery, Screen) {
    const GalleryVariant& variant = GetParam().variant;
    const size_t scene = GetParam().scene;
    OnScreen(variant.screen, [&] {
        const std::string folder = GalleryOutputFolder();
        if (!folder.empty() && scene == 0) {
            WriteGalleryIndex(folder, kScenes);
        }
        platform::SetConfigOverride("SCREEN", variant.screen.name);
        StoreScheme(variant.black);
        m_name = kScenes[scene].name + variant.Suffix();
        (this->*kScenes[scene].build)();
    });
}

// Each variant is a suite of its own, so that the pictures of one screen
// size share a process (which measures its screen once) when CTest runs them
// suite by suite.
INSTANTIATE_TEST_SUITE_P(Blue240x320, Gallery, ::testing::ValuesIn(ShotsOf(kGalleryVariants[0])),
                         SceneName);
INSTANTIATE_TEST_SUITE_P(Black240x320, Gallery, ::testing::ValuesIn(ShotsOf(kGalleryVariants[1])),
                         SceneName);
#if !defined(VELOTAK_THREAD_SANITIZER)
// The larger pictures draw through the same code with four times the pixels,
// which under the thread checker takes minutes and watches no thread the
// smaller ones do not: they are checked in the other builds.
INSTANTIATE_TEST_SUITE_P(Blue480x640, Gallery, ::testing::ValuesIn(ShotsOf(kGalleryVariants[2])),
                         SceneName);
INSTANTIATE_TEST_SUITE_P(Black480x640, Gallery, ::testing::ValuesIn(ShotsOf(kGalleryVariants[3])),
                         SceneName);
#endif

}  // namespace
