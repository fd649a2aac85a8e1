// Things the main window refers to going away under it: a session's list
// that is not there yet, avatar downloads still running when the window
// closes.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "app/CAddContactDlg.h"
#include "app/CAskDlg.h"
#include "app/CAuthRequestBox.h"
#include "app/CCntListWidget.h"
#include "app/CStatusBar.h"
#include "imcore/ChatMessage.h"
#include "ui/CMenuBar.h"
#include "ui/CWidgetRef.h"
#include "ui/CRtfEdit.h"
#include "tests/app/ContactListFixture.h"

namespace {

// An avatar host that takes one request and never answers it; it tells when
// the client asked and when the client let the connection go.
class SilentAvatarHost {
public:
    SilentAvatarHost() {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (bind(m_listen, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(m_listen, 4) != 0 ||
            getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            return;
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~SilentAvatarHost() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
        close(m_listen);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }
    bool WaitAsked(std::chrono::seconds limit) { return Wait(m_asked, limit); }
    bool WaitDropped(std::chrono::seconds limit) { return Wait(m_dropped, limit); }

private:
    static constexpr int kLimitMs = 20000;

    static bool Readable(int fd) {
        pollfd one{fd, POLLIN, 0};
        return poll(&one, 1, kLimitMs) == 1;
    }
    void Serve() {
        if (!Readable(m_listen)) {
            return;
        }
        const int fd = accept(m_listen, nullptr, nullptr);
        std::string request;
        char chunk[512];
        while (request.find("\r\n\r\n") == std::string::npos && Readable(fd)) {
            const ssize_t got = recv(fd, chunk, sizeof(chunk), 0);
            if (got <= 0) {
                break;
            }
            request.append(chunk, static_cast<size_t>(got));
        }
        Mark(m_asked);
        while (Readable(fd)) {
            if (recv(fd, chunk, sizeof(chunk), 0) <= 0) {
                Mark(m_dropped);
                break;
            }
        }
        close(fd);
    }
    void Mark(bool& flag) {
        std::lock_guard<std::mutex> guard(m_mutex);
        flag = true;
        m_changed.notify_all();
    }
    bool Wait(bool& flag, std::chrono::seconds limit) {
        std::unique_lock<std::mutex> guard(m_mutex);
        return m_changed.wait_for(guard, limit, [&] { return flag; });
    }

    int m_listen = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_asked = false;
    bool m_dropped = false;
};

using Uids = std::vector<std::u16string>;

class MainWinLifetime : public ContactListTest {
protected:
    // An account, the window, and anna@example.ru being added to the account
    // (its directory search asked); the account's id.
    int StartAddingAnna() {
        const int account = StoreAccount(u"me@example.ru", false, true);
        Start();
        StartAddingContact(account, u"anna@example.ru");
        EXPECT_NE(Find<CAddingCntDlg>(), nullptr);
        return account;
    }
    // The directory knows her: its answer is on its way to the GUI thread.
    static bool AnswerAnna(FakeAppSession* session) {
        ContactInfoRecord anna;
        anna.uid = u"anna@example.ru";
        anna.nickname = u"Анна";
        const std::vector<ContactInfoRecord> found = {anna};
        return session->AnswerSearch(&found);
    }
};

TEST_F(MainWinLifetime, ASessionWithoutAListYetLeavesTheOtherAccountsRows) {
    StoreAccount(u"me@example.ru", true, true);
    StoreAccount(u"second@example.ru", true, true);
    Start();
    FakeAppSession* first = Session(0);
    FakeAppSession* second = Session(1);
    ASSERT_NE(second, nullptr);
    CContactGroup* group = first->AddGroup(1, u"Все");
    Put(first, u"anna@example.ru", u"Анна", group);
    Publish(first);
    ASSERT_EQ(List()->GetUids(), Uids{u"anna@example.ru"});

    // The second session reports a change before it ever made a list.
    ASSERT_EQ(second->GetContactList(), nullptr);
    Publish(second);
    EXPECT_EQ(List()->GetUids(), Uids{u"anna@example.ru"});
    Paint();

    // Its own rows still go once its list is emptied.
    CContactGroup* other = second->AddGroup(2, u"Друзья");
    Put(second, u"boris@example.ru", u"Борис", other);
    Publish(second);
    EXPECT_EQ(List()->GetUids(), (Uids{u"anna@example.ru", u"boris@example.ru"}));
    second->DisconnectAndClearContacts();
    Deliver();
    EXPECT_EQ(List()->GetUids(), Uids{u"anna@example.ru"});
}

}  // namespace

namespace {

TEST_F(MainWinLifetime, ClosingTheWindowEndsARunningAvatarDownloadAtOnce) {
    SilentAvatarHost host;
    platform::SetConfigOverride(kAvatarUrlKey, host.Url());
    StoreAccount(u"me@example.ru", true, true);
    Start();
    FakeAppSession* session = Session();
    CContactGroup* group = session->AddGroup(1, u"Все");
    Put(session, u"anna@example.ru", u"Анна", group);
    Publish(session);
    Win().LoadAvatars();
    ASSERT_EQ(Win().GetAvatarDownloadCount(), 1u);
    ASSERT_TRUE(host.WaitAsked(std::chrono::seconds(10)));

    // The worker gives the download up when the window goes, well before
    // the host's silence would have ended it, and nothing of it outlives
    // the window.
    std::future<bool> dropped = std::async(
        std::launch::async, [&host] { return host.WaitDropped(std::chrono::seconds(10)); });
    m_win.reset();
    EXPECT_TRUE(dropped.get());
}

}  // namespace

namespace {

// The directory's answer is on its way to the GUI thread when the window
// closes: it is neither run against the gone box nor left behind.
TEST_F(MainWinLifetime, AnAnswerQueuedAsTheWindowClosesIsDropped) {
    StartAddingAnna();
    ASSERT_TRUE(AnswerAnna(Session()));
    m_win.reset();
    EXPECT_TRUE(CAccounts::GetInstance()->sessions.empty());
}

}  // namespace

namespace {

// The directory answers after the user deleted the account the contact was
// being added to: nothing is added to the gone account's session and no
// success is reported.
TEST_F(MainWinLifetime, AnAnswerForADeletedAccountAddsNothing) {
    const int account = StartAddingAnna();
    FakeAppSession* session = Session();
    CAccounts::GetInstance()->RemoveAccount(account);
    Deliver();
    ASSERT_TRUE(AnswerAnna(session));
    Deliver();
    EXPECT_TRUE(session->added.empty());
    EXPECT_EQ(Find<CAddingCntDlg>(), nullptr);
    EXPECT_EQ(Find<CAskDlg>(), nullptr);
}

}  // namespace

namespace {

// A flood of authorisation requests, each from another address, each
// answered: what the window remembers of them stays with the boxes still
// open instead of growing with every address it has seen.
TEST_F(MainWinLifetime, AnsweredAuthorisationBoxesAreForgotten) {
    StoreAccount(u"me@example.ru", true, true);
    Start();
    FakeAppSession* session = Session();
    for (int i = 0; i < 50; ++i) {
        auto request = std::make_unique<ChatMessage>();
        request->from =
            u"asker" + std::u16string(1, static_cast<char16_t>(u'A' + i)) + u"@example.ru";
        request->text = u"можно?";
        request->fAuthRequest = true;
        session->QueueIncomingMessage(std::move(request));
        Deliver();
        auto* box = Find<CAuthRequestBox>();
        ASSERT_NE(box, nullptr) << i;
        TapOn(Button(u"Нет", box));
        ASSERT_EQ(Find<CAuthRequestBox>(), nullptr) << i;
    }
    EXPECT_LE(Win().GetAuthorizationBoxCount(), 1u);
}

}  // namespace

namespace {

// The status list of an account stays on screen while the account is
// deleted: a status picked from it then connects nothing.
TEST_F(MainWinLifetime, AStatusListOfADeletedAccountConnectsNothing) {
    const int account = StoreAccount(u"me@example.ru", false, true);
    Start();
    Deliver();
    CStatusButton* button = Find<CStatusButton>();
    ASSERT_NE(button, nullptr);
    TapOn(button);
    auto* list = Find<CPopupMenu>();
    ASSERT_NE(list, nullptr);
    CWidgetRef<CPopupMenu> watch(list);
    CButton* online = Button(u"В сети", list);
    ASSERT_NE(online, nullptr);

    FakeAppSession* session = Session();
    CAccounts::GetInstance()->RemoveAccount(account);
    Deliver();
    Paint();
    if (watch.Get() != nullptr) {
        TapOn(online);
    }
    EXPECT_EQ(session->connects, 0);
    EXPECT_FALSE(session->IsConnected());
}

}  // namespace

namespace {

// A see-through widget over the whole window that counts how often it is
// drawn: every full repaint of the tree draws it once.
class CDrawCounter : public CWidget {
public:
    explicit CDrawCounter(int* draws) : m_draws(draws) {}
    void Draw(CMemDC&) override { ++*m_draws; }

private:
    int* m_draws;
};

// Nobody sees the window while it goes: closing its screens one by one must
// not repaint it once for each.
TEST_F(MainWinLifetime, ClosingTheWindowPaintsNothingWhileItsScreensGo) {
    StoreAccount(u"me@example.ru", true, true);
    Start();
    FakeAppSession* session = Session();
    CContactGroup* group = session->AddGroup(1, u"Все");
    for (const char16_t* uid : {u"anna@example.ru", u"boris@example.ru", u"vera@example.ru"}) {
        Put(session, uid, uid, group);
    }
    Publish(session);
    Paint();

    int draws = 0;
    auto* counter = new CDrawCounter(&draws);
    counter->SetWidth(Win().GetWidth());
    counter->SetHeight(Win().GetHeight());
    Win().AddChild(counter);
    Paint();
    ASSERT_EQ(draws, 1);

    draws = 0;
    m_win.reset();
    EXPECT_LE(draws, 1);
}

}  // namespace
