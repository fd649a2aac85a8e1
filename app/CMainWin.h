#pragma once
// The application's main window: the splash while it starts, the stores and
// the account list, the two-tab screen ("Контакты" and "Диалоги") over the
// background picture in the chosen colour scheme, and the GUI side of every
// session's eight events: contact lists and messages to the screens,
// authorisation requests and login failures in question boxes, typing flags
// on the contacts, contact details into the store.
#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "app/CAskDlg.h"
#include "app/CAuthRequestQueue.h"
#include "app/CCntListTab.h"
#include "app/CCntListWidget.h"
#include "app/CMainWinAvatars.h"
#include "app/CQuietTrim.h"
#include "app/CStatusBar.h"
#include "app/CStoreBacklog.h"
#include "app/CTextPerTurn.h"
#include "app/CTypingFlags.h"
#include "app/CVibratorAdapter.h"
#include "app/CWin.h"
#include "app/IAccountWindow.h"
#include "app/MainWinActions.h"
#include "app/MainWinStandIns.h"
#include "imcore/ChatMessage.h"
#include "imcore/IAccountsOwner.h"
#include "imcore/IIm.h"
#include "ui/CBmp.h"
#include "ui/CButtonBar.h"
#include "ui/CImageWidget.h"
#include "ui/CShieldWidget.h"
#include "ui/CTabWidget.h"
#include "ui/CWidgetRef.h"

class CEvent;

class CMainWin : public CWin,
                 public IAccountsOwner,
                 public IAccountWindow,
                 public IMainWinScreens,
                 public IAvatarHost {
public:
    // The line under the splash picture.
    static constexpr const char16_t* kVersionLine = u"Velotak 3.1.7";
    // Skin images of the screen.
    static constexpr int kBackgroundImageId = 21;
    static constexpr int kContactsTabImage = 33;
    static constexpr int kContactsTabActiveImage = 34;
    static constexpr int kDialogsTabImage = 35;
    static constexpr int kDialogsTabActiveImage = 36;
    static constexpr int kFormImageId = 54;
    // Ticks of the typing flag and of the avatar pass.
    static constexpr int kTypingTicks = 100;
    static constexpr int kAvatarPassTicks = 100;
    // Changes the stores leave for a later commit wait at most this long;
    // the timer runs only while some are pending, so that an idle program
    // is not woken for it.
    static constexpr int kPendingCommitTicks = 10;

    CMainWin();
    ~CMainWin() override;

    using CWin::BuildContent;
    int BuildContent() override;
    // From now on the history store makes what the screens hand it durable
    // on a writer of its own, and the screens do not wait for the disk:
    // the program's own use, once its window is built. False when the store
    // can have none (the file is not kept across runs).
    bool UseStoreWriter();
    void SelectColorScheme(uint32_t key) override;
    void ApplyColorScheme(const ColorSchemeRecord* scheme) override;
    int32_t GetAnimationSpeed() const override;
    int OnActivated(int state, bool minimised, platform::HWND other) override;
    int OnControlCommand(int id, int code, INativeWindow* control) override;

    // --- IAccountsOwner, IAvatarHost ---
    IObjectWaiter* GetObjectWaiter() override { return CRootWin::GetObjectWaiter(); }
    void AskPassword(IIm* session) override;
    // --- IAccountWindow ---
    void AskPassword(IIm* session, const StatusList& status) override;
    void ShowStatusOf(IIm* session) override;

    // --- the operations the screens call ---
    // Takes the message over; a second request of the same sender while its
    // box is open is dropped.
    virtual void ShowAuthorizationRequest(std::unique_ptr<ChatMessage> message);
    virtual void ShowDialogsTab(int, int);
    virtual void ShowContactsTab();
    virtual void EmptyHook() {}
    virtual void ReturnToContacts();
    // Starts one avatar download for the contact, unless one for it is
    // queued or running already.
    void RequestAvatar(CContact* contact) override { m_avatars.Request(contact); }
    void OnAvatarShown() override { Invalidate(nullptr); }
    void OnDownloadsDone() override { m_quietTrim.NoteBurst(); }
    // Scales the three placeholder pictures to the avatar box of the settings.
    virtual void LoadDefaultAvatars() { m_avatars.LoadPlaceholders(); }
    // The periodic avatar pass.
    virtual void LoadAvatars() { m_avatars.Pass(); }
    virtual void OnUnreadCountChanged() {}
    // The program's entry in the desktop's application menu, written at every
    // start when it is missing or different; nothing is said when it cannot be.
    virtual void CreateStartMenuShortcut();

    // Why a database file is not in use (see CAppDatabase::Open).
    enum class NotKept { NotOpened, ReadOnly, DiskFull };
    // The box that names a database file not in use, put up on the parent;
    // file is the path on disk.
    static CAskDlg* ShowNothingKept(CWidget* parent, const std::string& file, NotKept why);
    static constexpr const char16_t* kNotOpenedText =
        u"Не удалось открыть учетные записи\nи историю, файл оставлен как есть:\n";
    static constexpr const char16_t* kReadOnlyText =
        u"Учетные записи и история открыты\nтолько для чтения из файла:\n";
    static constexpr const char16_t* kDiskFullText = u"На диске нет места для файла:\n";
    static constexpr const char16_t* kNotKeptNote = u"Изменения не будут сохранены.";
    static constexpr const char16_t* kDiskFullNote = u"Проверьте место на диске.";

    // Every session event ends here; -1 without a session.
    int OnProtocolEvent(CEvent* event, IIm* session);
    // --- IMainWinScreens ---
    void SubscribeSession(IIm* session) override;
    void ShowAccountScreen(int accountId) override;
    void ShowProfileScreen(int accountId, const std::u16string& uid) override;
    void ShowChat(CContact* contact) override;

    // --- parts, for the screens and for tests ---
    CTabWidget* GetTabWidget() const { return m_tabWidget; }
    CButtonBar* GetTabBar() const { return m_tabBar; }
    CImageWidget* GetBackground() const { return m_background; }
    CCntListWidget* GetContactList() const override { return m_contactList; }
    COpenDialogsPage* GetOpenDialogs() const { return m_openDialogs; }
    CCntListTab* GetContactsPage() const { return m_contactsPage; }
    CStatusBar* GetStatusBar() const { return m_statusBar; }
    CShieldWidget* GetShield() const { return m_shield; }
    CWidget* GetAccountManager() const { return m_accountManager.Get(); }
    CTypingFlags& GetTypingFlags() { return m_typing; }
    const CBmp& GetDefaultAvatar(int index) const { return m_avatars.GetPlaceholder(index); }
    // Avatar downloads queued or running.
    size_t GetAvatarDownloadCount() const { return m_avatars.GetDownloadCount(); }
    // Authorisation requests whose box the window keeps track of.
    size_t GetAuthorizationBoxCount() const { return m_authRequests.RememberedCount(); }
    // Authorisation requests waiting for a box, and those of them held in
    // memory (the rest wait in the store alone).
    size_t GetWaitingRequestCount() const { return m_authRequests.WaitingCount(); }
    size_t GetHeldRequestCount() const { return m_authRequests.HeldCount(); }
    // Puts up the boxes of waiting authorisation requests while there is
    // room for them.
    void ShowWaitingRequests();
    // Waits for the queued downloads to end (tests, and shutdown).
    void StopAvatarDownloads() { m_avatars.StopDownloads(); }
    bool IsPortrait() const;

protected:
    // The splash picture and the version line, straight into the back buffer.
    virtual void ShowSplash(const SettingsRecord& settings);
    // Boxes of the login failure and the forced disconnections (one box for
    // each logout, however often its event comes).
    void ShowLoginFailed(IIm* session);
    void ShowDisconnected(IIm* session);
    // What became of phones saved before the program last ended, or whose
    // editor has gone: told when the server refused them or they were not
    // written.
    void TellPhonesOutcomes(IIm* session);
    // A question box on top of everything, with its texts.
    CAskDlg* AddQuestionBox(const std::u16string& title, const std::u16string& text,
                            const std::u16string& question);
    CButton* AddBoxButton(CAskDlg* box, const char16_t* caption, int imageId);

private:
    static int OnSessionSignal(IObjectSignalHandler* object, std::uintptr_t source,
                               std::uintptr_t parameter);
    static int OnKeyboardChanged(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t);
    static int OnLookChanged(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t);
    static int OnAvatarTimer(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t);
    static int OnCommitTimer(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t);
    void ArmCommitTimer();
    void MakeStoreEvents();
    void BuildTabBar();
    void BuildBackground();
    void BuildPages(const SettingsRecord& settings);
    void PlaceUnreadBadge();
    CButton* MakeTabButton(const char16_t* text, int image, int activeImage);
    static uint32_t TabCaptionColour(const ColorSchemeRecord* scheme);
    void LoadAccounts();
    // A database file that is not in use is named in a box: one that could
    // not be opened (its accounts and history are not shown), or one read
    // as it stands, being read-only or on a full disk. Either way this run
    // keeps nothing.
    void TellIfNothingIsKept();
    void TakeMessages(IIm* session);
    // The session's messages, up to about text characters and the end of
    // any offline batch begun; more: the queue may hold more.
    static std::vector<std::unique_ptr<ChatMessage>> TakeFrom(IIm* session, size_t text,
                                                              bool* more);
    // What the end stores: the texts. Requests among them go to the queue,
    // which keeps them for the next start.
    std::vector<std::unique_ptr<ChatMessage>> RequestsAside(
        std::vector<std::unique_ptr<ChatMessage>> messages);
    // One taken message to where it goes: its chat, a request's box, the
    // contact's typing flag.
    void TakeMessage(IIm* session, std::unique_ptr<ChatMessage> message);
    void TakeContactInfo(IIm* session);
    void DropQueued(IIm* session);
    // At the end: every session stopped, what they queued for the screens stored.
    void StoreWhatSessionsLeft();
    CTabWidget* m_tabWidget = nullptr;
    CCntListWidget* m_contactList = nullptr;
    COpenDialogsPage* m_openDialogs = nullptr;
    CButtonBar* m_tabBar = nullptr;
    CImageWidget* m_background = nullptr;
    CCntListTab* m_contactsPage = nullptr;
    CStatusBar* m_statusBar = nullptr;
    CShieldWidget* m_shield = nullptr;
    CButton* m_contactsTab = nullptr;
    CButton* m_dialogsTab = nullptr;
    CWidgetRef<CWidget> m_accountManager;

    // Events handed to the stores; deleted after the stores have gone.
    std::array<CEvent*, 5> m_settingEvents{};
    std::array<CEvent*, 1> m_historyEvents{};
    std::unique_ptr<CActionAccountAdded> m_accountAdded;
    CTypingFlags m_typing;
    bool m_commitTimerArmed = false;
    void MakeAuthorizationBox(AuthRequest request);
    // The requesters whose "Да" a session keeps stored, to ask again after
    // its sign-on.
    static std::set<CAuthRequestQueue::Key> RequestsSessionsAskAgain();
    CContact* FindRequester(int accountId, const std::u16string& uid);
    CAuthRequestQueue m_authRequests;
    // Puts up the boxes of the authorisation requests that wait, as far as
    // there is room: posted as a box goes.
    class CActionShowWaitingRequests : public IAction {
    public:
        explicit CActionShowWaitingRequests(CMainWin* mainWin) : m_mainWin(mainWin) {}
        int Execute(CWidget* sender) override;
        int IsDeferred() override { return 1; }

    private:
        CMainWin* m_mainWin;
    };
    CActionShowWaitingRequests m_showWaitingRequests{this};
    // The forced logout each session was last told with, until it signs in
    // again or reports another reason.
    std::map<IIm*, int> m_toldLogouts;
    CVibratorAdapter m_vibrator;
    CMainWinAvatars m_avatars{*this};
    CQuietTrim m_quietTrim;
    CTextPerTurn m_textPerTurn;
    CStoreBacklog m_storeBacklog;
    // When the last turn's texts were handed on.
    std::chrono::steady_clock::time_point m_textsEnded;
    // A change of a session's list shows with what else the sessions' events
    // of the same pass bring (a stranger's list changes with each text he
    // is the first to write): the repaint is held until the calls queued
    // with it have run.
    void HoldRepaintsForThisPass();
    class CActionReleasePass : public IAction {
    public:
        explicit CActionReleasePass(CMainWin* mainWin) : m_mainWin(mainWin) {}
        int Execute(CWidget*) override;
        int IsDeferred() override { return 0; }

    private:
        CMainWin* m_mainWin;
    };
    CActionReleasePass m_releasePass{this};
    std::unique_ptr<HeldRepaints> m_passHold;
};
