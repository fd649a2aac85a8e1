#include "app/CMainWin.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "app/CAskPassConnectDlg.h"
#include "app/CAuthRequestBox.h"
#include "app/CMessageTurn.h"
#include "app/IScreenFactory.h"
#include "app/CUserInfoDlg.h"
#include "app/ContactEdits.h"
#include "foundation/CEvent.h"
#include "foundation/FileUtils.h"
#include "foundation/TextFunctions.h"
#include "imcore/CCntList.h"
#include "imcore/CContact.h"
#include "imcore/CImProtocol.h"
#include "imcore/ChatMessage.h"
#include "imcore/storage/CAccounts.h"
#include "imcore/storage/CAppDatabase.h"
#include "imcore/storage/CHistoryStorage.h"
#include "imcore/storage/CSettingStorage.h"
#include "platform/DesktopMenu.h"
#include "platform/Files.h"
#include "platform/FreedMemory.h"
#include "ui/CResourceStrorage.h"
#include "ui/CTextFont.h"
#include "ui/CWidgetActions.h"
#include "ui/ColorScheme.h"
#include "ui/LoadImageResources.h"
#include "ui/ScreenInfo.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlackTabText = 0xFFFFFFFF;
constexpr uint32_t kBlueTabText = 0xFF4C6DA0;
constexpr int kExitCommand = 105;
// What a message counts for against the text a turn takes (CTextPerTurn):
// a flood of long texts is shown and stored turn by turn, so that what a
// turn holds until its picture is out (the rows it stores then) stays
// small, and the user's taps come in between; a message without text (a
// typing notice) counts too, or a stream of them would never end a turn.
size_t TextOf(const ChatMessage& message) {
    return std::max(message.text.size() + message.rtf.size(), CTextPerTurn::kLeast);
}
// At the end, about the text stored in one step: what the sessions left is
// stored a few steps at most, without every text of it held twice at once.
constexpr size_t kStoredAtTheEnd = 256 * 1024;
constexpr const char16_t* kAccountManagerTitle = u"МЕНЕДЖЕР УЧЕТНЫХ ЗАПИСЕЙ";

// The session's events in the order the main window subscribes to them.
constexpr ImEvent kSubscribed[] = {
    ImEventContactListChanged,   ImEventMessageReceived,
    ImEventContactInfoReceived,  ImEventLoginSucceeded,
    ImEventLoginFailed,          ImEventMailNoticeReceived,
    ImEventServerNoticeReceived, ImEventConnectionStateChanged,
};

CResourceStrorage* Skin() {
    static CResourceStrorageFactory factory;
    return CResourceStrorage::GetInstance(&factory);
}

bool IsEvent(CImProtocol* session, ImEvent which, CEvent* event) {
    return session->events != nullptr && session->events[which] == event;
}

IIm* OwnerOf(CContact* contact) {
    if (contact == nullptr) {
        return nullptr;
    }
    ZENTO_CAutoCriticalSection guard(&contact->lock);
    return contact->owner;
}

// After a burst of work: the database's page cache and the allocator's free
// pages, in that order, so that the pages the cache lets go of go back too.
void ReturnFreedMemory() {
    if (CAppDatabase* db = CAppDatabase::Shared()) {
        db->ReleaseCache();
    }
    platform::ReturnFreedMemory();
}

}  // namespace

CMainWin::CMainWin() : m_quietTrim(GetWaiter(), &ReturnFreedMemory) {
    SetTitle(u"Mobile Velotak");
    SetWidth(platform::CW_USEDEFAULT);
    SetHeight(platform::CW_USEDEFAULT);
    m_accountAdded = std::make_unique<CActionAccountAdded>(this);
    SetVibrator(&m_vibrator);
}

CMainWin::~CMainWin() {
    CAppDatabase::SetOnChangeLeftOpen(nullptr);
    BeginTearDown();
    // What waits for the held picture runs while the sessions still live.
    m_passHold.reset();
    GetWaiter().UnsubscribeAll(this);
    m_storeBacklog.Detach();
    StopAvatarDownloads();
    m_typing.Detach();
    StoreWhatSessionsLeft();
    m_authRequests.Clear();
    // The screens go while the sessions they hold still live (a box waiting
    // for an answer withdraws it from its session as it goes).
    CloseChildren();
    // The sessions go first, then the stores (which close the database).
    CAccounts::ReleaseInstance();
    // Answers the sessions had already sent this way: their targets have
    // withdrawn by now, so each only frees what it carries.
    GetWaiter().RunQueuedActions();
    CHistoryStorage::ReleaseInstance();
    CSettingStorage::ReleaseInstance();
    for (CEvent*& event : m_settingEvents) {
        GetWaiter().RemoveEvent(event);
        delete event;
        event = nullptr;
    }
    for (CEvent*& event : m_historyEvents) {
        GetWaiter().RemoveEvent(event);
        delete event;
        event = nullptr;
    }
    if (GetVibrator() == &m_vibrator) {
        SetVibrator(nullptr);
    }
}

bool CMainWin::UseStoreWriter() {
    return CHistoryStorage::GetInstance()->UseWriter(&GetWaiter());
}

bool CMainWin::IsPortrait() const {
    return GetWidth() + 10 * GetScale() < GetHeight();
}

int CMainWin::BuildContent() {
    const int result = CWin::BuildContent();
    if (result != 0) {
        return result;
    }
    Skin();
    const SettingsRecord settings = CSettingStorage::GetInstance()->GetSettings();
    // A skin that is missing or unreadable ends the program with its own
    // message before any frame. Unpacking it is most of the start's time, so
    // a sound-looking one is unpacked only once the splash is up.
    const ColorSchemeRecord& scheme = ColorSchemeForKey(settings.ColorScheme);
    const bool loadSkinLater = SkinLooksLoadable(scheme.colors[0]);
    if (!loadSkinLater) {
        LoadImageResources(scheme.colors[0]);
    }
    ShowSplash(settings);
    if (loadSkinLater) {
        LoadImageResources(scheme.colors[0]);
    }
    CHistoryStorage::GetInstance();
    if (UsesShellMenuBar()) {
        if (settings.ScreenKeyboard == 2) {
            platform::SHFullScreen(GetHandle(), platform::SHFS_SHOWSIPBUTTON);
        }
    } else {
        const platform::DWORD hidden = platform::SHFS_HIDETASKBAR | platform::SHFS_HIDESTARTICON;
        platform::SHFullScreen(GetHandle(), settings.ScreenKeyboard == 2
                                                ? hidden
                                                : hidden | platform::SHFS_HIDESIPBUTTON);
    }
    CreateStartMenuShortcut();
    EnsureDirectory((GetModuleDirectory() + u"data\\Avatars").c_str());
    MakeStoreEvents();
    m_typing.Attach(&GetWaiter(), [this] { Invalidate(nullptr); });
    m_storeBacklog.Attach(&GetWaiter());

    BuildTabBar();
    // SelectColorScheme without loading the skin again.
    UseColorScheme(&scheme);
    BuildBackground();
    BuildPages(settings);
    AddChild(m_tabBar);
    m_tabWidget->SetActiveTab(m_contactsTab, false);
    Invalidate(nullptr);

    LoadAccounts();
    // The requests an earlier run left unanswered come up again as their
    // accounts sign on.
    m_authRequests.Restore(RequestsSessionsAskAgain());
    ShowWaitingRequests();
    TellIfNothingIsKept();
    GetWaiter().AddTimer(kAvatarPassTicks, this, &CMainWin::OnAvatarTimer, 0);
    // Details of a whole contact list are written in one batch, but a batch
    // left open would be lost with a crash and keep the file's log growing.
    CAppDatabase::SetOnChangeLeftOpen([this] { ArmCommitTimer(); });
    const CAppDatabase* db = CAppDatabase::Shared();
    if (db != nullptr && db->HasPendingChanges()) {
        ArmCommitTimer();
    }
    OnUnreadCountChanged();
    // What the start built and threw away (the skin's unpacking, the stored
    // lists read) need not stay resident.
    m_quietTrim.NoteBurst();
    return 0;
}

void CMainWin::ShowSplash(const SettingsRecord& settings) {
    const std::u16string folder = GetScale() == 1 ? u"QVGA\\" : u"VGA\\";
    const std::u16string colour = settings.ColorScheme == kBlackSchemeKey ? u"black\\" : u"blue\\";
    CBmp splash;
    CMemDC& buffer = GetBackBuffer();
    CancelFullRedraw();
    if (splash.LoadFile(
            GetModuleDirectory() + u"data\\graphics\\" + folder + colour + u"splash.jpg", false) ==
        0) {
        buffer.DrawBitmap(splash, (GetWidth() - splash.GetWidth()) / 2,
                          (GetHeight() - splash.GetHeight()) / 2);
    }
    CTextBmp version;
    if (version.RenderText(kVersionLine, kWhite, nullptr, 0xFFFFFFFF) == 0) {
        buffer.DrawBitmap(version, (GetWidth() - version.GetWidth()) / 2,
                          GetHeight() - version.GetHeight());
    }
    RepaintNow();
}

void CMainWin::ShowStatusOf(IIm* session) {
    if (m_statusBar != nullptr) {
        m_statusBar->ShowStatusOf(session);
    }
}

void CMainWin::CreateStartMenuShortcut() {
    platform::DesktopMenuEntry entry;
    entry.fileName = u"velotak.desktop";
    entry.name = u"Velotak";
    entry.program = GetModuleFilePath().ToStdString();
    entry.icon = GetModuleDirectory() + u"data\\graphics\\velotak.png";
    entry.categories = u"Network;InstantMessaging;";
    platform::AddToDesktopMenu(entry);
}

void CMainWin::MakeStoreEvents() {
    for (CEvent*& event : m_settingEvents) {
        event = GetWaiter().CreateEvent();
    }
    m_historyEvents[0] = GetWaiter().CreateEvent();
    CSettingStorage::GetInstance()->changeEvents = m_settingEvents.data();
    CHistoryStorage::GetInstance()->changeEvents = m_historyEvents.data();
    GetWaiter().Subscribe(
        IObjectWaiter::SourceOf(m_settingEvents[ISettingStorage::kContactListLookChanged]), this,
        &CMainWin::OnLookChanged, 0);
    GetWaiter().Subscribe(
        IObjectWaiter::SourceOf(m_settingEvents[ISettingStorage::kKeyboardChanged]), this,
        &CMainWin::OnKeyboardChanged, 0);
}

void CMainWin::BuildTabBar() {
    const int s = GetScale();
    m_tabBar = new CButtonBar;
    if (IsPortrait()) {
        m_tabBar->SetHeight(36 * s);
        m_tabBar->SetWidth(GetWidth());
        m_tabBar->SetY(GetHeight() - 25 * s - 36 * s);
    } else {
        m_tabBar->SetHeight(GetHeight() - 50 * s);
        m_tabBar->SetWidth(100 * s);
        m_tabBar->SetY(50 * s);
        m_tabBar->SetX(GetWidth() - 100 * s);
        m_tabBar->m_vertical = true;
    }
    m_tabBar->SetBackgroundMode(2);
    m_tabBar->SetCornerRadius(0);
    m_tabBar->SetGradient(80);
    m_tabBar->SetShadow(true);
    m_tabBar->SetShadowSize(3);
    m_tabBar->SetParent(this);
}

void CMainWin::BuildBackground() {
    m_background = new CImageWidget;
    m_background->SetClickable(false);
    m_background->m_image = Skin()->GetImage(kBackgroundImageId);
    CBmp* image = m_background->m_image;
    if (image != nullptr && image->GetWidth() > 0 && image->GetHeight() > 0) {
        const int width =
            std::max(GetWidth(), image->GetWidth() * m_tabBar->GetY() / image->GetHeight());
        m_background->SetWidth(width);
        m_background->SetHeight(width * image->GetHeight() / image->GetWidth());
        m_background->m_stretch = true;
    }
    AddChild(m_background);
}

uint32_t CMainWin::TabCaptionColour(const ColorSchemeRecord* scheme) {
    return scheme == &BlackColorScheme() ? kBlackTabText : kBlueTabText;
}

CButton* CMainWin::MakeTabButton(const char16_t* text, int image, int activeImage) {
    auto* button = new CButton;
    button->m_normalImage = Skin()->GetImage(image);
    button->m_pressedImage = Skin()->GetImage(activeImage);
    button->m_currentImage = button->m_normalImage;
    button->SetText(text, TabCaptionColour(GetColorScheme()), nullptr);
    button->m_imageAlignment = kAlignHCenter | kAlignBottom;
    button->m_textAlignment = kAlignHCenter | kAlignBottom;
    button->SetBackgroundMode(0);
    return button;
}

void CMainWin::BuildPages(const SettingsRecord& settings) {
    const int s = GetScale();
    const bool portrait = IsPortrait();
    m_openDialogs = MakeOpenDialogsPage(this);
    m_openDialogs->SetWidth(GetWidth());
    m_openDialogs->SetHeight(GetHeight());
    LoadDefaultAvatars();

    m_contactList = new CCntListWidget;
    m_contactList->SetOpenDialogs(m_openDialogs);
    m_contactList->SetDefaultAvatars(m_avatars.GetPlaceholders());
    m_contactList->SetBackgroundMode(0);
    if (portrait) {
        m_contactList->SetY(30 * s);
        m_contactList->SetHeight(m_tabBar->GetY() - 30 * s);
        m_contactList->SetWidth(GetWidth());
    } else {
        m_contactList->SetHeight(GetHeight());
        m_contactList->SetWidth(m_tabBar->GetX());
    }
    m_contactList->SetActionFactory(new ContactActionFactory<CActionShowChatDlg>(this));
    m_contactList->SetShowGroups(settings.fShowGroups);
    m_contactList->SetCollapseGroups(settings.fCollapseGroup);

    m_tabWidget = new CTabWidget;
    m_tabWidget->m_tabBar = m_tabBar;
    m_tabWidget->SetWidth(portrait ? GetWidth() : m_tabBar->GetX());
    m_tabWidget->SetHeight(portrait ? m_tabBar->GetY() : GetHeight());
    AddChild(m_tabWidget);

    m_contactsTab = MakeTabButton(u"Контакты", kContactsTabImage, kContactsTabActiveImage);
    m_contactsPage = new CCntListTab;
    m_contactsPage->SetBackgroundMode(0);
    m_contactsPage->SetWidth(GetWidth());
    m_contactsPage->SetHeight(GetHeight());
    m_tabWidget->AddTab(m_contactsPage, m_contactsTab);
    // Added once the page is in the tree, so that the list finds the waiter.
    m_contactsPage->AddChild(m_contactList);
    if (portrait) {
        m_statusBar = new CStatusBar;
        m_statusBar->SetOwner(this);
        m_statusBar->SetX(3 * s);
        m_statusBar->SetY(s);
        m_statusBar->SetWidth(GetWidth() - 5 * s);
        m_statusBar->SetHeight(27 * s);
        m_contactsPage->AddChild(m_statusBar);
    }

    m_dialogsTab = MakeTabButton(u"Диалоги", kDialogsTabImage, kDialogsTabActiveImage);
    m_tabWidget->AddTab(m_openDialogs, m_dialogsTab);
    m_shield = new CShieldWidget;
    PlaceUnreadBadge();
    m_dialogsTab->AddChild(m_shield);
    m_openDialogs->SetShield(m_shield);
}

// The badge's place, 40 x 15 units, is the one it has on the portrait tab:
// beside the corner of the tab's picture, above the caption. A landscape tab
// is a tall cell that draws its picture and caption at its bottom, so there
// that place would lie in the empty space between two tabs: the badge keeps
// its place beside the picture instead, found from where the portrait tab
// and this one draw it. It is placed on the tab as laid out, before any selection
// grows it; as a child it then moves with the tab's corner, as on the
// portrait bar.
void CMainWin::PlaceUnreadBadge() {
    const int s = GetScale();
    int x = 40 * s;
    int y = 15 * s;
    const CBmp* picture = m_dialogsTab->m_normalImage;
    if (picture != nullptr) {
        // The portrait tab of this screen: half of its shorter side less the
        // bar's one-pixel gap, 36 units high.
        const int portraitWidth = std::min(GetWidth(), GetHeight()) / 2 - 1;
        const int portraitHeight = 36 * s;
        const int align = m_dialogsTab->m_imageAlignment;
        const int w = picture->GetWidth();
        const int h = picture->GetHeight();
        x += AlignedX(align, m_dialogsTab->GetWidth(), w) - AlignedX(align, portraitWidth, w);
        y += AlignedY(align, m_dialogsTab->GetHeight(), h) - AlignedY(align, portraitHeight, h);
    }
    m_shield->SetX(x);
    m_shield->SetY(y);
}

void CMainWin::LoadAccounts() {
    CAccounts* accounts = CAccounts::GetInstance();
    accounts->SetOwner(this);
    accounts->AddListener(m_accountAdded.get());
    accounts->LoadAccounts();
    if (!accounts->sessions.empty()) {
        return;
    }
    CWidget* manager = GetScreenFactory().MakeAccountManager(true);
    AddChild(manager);
    m_accountManager.Reset(manager);
}

void CMainWin::TellIfNothingIsKept() {
    const CAppDatabase* db = CAppDatabase::Shared();
    if (db == nullptr || db->IsPersistent()) {
        return;
    }
    NotKept why = NotKept::NotOpened;
    if (db->IsReadOnlyCopy()) {
        why = db->IsDiskFull() ? NotKept::DiskFull : NotKept::ReadOnly;
    }
    ShowNothingKept(this, platform::ToNativePath(db->GetPath()), why);
}

CAskDlg* CMainWin::ShowNothingKept(CWidget* parent, const std::string& file, NotKept why) {
    // The file stays as it is for the user to look at or save; this run
    // keeps nothing.
    ZENTO_CString where;
    where.SetUtf8(file.c_str(), static_cast<int>(file.size()));
    const int width = parent->GetWidth() - 20 * GetScale();
    if (why == NotKept::DiskFull) {
        // The cause is the disk, as the other notices of a full disk say;
        // what it means for this run goes with the file's name.
        ZENTO_CString text(kDiskFullText);
        text += WrapTextToWidth(where, width, nullptr);
        text += u"\n";
        text += kNotKeptNote;
        return ShowNotice(parent, kAccountManagerTitle, text, kDiskFullNote);
    }
    ZENTO_CString text(why == NotKept::ReadOnly ? kReadOnlyText : kNotOpenedText);
    text += WrapTextToWidth(where, width, nullptr);
    return ShowNotice(parent, kAccountManagerTitle, text, kNotKeptNote);
}

void CMainWin::SelectColorScheme(uint32_t key) {
    const ColorSchemeRecord& record = ColorSchemeForKey(key);
    LoadImageResources(record.colors[0]);
    UseColorScheme(&record);
}

void CMainWin::ApplyColorScheme(const ColorSchemeRecord* scheme) {
    CWin::ApplyColorScheme(scheme);
    if (scheme == nullptr) {
        return;
    }
    if (m_tabBar != nullptr) {
        m_tabBar->SetBackgroundColor(scheme->Extra(6));
    }
    // The captions were rendered in the old scheme's colour: a scheme chosen
    // in the options must not leave them blue on the dark bar.
    for (CButton* tab : {m_contactsTab, m_dialogsTab}) {
        if (tab != nullptr) {
            tab->SetText(tab->GetText(), TabCaptionColour(scheme), nullptr);
        }
    }
    if (m_background != nullptr && m_background->m_stretch) {
        m_background->m_sourceImage = Skin()->GetImage(kBackgroundImageId);
        m_background->RenderImage();
    }
}

int32_t CMainWin::GetAnimationSpeed() const {
    const int32_t speed = CSettingStorage::GetInstance()->GetSettings().AnimationK;
    return (speed == 0 ? 1 : speed) * GetScale();
}

int CMainWin::OnActivated(int, bool, platform::HWND) {
    const SettingsRecord settings = CSettingStorage::GetInstance()->GetSettings();
    platform::SHFullScreen(GetHandle(), settings.ScreenKeyboard == 2
                                            ? platform::SHFS_SHOWSIPBUTTON
                                            : platform::SHFS_HIDESIPBUTTON);
    return 0;
}

int CMainWin::OnControlCommand(int id, int code, INativeWindow* control) {
    if (id == kExitCommand && GetHandle() != nullptr) {
        platform::DestroyWindow(GetHandle());
    }
    return CWin::OnControlCommand(id, code, control);
}

void CMainWin::AskPassword(IIm* session) {
    AddChild(new CAskPassConnectDlg(session));
}

void CMainWin::AskPassword(IIm* session, const StatusList& status) {
    AddChild(new CAskPassConnectDlg(session, status));
}

void CMainWin::ShowDialogsTab(int, int) {
    m_tabWidget->SetActivePage(m_openDialogs, false);
}

void CMainWin::ShowContactsTab() {
    m_tabWidget->SetActivePage(m_contactsPage, false);
}

void CMainWin::ReturnToContacts() {
    ShowContactsTab();
}

void CMainWin::ShowAccountScreen(int accountId) {
    AddChild(GetScreenFactory().MakeAccountScreen(accountId));
}

void CMainWin::ShowProfileScreen(int accountId, const std::u16string& uid) {
    IIm* session = CAccounts::GetInstance()->FindSession(accountId);
    CCntList* list = session != nullptr ? session->GetContactList() : nullptr;
    if (list == nullptr) {
        return;
    }
    CContact* contact = nullptr;
    {
        ZENTO_CAutoCriticalSection guard(&list->lock);
        contact = list->FindContact(uid);
    }
    // A sender outside the list has no contact for the profile to follow.
    if (contact == nullptr) {
        return;
    }
    AddChild(new CUserInfoDlg(contact));
}

void CMainWin::ShowChat(CContact* contact) {
    // The chat opens over the tabs and changes none: "Назад" returns to
    // the list it was opened from.
    m_openDialogs->OpenDialog(contact);
    OnUnreadCountChanged();
}

// --- sessions ----------------------------------------------------------------

void CMainWin::SubscribeSession(IIm* session) {
    auto* base = dynamic_cast<CImProtocol*>(session);
    if (base == nullptr || base->events == nullptr) {
        return;
    }
    for (ImEvent which : kSubscribed) {
        GetWaiter().Subscribe(IObjectWaiter::SourceOf(base->events[which]), this,
                              &CMainWin::OnSessionSignal,
                              reinterpret_cast<std::uintptr_t>(session));
    }
}

int CMainWin::OnSessionSignal(IObjectSignalHandler* object, std::uintptr_t source,
                              std::uintptr_t parameter) {
    return static_cast<CMainWin*>(object)->OnProtocolEvent(reinterpret_cast<CEvent*>(source),
                                                           reinterpret_cast<IIm*>(parameter));
}

int CMainWin::OnProtocolEvent(CEvent* event, IIm* session) {
    auto* base = dynamic_cast<CImProtocol*>(session);
    if (base == nullptr) {
        return -1;
    }
    // One event touches several widgets (the chat, its row, the badge): the
    // user sees its outcome in one picture rather than each step painted.
    const HeldRepaints oneHeldPicture(*this);
    // A list merged or a batch of messages leaves freed memory behind.
    m_quietTrim.NoteBurst();
    const bool removed = CAccounts::GetInstance()->WasRemoved(session);
    if (IsEvent(base, ImEventContactListChanged, event) || removed) {
        HoldRepaintsForThisPass();
        CCntList* list = session->GetContactList();
        // A session without a list yet has no rows: only its own may go, not
        // the other accounts' (a null list would empty the whole view).
        CCntList none(session, nullptr);
        m_contactList->SetContactList(list != nullptr ? list : &none);
        m_openDialogs->CloseDialogsOfRemovedContacts(list);
        if (!removed) {
            TellPhonesOutcomes(session);
        }
    }
    if (removed) {
        // What a deleted account had queued belongs to no account any more:
        // no chat, badge, box or stored record for it.
        DropQueued(session);
        m_toldLogouts.erase(session);
        return 0;
    }
    if (IsEvent(base, ImEventLoginSucceeded, event)) {
        // Signed in again: its next logout is a new one.
        m_toldLogouts.erase(session);
        // Requests stored by an earlier run can be answered now.
        ShowWaitingRequests();
    }
    if (IsEvent(base, ImEventMessageReceived, event)) {
        TakeMessages(session);
        // The strangers whose messages were all this held of them, and those
        // whose conversations gave way meanwhile, go now rather than at the
        // next change of the list.
        m_contactList->CollectLeft(session->GetContactList());
    }
    if (IsEvent(base, ImEventContactInfoReceived, event)) {
        // A profile open on the contact may take them first.
        m_contactList->NoteDetailsStored();
        TakeContactInfo(session);
    }
    if (IsEvent(base, ImEventLoginFailed, event)) {
        ShowLoginFailed(session);
    }
    if (IsEvent(base, ImEventConnectionStateChanged, event)) {
        if (!session->IsConnected()) {
            m_typing.StopAll(session);
        }
        ShowDisconnected(session);
    }
    return 0;
}

void CMainWin::HoldRepaintsForThisPass() {
    if (m_passHold != nullptr) {
        return;
    }
    m_passHold = std::make_unique<HeldRepaints>(*this);
    // Queued behind the calls already waiting, the messages' among them.
    GetWaiter().QueueAction(&m_releasePass);
}

int CMainWin::CActionReleasePass::Execute(CWidget*) {
    // Gone before the picture it held is painted: a paint that fails ends
    // the turn with nothing held any more.
    std::unique_ptr<HeldRepaints> hold = std::move(m_mainWin->m_passHold);
    hold.reset();
    return 0;
}

std::vector<std::unique_ptr<ChatMessage>> CMainWin::TakeFrom(IIm* session, size_t text,
                                                             bool* more) {
    std::vector<std::unique_ptr<ChatMessage>> messages;
    size_t taken = 0;
    bool batchGoesOn = false;
    *more = false;
    // An offline batch is taken whole: it is stored in one step, and its
    // release to the server waits for that step alone.
    while (taken < text || batchGoesOn) {
        std::unique_ptr<ChatMessage> message = session->PopIncomingMessage();
        if (message == nullptr) {
            return messages;
        }
        taken += TextOf(*message);
        batchGoesOn = message->m_batchGoesOn;
        messages.push_back(std::move(message));
    }
    *more = true;
    return messages;
}

void CMainWin::TakeMessages(IIm* session) {
    if (m_storeBacklog.HoldsBack(session)) {
        return;
    }
    using std::chrono::microseconds;
    const auto started = std::chrono::steady_clock::now();
    bool more = false;
    std::vector<std::unique_ptr<ChatMessage>> messages = TakeFrom(
        session,
        m_textPerTurn.Allowed(std::chrono::duration_cast<microseconds>(started - m_textsEnded)),
        &more);
    size_t text = 0;
    for (const std::unique_ptr<ChatMessage>& message : messages) {
        text += TextOf(*message);
    }
    // The turn's rows go to the store in one step once its picture is out;
    // the step, not each text, costs the disk's sync.
    auto turn = std::make_shared<CMessageTurn>(session);
    const std::vector<bool> held = turn->HeldAlready(messages);
    m_openDialogs->SetTurn(turn.get());
    for (size_t i = 0; i < messages.size(); ++i) {
        std::unique_ptr<ChatMessage>& message = messages[i];
        turn->Release(*message);
        if (!held[i]) {
            TakeMessage(session, std::move(message));
        }
    }
    m_openDialogs->SetTurn(nullptr);
    m_textsEnded = std::chrono::steady_clock::now();
    m_textPerTurn.Note(text, std::chrono::duration_cast<microseconds>(m_textsEnded - started));
    AfterHeldPaint([turn] { turn->Store(); });
    if (!more) {
        return;
    }
    // More may wait: the session's event brings them in the next turn.
    auto* base = dynamic_cast<CImProtocol*>(session);
    if (base != nullptr && base->events != nullptr && base->events[ImEventMessageReceived]) {
        base->events[ImEventMessageReceived]->Set();
    }
}

void CMainWin::TakeMessage(IIm* session, std::unique_ptr<ChatMessage> message) {
    if (message->m_delivery != ChatMessage::Delivery::None) {
        m_openDialogs->NoteDelivery(*message);
        return;
    }
    if (message->fAuthRequest) {
        ShowContactsTab();
        ShowAuthorizationRequest(std::move(message));
        return;
    }
    if (message->fTyping) {
        // One read before the session went offline says nothing now.
        if (session->IsConnected()) {
            m_typing.Start(session, message->peer);
        }
        return;
    }
    m_typing.Stop(session, message->peer);
    Invalidate(nullptr);
    m_openDialogs->AddIncomingMessage(std::move(message));
    OnUnreadCountChanged();
}

void CMainWin::StoreWhatSessionsLeft() {
    // What the screens handed the store is made durable, and what waited
    // for it (releases to the servers, the user's messages) done, while the
    // sessions still run.
    if (IHistoryStorage* store = GetHistoryStorage()) {
        store->FinishHanded();
    }
    CAccounts* accounts = CAccounts::GetInstance();
    // Side by side: several accounts in doubt take one stop's time in all.
    accounts->StopAll();
    // What the server counts delivered and no turn took yet: only the store
    // can keep it now, a step at a time.
    for (const auto& [id, session] : accounts->sessions) {
        for (bool more = true; more;) {
            std::vector<std::unique_ptr<ChatMessage>> left =
                RequestsAside(TakeFrom(session, kStoredAtTheEnd, &more));
            if (m_openDialogs != nullptr && !left.empty()) {
                m_openDialogs->StoreUnshown(std::move(left));
            }
        }
    }
}

std::vector<std::unique_ptr<ChatMessage>> CMainWin::RequestsAside(
    std::vector<std::unique_ptr<ChatMessage>> messages) {
    std::vector<std::unique_ptr<ChatMessage>> texts;
    for (std::unique_ptr<ChatMessage>& message : messages) {
        if (message->fAuthRequest) {
            ShowAuthorizationRequest(std::move(message));  // stored for the next start
            continue;
        }
        texts.push_back(std::move(message));
    }
    return texts;
}

void CMainWin::DropQueued(IIm* session) {
    while (session->PopIncomingMessage() != nullptr) {
    }
    while (session->PopContactInfo() != nullptr) {
    }
}

void CMainWin::TakeContactInfo(IIm* session) {
    while (std::unique_ptr<ContactInfoRecord> record = session->PopContactInfo()) {
        CHistoryStorage::GetInstance()->SaveContactInfo(*record, 1);
    }
}

CAskDlg* CMainWin::AddQuestionBox(const std::u16string& title, const std::u16string& text,
                                  const std::u16string& question) {
    auto* box = new CAskDlg;
    box->m_title = ZENTO_CString(title);
    box->m_question = ZENTO_CString(text);
    box->m_note = ZENTO_CString(question);
    AddChild(box);
    return box;
}

CButton* CMainWin::AddBoxButton(CAskDlg* box, const char16_t* caption, int imageId) {
    CButton* button = MakeAskButton(caption, imageId);
    box->AddButton(button);
    return button;
}

void CMainWin::ShowLoginFailed(IIm* session) {
    const YesNoBox ask = AskYesNo(
        this, kAccountManagerTitle,
        ZENTO_CString(u"Неправильное имя пользователя\nи/или пароль для " + session->GetLogin() +
                      u"\nответ сервера:" + session->GetLastErrorText()),
        u"Изменить учетную запись?");
    ask.yes->m_actions.push_back(new CActionEditAccountMailWin(this, session->GetAccountId()));
    ask.yes->m_actions.push_back(new CActionClose(ask.box));
}

void CMainWin::TellPhonesOutcomes(IIm* session) {
    for (const PhonesOutcome& outcome : session->TakePhonesOutcomes()) {
        std::u16string name = outcome.uid;
        if (CCntList* list = session->GetContactList()) {
            ZENTO_CAutoCriticalSection guard(&list->lock);
            if (CContact* contact = list->FindContact(outcome.uid)) {
                ZENTO_CAutoCriticalSection contactGuard(&contact->lock);
                name = contact->nickname.empty() ? name : contact->nickname;
            }
        }
        TellEditNotDone(this, u"Телефоны", u"Телефоны контакта \"" + name + u"\" не сохранены",
                        ReadEditAnswer(kAnswerReceived, outcome.parameter));
    }
}

void CMainWin::ShowDisconnected(IIm* session) {
    const int reason = session->GetDisconnectReason();
    if (reason != ImDisconnectAntiSpam && reason != ImDisconnectUsedElsewhere) {
        m_toldLogouts.erase(session);
        return;
    }
    // One logout signals the connection event from more than one place, and
    // a failed attempt after it still carries its reason: the box is put up
    // once while the reason stays.
    const auto [told, added] = m_toldLogouts.try_emplace(session, reason);
    if (!added && told->second == reason) {
        return;
    }
    told->second = reason;
    std::u16string text;
    switch (reason) {
        case ImDisconnectAntiSpam:
            text = u"Ваш аккаунт " + session->GetLogin() +
                   u"\nзаблокирован анти-спам системой.\n Для разблокировки необходимо\n "
                   u"сменить пароль от почтового ящика.";
            break;
        case ImDisconnectUsedElsewhere:
            text = u"Учетная запись " + session->GetLogin() +
                   u"\nиспользуется на другом\nкомпьютере или устройстве.";
            break;
        default:
            return;
    }
    CAskDlg* box = AddQuestionBox(kAccountManagerTitle, text, {});
    CButton* yes = AddBoxButton(box, u"Да", CAskDlg::kYesImageId);
    yes->m_actions.push_back(new CActionClose(box));
}

void CMainWin::ShowAuthorizationRequest(std::unique_ptr<ChatMessage> message) {
    if (message == nullptr) {
        return;
    }
    IIm* session = OwnerOf(message->peer);
    AuthRequest request{session != nullptr ? session->GetAccountId() : -1, message->from,
                        message->text};
    message.reset();
    // A request whose requester's box is up or waits already goes.
    if (m_authRequests.Add(std::move(request))) {
        ShowWaitingRequests();
    }
}

void CMainWin::ShowWaitingRequests() {
    if (IsTearingDown()) {
        return;
    }
    // A request an earlier run left waits for its account's sign-on: before
    // it, its "Да" could not go, and the user would only be told so. One of
    // an account deleted since has nobody to answer it.
    const auto answerable = [](const AuthRequest& request) {
        if (!request.fromEarlierRun) {
            return CAuthRequestQueue::Answerable::Now;
        }
        IIm* session = CAccounts::GetInstance()->FindSession(request.accountId);
        if (session == nullptr) {
            return CAuthRequestQueue::Answerable::Never;
        }
        const bool signedOn =
            session->IsConnected() || session->GetConnectionStage() >= ImStageLoggedIn;
        return signedOn ? CAuthRequestQueue::Answerable::Now : CAuthRequestQueue::Answerable::Later;
    };
    while (std::optional<AuthRequest> next = m_authRequests.TakeNext(answerable)) {
        MakeAuthorizationBox(std::move(*next));
    }
}

std::set<CAuthRequestQueue::Key> CMainWin::RequestsSessionsAskAgain() {
    std::set<CAuthRequestQueue::Key> asked;
    IHistoryStorage* store = CHistoryStorage::GetInstance();
    for (const auto& [id, session] : CAccounts::GetInstance()->sessions) {
        const int account = session->GetAccountId();
        for (const WaitingRecord& record : store->GetWaiting(account)) {
            if (record.kind == kWaitingAuthorization) {
                asked.emplace(account, record.uid);
            }
        }
    }
    return asked;
}

int CMainWin::CActionShowWaitingRequests::Execute(CWidget*) {
    m_mainWin->ShowWaitingRequests();
    return 0;
}

CContact* CMainWin::FindRequester(int accountId, const std::u16string& uid) {
    IIm* session = CAccounts::GetInstance()->FindSession(accountId);
    CCntList* list = session != nullptr ? session->GetContactList() : nullptr;
    if (list == nullptr) {
        return nullptr;
    }
    ZENTO_CAutoCriticalSection guard(&list->lock);
    return list->FindContact(uid);
}

void CMainWin::MakeAuthorizationBox(AuthRequest request) {
    const int accountId = request.accountId;
    const std::u16string sender = request.from;
    CContact* requester = FindRequester(accountId, sender);
    auto* box = new CAuthRequestBox(std::move(request), requester);
    AddChild(box);
    m_authRequests.Shown(box->GetRequest(), box);
    // A box goes once its answer is carried out, or is refused: its request
    // is answered. The next waiting one comes up at the turn after. At the
    // window's end the requests of the boxes up stay stored.
    box->WhenGone([this, answered = box->GetRequest()] {
        if (!IsTearingDown()) {
            CAuthRequestQueue::Forget(answered);
            PostAction(&m_showWaitingRequests);
        }
    });

    CButton* yes = AddBoxButton(box, u"Да", CAskDlg::kYesImageId);
    yes->m_actions.push_back(new CActionAuthorize(box, accountId, sender));
    CButton* form = AddBoxButton(box, u"Анкета", kFormImageId);
    form->m_actions.push_back(new CActionShowUserInfoMsgdlgAuthReq(this, accountId, sender));
    CButton* no = AddBoxButton(box, u"Нет", CAskDlg::kNoImageId);
    no->m_actions.push_back(new CActionClose(box));
}

// --- waiter handlers -----------------------------------------------------------

int CMainWin::OnKeyboardChanged(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
    static_cast<CMainWin*>(object)->OnActivated(0, false, nullptr);
    return 0;
}

int CMainWin::OnLookChanged(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
    static_cast<CMainWin*>(object)->LoadDefaultAvatars();
    return 0;
}

int CMainWin::OnAvatarTimer(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
    static_cast<CMainWin*>(object)->LoadAvatars();
    return 0;
}

void CMainWin::ArmCommitTimer() {
    if (m_commitTimerArmed) {
        return;
    }
    m_commitTimerArmed = true;
    GetWaiter().AddTimer(kPendingCommitTicks, this, &CMainWin::OnCommitTimer, 0);
}

int CMainWin::OnCommitTimer(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
    auto* win = static_cast<CMainWin*>(object);
    win->GetWaiter().RemoveTimer(win, kPendingCommitTicks);
    win->m_commitTimerArmed = false;
    CHistoryStorage::GetInstance()->Commit();
    return 0;
}
