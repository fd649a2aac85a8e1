#pragma once
// The conversation with one contact of one account: the contact's row as a
// header, the history view, the tool bar (smiles, quote, templates), the
// input box with the on-screen keyboard and the menu strip with the send and
// back items. It tells the user of received messages, stores every message
// when history saving was on as it opened, and shows it.
//
// Received messages: the open chats page hands each one over; the chat
// shows (and stores) it and lets it go, counting it unread on its contact
// until the user sees the chat.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ContactEdits.h"
#include "foundation/IAction.h"
#include "imcore/CContactInSight.h"
#include "imcore/CContactRef.h"
#include "imcore/ChatMessage.h"
#include "imcore/ImRecords.h"
#include "ui/CRtfEdit.h"
#include "ui/CWidget.h"
#include "ui/CWidgetRef.h"

class CButtonBar;
class CCheckBoxWidget;
class CContact;
class CHistoryWidget;
class CKeyboardWidget;
class CMenuBar;
class CMessageTurn;
class COpenDialogs;
class CRtfEdit;
class CShowWidgetButton;
class IIm;
class IObjectWaiter;

class CMessageDlg : public CWidget {
public:
    // Header and menu-button picture, keyboard button picture, tool bar
    // pictures.
    static constexpr int kMenuShieldImageId = 53;
    static constexpr int kKeyboardImageId = 26;
    static constexpr int kSmileImageId = 27;
    static constexpr int kSmileActiveImageId = 28;
    static constexpr int kTemplateImageId = 29;
    static constexpr int kTemplateActiveImageId = 30;
    static constexpr int kQuoteImageId = 31;
    static constexpr int kQuoteActiveImageId = 32;
    // Message types of the history records.
    static constexpr int kTypeMarked = 1;
    static constexpr int kTypeContact = 2;
    static constexpr int kTypeUser = 3;
    static constexpr int kTypeSms = 5;
    // Stored messages shown when the chat opens: at least these, or as many
    // as came unread.
    static constexpr size_t kShownOnOpen = 5;
    // About what the history view keeps of the conversation, in chunks (a
    // character or picture each, 16 bytes and a line's 8): a few hundred
    // ordinary messages, or three of the longest a session lets through.
    // Older messages go from the view; the message archive shows them.
    static constexpr size_t kKeptChunks = 24 * 1024;
    // The most stored messages an opening reads: more than the view could
    // keep, each taking at least nine chunks (" (0:0) :" and a line break).
    static constexpr size_t kMostReadOnOpen = kKeptChunks / 9;
    // What a wake-up shows and stores in place of its text.
    static constexpr char16_t kWakeUpShown[] = u"Собеседник попытался вас разбудить";

    CMessageDlg(CContact* contact, COpenDialogs* owner);
    ~CMessageDlg() override;

    int Create() override;
    int RemoveChild(CWidget* child) override;
    void ApplyColorScheme(const ColorSchemeRecord* scheme) override;
    int OnKey(int kind, int key) override;
    void OnVisibleAreaChanged(int x, int y, int width, int height) override;

    // A received message for this chat: notifies and shows it.
    virtual int OnMessage(ChatMessage* message);
    // Turns the message into a history record, stores it when saving is on,
    // shows it.
    virtual int AddMessage(ChatMessage* message);
    // The user's message that its session keeps until the server has it:
    // shown at once; its waiting record and (when history is kept) its
    // history row handed to the store in one step, and the message sent on
    // the store's word, so that it never leaves before its record is
    // stored. The session lives as long as the accounts.
    void SendKeptWaiting(ChatMessage message, IIm* session);
    // Shows and stores the user's message that no session keeps waiting,
    // then sends it once its history row, its only copy, is stored.
    void SendOnceStored(ChatMessage message, IIm* session);
    // Sends the user's message whose waiting record is stored (its id in
    // the message; 0: none could be) and marks it in the chat, should the
    // chat still be there, as the session keeps it waiting or not.
    static void SendStored(CWidgetRef<CMessageDlg> chat, IIm* session, ChatMessage message);
    virtual int ShowMessage(HistoryMsgRecord* record);
    // The user's message shown last (at time) waits for the server: a note
    // under it says so until NoteDelivery.
    void MarkWaiting(uint64_t time);
    // The session would not keep the message waiting after all: its record
    // goes, so that no later start sends it.
    void ForgetWaiting(ChatMessage& message);
    // The session's word on the user's message shown at time: the note goes,
    // or says that the server refused it.
    void NoteDelivery(uint64_t time, ChatMessage::Delivery delivery);
    bool ShowsWaiting(uint64_t time) const;
    virtual void RequestAvatar();
    virtual std::vector<std::u16string>& GetPhones(std::vector<std::u16string>& phones);

    void EnableProtocolControls();
    void DisableProtocolControls();

    // A received message: counted unread on the contact, then OnMessage;
    // nothing of it is kept afterwards.
    void Receive(std::unique_ptr<ChatMessage> message);
    // The messages an unbuilt conversation counted unread are this chat's
    // now (the contact counts them already); before the chat is built,
    // which shows at least as many stored ones.
    void TakeOverUnread(size_t count) { m_unreadCount += count; }
    // The unread messages count as read: the contact's count empties.
    void MarkRead();
    size_t GetUnreadCount() const { return m_unreadCount; }

    CContact* GetContact() const { return m_contact; }
    // The contact's session, read under its lock.
    IIm* GetSession() const;
    // What the chat's commands read of the contact, copied under its lock:
    // nothing is drawn while the lock is held, since a paint takes the
    // contact list's lock and then the contacts'.
    struct Peer {
        IIm* session = nullptr;
        std::u16string uid;
        int accountId = 0;
    };
    Peer ReadPeer() const;
    // The same of any contact (null: no peer).
    static Peer PeerOf(CContact* contact);
    // The history row of a message of the chat with peer; contactChat: the
    // chat has its contact (a received message is then the contact's).
    static HistoryMsgRecord RecordOf(const ChatMessage& message, const Peer& peer,
                                     bool contactChat);
    // The same, the message's texts moved into the row.
    static HistoryMsgRecord RecordOf(ChatMessage&& message, const Peer& peer, bool contactChat);
    // The row of a received message that no chat will show: the program
    // ends. Its texts move into the row. Empty when the store keeps no
    // history or the message none.
    static std::optional<HistoryMsgRecord> UnshownRecord(ChatMessage&& message);
    // The one way a received message's row is stored: with the rest of the
    // turn that hands it over, when there is one (turn), else after the
    // picture held around its event (holder: a widget of that window).
    // told hears whether it reached the database.
    static void StoreReceived(CWidget& holder, CMessageTurn* turn, const HistoryMsgRecord& record,
                              std::function<void(bool stored)> told);
    COpenDialogs* GetOwner() const { return m_owner; }
    void SetOwner(COpenDialogs* owner) { m_owner = owner; }
    bool SavesHistory() const { return m_saveHistory; }
    // A chat made for a conversation that waited unbuilt keeps the setting
    // as it was when the conversation began.
    void SetSavesHistory(bool save) { m_saveHistory = save; }
    bool IsPortrait() const;
    bool IsOnScreen() const { return GetX() >= 0 && GetX() < 1000; }
    // In front of the user, or holding text he typed.
    bool IsInUse();
    // Off screen at the parking place: the keys go back to where the user
    // is, never into a chat he cannot see.
    void Park();
    // Back on screen (from its parking place), with the keys in its input
    // box.
    void BringForward();
    // Coming on screen builds the keys of the keyboard, left unbuilt while
    // the chat was made behind the screens.
    void SetX(int32_t x) override;

    CRtfEdit* GetInput() const { return m_input; }
    CKeyboardWidget* GetKeyboard() const { return m_keyboard; }
    CButtonBar* GetToolBar() const { return m_toolBar; }
    CHistoryWidget* GetHistory() const { return m_history; }
    CWidget* GetHeader() const { return m_header; }
    CMenuBar* GetMenuStrip() const { return m_menuStrip; }
    CCheckBoxWidget* GetQuoteSwitch() const { return m_quote; }
    CShowWidgetButton* GetKeyboardButton() const { return m_keyboardButton; }
    const std::vector<CWidget*>& GetProtocolControls() const { return m_protocolControls; }
    // The edits the chat asked of its session and waits to hear of.
    CAwaitedAnswers& GetAwaitedAnswers() { return m_answers; }
    // Tells once, when storing the chat's messages starts failing, that the
    // history is not being kept; a message stored again ends that.
    void NoteStored(bool stored);

private:
    static int OnLoginSucceeded(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t);
    static int OnConnectionStateChanged(IObjectSignalHandler* object, std::uintptr_t,
                                        std::uintptr_t);
    // Every field of the row but the texts.
    static HistoryMsgRecord RecordWithoutTexts(const ChatMessage& message, const Peer& peer,
                                               bool contactChat);
    void BuildHeader(bool portrait);
    void BuildToolBar(bool portrait);
    void BuildInput(bool portrait, bool screenKeyboard);
    void BuildMenuStrip(bool portrait);
    void BuildKeyboardButton(bool portrait);
    void Subscribe();
    void LoadStoredMessages();
    void DropUnread();
    // One of the chat's own widgets, not a screen or menu opened over it.
    bool IsOwnPart(const CWidget* child) const;
    // The input box takes the chat's focus unless a screen over the chat
    // holds it.
    void FocusInput();

    CContactRef m_contact;
    CRtfEdit* m_input = nullptr;
    CKeyboardWidget* m_keyboard = nullptr;
    CButtonBar* m_toolBar = nullptr;
    bool m_saveHistory = true;
    bool m_toldNotStored = false;
    COpenDialogs* m_owner;                     // not owned
    std::vector<CWidget*> m_protocolControls;  // not owned
    CHistoryWidget* m_history = nullptr;
    CWidget* m_header = nullptr;
    CMenuBar* m_menuStrip = nullptr;
    CCheckBoxWidget* m_quote = nullptr;
    CShowWidgetButton* m_keyboardButton = nullptr;
    // Landscape only: mends the column beside the tool bar (see the .cpp).
    CWidget* m_toolBarEdge = nullptr;
    int32_t m_screenKeyboard = 0;
    IObjectWaiter* m_waiter = nullptr;
    CContactInSight m_inSight;
    // Of the contact's unread count, what this chat added.
    size_t m_unreadCount = 0;
    // The typing notice in the input box's change actions, which the box
    // does not own.
    std::unique_ptr<IAction> m_typingAction;
    // Last: withdrawn before anything else of the chat goes.
    CAwaitedAnswers m_answers{this};
};
