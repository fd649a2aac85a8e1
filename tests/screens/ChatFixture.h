#pragma once
// The main window with the real open-chats page and chat screens, a fake
// session of one account (logged in, two contacts in a group), the notices
// the chats give recorded instead of played, and helpers that read what a
// chat shows.
#include <string>
#include <vector>

#include "imcore/CContact.h"
#include "imcore/ChatMessage.h"
#include "platform/Time.h"
#include "screens/CHistoryWidget.h"
#include "screens/CMessageDlg.h"
#include "screens/COpenDialogs.h"
#include "screens/ChatNotices.h"
#include "screens/ChatScreens.h"
#include "tests/app/MainWinFixture.h"
#include "ui/CMenuBar.h"
#include "ui/CRtfEdit.h"

// A contact with the kinds a test gives it.
class CKindContact : public CContact {
public:
    bool IsPhoneContact() override { return phone; }
    bool IsTemporary() override { return temporary; }
    bool IsNotInList() override { return notInList; }
    bool phone = false;
    bool temporary = false;
    bool notInList = false;
};

// A local time on a day of 2026, mid-minute: the local offset is read from
// two clock readings and may be off by a millisecond.
inline uint64_t LocalTimeOn(int month, int day, int hour, int minute) {
    platform::SYSTEMTIME t{};
    t.wYear = 2026;
    t.wMonth = static_cast<uint16_t>(month);
    t.wDay = static_cast<uint16_t>(day);
    t.wHour = static_cast<uint16_t>(hour);
    t.wMinute = static_cast<uint16_t>(minute);
    t.wSecond = 30;
    platform::FILETIME ft{};
    platform::SystemTimeToFileTime(&t, &ft);
    return platform::FileTimeToUInt64(ft);
}

// Every chunk of a rich-text view in order: texts as they are, pictures as
// "[img]", line breaks as "|".
inline std::u16string ChunksOf(const CRtfEdit& edit) {
    std::u16string all;
    for (const CRtfEdit::RtfParagraph& line : edit.GetLines().paragraphs) {
        for (const CRtfEdit::CChunk* chunk : line.chunks) {
            switch (chunk->GetKind()) {
                case CRtfEdit::ChunkImage:
                    all += u"[img]";
                    break;
                case CRtfEdit::ChunkText:
                    all += edit.GetChunkText(chunk).ToStdString();
                    break;
                case CRtfEdit::ChunkLineBreak:
                    all += u"|";
                    break;
                default:
                    break;
            }
        }
    }
    return all;
}

class ChatTest : public MainWinTest {
protected:
    void SetUp() override {
        MainWinTest::SetUp();
        InstallChatScreens();
        m_notices.clear();
        SetChatNoticeSink([this](const Notice& notice) { m_notices.push_back(notice); });
    }
    void TearDown() override {
        MainWinTest::TearDown();
        SetChatNoticeSink({});
        SetOpenDialogsFactory(nullptr);
    }

    // A table's next case starts on a fresh window, program folder and
    // database; the first one runs on what SetUp made.
    void Restart(bool& first) {
        if (!first) {
            TearDown();
            SetUp();
        }
        first = false;
    }

    // One account, logged in, with Анна and Борис in the group Друзья; the
    // window of the class given.
    template <class Win = CMainWin>
    void StartWithContacts() {
        m_accountId = StoreAccount(u"me@example.ru", true, true);
        StartSignedIn<Win>();
    }

    // The program ends and starts again in the same folder, its database
    // file read anew; the session signs in with the same list.
    void RestartWithContacts() {
        m_win.reset();
        CAccounts::ReleaseInstance();
        CHistoryStorage::ReleaseInstance();
        CSettingStorage::ReleaseInstance();
        StartSignedIn();
    }

    template <class Win = CMainWin>
    void StartSignedIn() {
        Start<Win>();
        m_session = Session();
        ASSERT_NE(m_session, nullptr);
        m_group = m_session->AddGroup(7, u"Друзья");
        m_anna = m_session->AddContactToList(u"anna@example.ru", u"Анна", m_group);
        m_boris = m_session->AddContactToList(u"boris@example.ru", u"Борис", m_group);
        m_session->AcceptLogin();
        Deliver();
    }

    // A contact of the kinds given, entered into the session's list.
    CKindContact* AddKindContact(FakeAppSession* session, const std::u16string& uid,
                                 const std::u16string& nickname, CContactGroup* group) {
        auto* contact = new CKindContact;
        contact->uid = uid;
        contact->nickname = nickname;
        contact->owner = session;
        contact->group = group;
        CCntList* list = session->CreateContactList();
        ZENTO_CAutoCriticalSection guard(&list->lock);
        list->AddContact(contact);
        return contact;
    }

    COpenDialogs& Page() { return *static_cast<COpenDialogs*>(Win().GetOpenDialogs()); }
    // The chat of the row at index; null while its conversation waits
    // unbuilt.
    CMessageDlg* Chat(size_t index = 0) { return Page().GetChatAt(index); }
    CMessageDlg* Open(CContact* contact) {
        CMessageDlg* chat = Page().OpenDialog(contact);
        Turn(2);
        return chat;
    }
    static std::u16string Shown(CMessageDlg* chat) { return ChunksOf(*chat->GetHistory()); }
    std::u16string Badge() { return Text(Win().GetShield()->GetCaption()); }
    static size_t Pending(CContact* contact) {
        ZENTO_CAutoCriticalSection guard(&contact->lock);
        return contact->unread;
    }
    std::vector<HistoryMsgRecord> Stored(const std::u16string& uid) {
        auto stored = CHistoryStorage::GetInstance()->GetMessages(m_accountId, uid);
        return stored != nullptr ? *stored : std::vector<HistoryMsgRecord>();
    }
    // The item of a menu with this text.
    CButton* Item(CMenuBar* menu, const std::u16string& text) {
        for (CButton* item : menu->m_buttons) {
            if (Text(item->GetText()) == text) {
                return item;
            }
        }
        return nullptr;
    }
    // Taps the item and lets its deferred actions and any slide finish.
    void Choose(CMenuBar* menu, const std::u16string& text) {
        CButton* item = Item(menu, text);
        ASSERT_NE(item, nullptr) << std::string(text.begin(), text.end());
        TapOn(item);
        Tick(20);
    }
    // The pop-up chat menu opened from the header of the chat.
    CMenuBar* OpenChatMenu(CMessageDlg* chat) {
        TapOn(chat->GetHeader());
        Tick(2);
        return Find<CPopupMenu>({}, chat);
    }
    void TypeInto(CMessageDlg* chat, const std::u16string& text) {
        chat->GetInput()->SetFocus();
        for (char16_t ch : text) {
            Win().DispatchKey(kKeyChar, ch);
            Turn();
        }
    }
    std::vector<ChatMessage> SentTexts() {
        std::vector<ChatMessage> texts;
        for (const ChatMessage& message : m_session->sent) {
            if (!message.fTyping) {
                texts.push_back(message);
            }
        }
        return texts;
    }

    int m_accountId = 0;
    FakeAppSession* m_session = nullptr;
    CContactGroup* m_group = nullptr;
    CContact* m_anna = nullptr;
    CContact* m_boris = nullptr;
    std::vector<Notice> m_notices;
};
