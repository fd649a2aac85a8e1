// The demo network of `make run`, driven by the real OVTP session over
// loopback: what a user of the program sees when it logs in there. And the
// standalone program as the start script uses it: it prints its ports and
// its redirect server names its chat server, its ICQ login server signs on
// any UIN and sends it on to its service server.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CObjectWaiter.h"
#include "imcore/ChatMessage.h"
#include "ovtp/CVelotakConnectionThread.h"
#include "ovtp/CVelotakContact.h"
#include "platform/Config.h"
#include "tests/e2e/RawSocket.h"
#include "tests/peers/OscarMd5.h"
#include "tests/support/OvtpLoopbackSession.h"
#include "tools/localnet/DemoIcq.h"
#include "tools/localnet/DemoNetwork.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Session = std::unique_ptr<CVelotakConnectionThread>;

// Tests the condition before the clock, so one that already holds costs no sleep and gets at least
// one try. It runs on the calling thread about every 5 ms and may have side effects, as the one in
// Await does.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// What the session's model holds of one contact, read under the list's lock.
struct Seen {
    // A group of -1 also stands for a contact that belongs to no group; Look fills it in that way.
    int status = -1;
    int group = -1;
    std::u16string nickname, statusText;
};

// Runs the demo network inside the test process and points the client's redirect settings at it.
// StartNetwork must come before LogIn. Sessions are locals of the tests, so they are gone before
// TearDown takes the network down.
class LocalnetDemo : public ::testing::Test {
protected:
    // Timers off unless a test wants them; answers at once.
    void StartNetwork(localnet::DemoOptions options = Quiet()) {
        // The logger can be called from the network's own threads while a test searches the log,
        // so both sides take logMutex.
        network = std::make_unique<localnet::DemoNetwork>(options, [this](const std::string& line) {
            std::lock_guard lock(logMutex);
            log.push_back(line);
        });
        ASSERT_TRUE(network->Start());
        // The ports are known only once the network has started, so the overrides come after
        // Start. They apply to the whole process and are cleared again in TearDown.
        platform::SetConfigOverride("OVTP_REDIRECT_HOST", "127.0.0.1");
        platform::SetConfigOverride("OVTP_REDIRECT_PORTS", std::to_string(network->redirectPort()));
    }

    // A period of zero switches a timer off. Without presence changes and typing notices of their
    // own accord, a test sees only what it caused itself.
    static localnet::DemoOptions Quiet() {
        localnet::DemoOptions o;
        o.presenceEvery = 0ms;
        o.typingEvery = 0ms;
        o.replyDelay = 10ms;
        return o;
    }

    // A session of this login, logged in with its list received.
    Session LogIn(const std::u16string& login, const std::u16string& password = u"demo",
                  int ownStatus = ImStatusOnline) {
        auto s = testsupport::MakeLoopbackSession(waiter, testsupport::LoopbackTimings(), login,
                                                  password);
        // Set before Connect, so that the login already carries the status and others on the
        // network see it from the start.
        s->SetStatus({{ownStatus, u""}});
        s->Connect(nullptr);
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // The session is returned even when no list came, so the caller's own checks go on from
        // there.
        EXPECT_TRUE(WaitUntil([&] { return s->GetConnectionStage() == ImStageListReceived; }))
            << "no list for this login";
        return s;
    }

    // Until the network has logged the line: what the line tells is then in
    // its state, for the next login to find. (A session's empty send queue
    // says only that the packets left it.)
    bool Logged(const std::string& line) {
        // Looks for the exact line in the whole log so far. Lines are not taken out, so two of
        // them can be awaited in either order, and one logged before the call is found at once.
        return WaitUntil([&] {
            std::lock_guard lock(logMutex);
            return std::find(log.begin(), log.end(), line) != log.end();
        });
    }

    // Copies the fields out while the lock is held, so the result stays valid when the list
    // changes later. No list, an unknown contact and a removed one all give nullopt.
    static std::optional<Seen> Look(const Session& s, const std::u16string& uid) {
        CCntList* list = s->GetContactList();
        if (list == nullptr)
            return std::nullopt;
        ZENTO_CAutoCriticalSection guard(&list->lock);
        CContact* c = list->FindContact(uid);
        // A deleted contact may still be in the list with its removed mark, and for these tests
        // that counts as gone.
        if (c == nullptr || c->IsRemoved())
            return std::nullopt;
        return Seen{c->statusId, c->group ? c->group->id : -1, c->nickname, c->statusText};
    }

    // For sessions whose list has arrived: unlike Look it does not test for a missing list.
    static std::vector<std::u16string> GroupNames(const Session& s) {
        std::vector<std::u16string> names;
        CCntList* list = s->GetContactList();
        ZENTO_CAutoCriticalSection guard(&list->lock);
        for (const auto& [id, g] : list->groups) names.push_back(g->nickname);
        return names;
    }

    // The first message that arrives from this sender and passes the test.
    static std::unique_ptr<ChatMessage> Await(const Session& s, const std::u16string& from,
                                              const std::function<bool(const ChatMessage&)>& wanted,
                                              std::chrono::milliseconds limit = 5s) {
        std::unique_ptr<ChatMessage> hit;
        // Returns as soon as a message fits, and null when the limit runs out.
        WaitUntil(
            [&] {
                // Messages that do not fit are taken off the queue and dropped. A test that wants
                // two messages must therefore await them in the order they come, because the first
                // call discards what it passes over.
                while (auto m = s->PopIncomingMessage())
                    if (m->from == from && wanted(*m))
                        return (hit = std::move(m)) != nullptr;
                return false;
            },
            limit);
        return hit;
    }

    static void Say(const Session& s, const std::u16string& to, const std::u16string& text) {
        ChatMessage m;
        m.to = to;
        m.text = text;
        s->SendMessage(&m, nullptr);
    }

    // Whatever the client sent must fit the wire format.
    void TearDown() override {
        // The network goes first. The loop below reads the log without the mutex, which holds only
        // when nobody is left to call the logger.
        network.reset();
        testsupport::ClearRedirect();
        for (const auto& line : log)
            if (line.starts_with("VIOLATION"))
                ADD_FAILURE() << line;
    }

    // Members are destroyed in reverse order, so log and logMutex would go before the network
    // whose logger uses them. The reset in TearDown prevents that and has to stay.
    CObjectWaiter waiter;
    std::unique_ptr<localnet::DemoNetwork> network;
    std::mutex logMutex;
    std::vector<std::string> log;
};

// These three react to a login in their own ways: the first repeats what it is told, the second
// sends typing notices, the third asks for authorisation.
const std::u16string kEcho = u"echo@velotak.demo";
const std::u16string kTypist = u"dima@velotak.demo";
const std::u16string kAsker = u"nastya@velotak.demo";

// The cases cover a foreign domain, the demo domain, a login of digits only and a password outside
// ASCII. Finding a contact in the list shows that the login got further than being accepted.
TEST_F(LocalnetDemo, AnyLoginAndPasswordAreAcceptedWithTheDemoList) {
    StartNetwork();
    const struct {
        std::u16string login, password;
    } cases[] = {
        {u"me@example.ru", u"secret"},
        {u"someone@velotak.demo", u"x"},
        {u"12345", u"пароль"},
    };
    for (const auto& c : cases) {
        // Narrows each UTF-16 unit to a char, which keeps the text readable only because the
        // logins here are plain ASCII.
        SCOPED_TRACE(std::string(c.login.begin(), c.login.end()));
        Session s = LogIn(c.login, c.password);
        ASSERT_TRUE(s->LoginAccepted());
        EXPECT_TRUE(Look(s, kEcho).has_value());
    }
}

TEST_F(LocalnetDemo, DemoListArrivesWithItsGroupsAndPresence) {
    StartNetwork();
    Session s = LogIn(u"me@example.ru");
    // Taken once, right after login, so the groups must have come with the list itself and not
    // through a later change.
    const auto groups = GroupNames(s);
    const std::u16string wanted[] = {u"Друзья", u"Работа", u"Семья", u"Учёба", u"Телефонные"};
    for (size_t i = 0; i < std::size(wanted); ++i)
        EXPECT_NE(std::find(groups.begin(), groups.end(), wanted[i]), groups.end())
            << "group " << i;

    // The phone contact is in a group with a number of its own, 1000003, far from the small ids 0
    // to 3 of the ordinary groups in this table.
    const struct {
        std::u16string uid, nickname;
        int group, status;
    } expected[] = {
        {kEcho, u"Эхо", 0, ImStatusOnline},
        {u"oleg@velotak.demo", u"Олег", 0, ImStatusAway},
        {u"alex.smith@velotak.demo", u"Alex Smith", 0, ImStatusFreeForChat},
        {u"sergey.p@velotak.demo", u"Сергей Петрович", 1, ImStatusDoNotDisturb},
        {u"babushka@velotak.demo", u"Бабушка", 2, ImStatusOffline},
        {u"mike.t@velotak.demo", u"Mike Taylor", 3, ImStatusAway},
        {u"+79161234567", u"Такси", 1000003, ImStatusOffline},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(std::string(e.uid.begin(), e.uid.end()));
        // Do-not-disturb and free-for-chat come as status changes after the list.
        ASSERT_TRUE(WaitUntil([&] {
            // A contact that is not there yet counts as not done. Once the wait succeeds, the
            // second Look below can be used without another check, as nothing in this test removes
            // contacts.
            auto seen = Look(s, e.uid);
            return seen && seen->status == e.status;
        }));
        auto seen = Look(s, e.uid);
        EXPECT_EQ(seen->nickname, e.nickname);
        EXPECT_EQ(seen->group, e.group);
    }
    EXPECT_EQ(Look(s, u"sergey.p@velotak.demo")->statusText, u"На совещании до 17:00");
    CCntList* list = s->GetContactList();
    // Taken only after the last call to Look, which locks the same list itself.
    ZENTO_CAutoCriticalSection guard(&list->lock);
    EXPECT_GE(list->contacts.size(), 20u);
}

TEST_F(LocalnetDemo, EchoAnswersEveryMessageButNotTyping) {
    StartNetwork();
    Session s = LogIn(u"me@example.ru");
    // The typing notice goes out ahead of the texts. If the echo answered it, that answer would be
    // the first message awaited below and would fail the comparison.
    ChatMessage typing;
    typing.to = kEcho;
    typing.fTyping = true;
    s->SendMessage(&typing, nullptr);
    for (const std::u16string text : {u"Привет!", u"second line", u"ещё"}) {
        Say(s, kEcho, text);
        // Accepts any message from the echo, so a stray one is caught as a wrong answer and not
        // passed over.
        auto answer = Await(s, kEcho, [](const ChatMessage&) { return true; });
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->text, u"Эхо: " + text);
        EXPECT_FALSE(answer->fTyping);
    }
}

TEST_F(LocalnetDemo, TypistTypesNowAndThenAndWhenWrittenTo) {
    auto options = Quiet();
    options.typingEvery = 50ms;
    StartNetwork(options);
    Session s = LogIn(u"me@example.ru");
    // Nothing has been sent yet, so this notice can only come from the timer.
    auto typing = Await(s, kTypist, [](const ChatMessage& m) { return m.fTyping; });
    ASSERT_NE(typing, nullptr);
    EXPECT_TRUE(typing->text.empty());

    Say(s, kTypist, u"Как дела?");
    // The 50 ms timer goes on running, so more typing notices can arrive before the answer. The
    // filter passes over them.
    auto answer = Await(s, kTypist, [](const ChatMessage& m) { return !m.fTyping; });
    ASSERT_NE(answer, nullptr);
    EXPECT_FALSE(answer->text.empty());
}

TEST_F(LocalnetDemo, AuthorisationIsAskedAtEveryLoginUntilGiven) {
    StartNetwork();
    // Picks out authorisation requests only; other messages from the same contact do not count.
    const auto asked = [](const ChatMessage& m) { return m.fAuthRequest; };
    {
        Session s = LogIn(u"me@example.ru");
        auto request = Await(s, kAsker, asked);
        ASSERT_NE(request, nullptr);
        s->AuthorizeContact(kAsker);
        // Without this wait the next login could overtake the authorisation, be asked again, and
        // fail the test now and then.
        ASSERT_TRUE(Logged("me@example.ru authorised nastya@velotak.demo"));
    }
    Session again = LogIn(u"me@example.ru");
    // Absence can be shown only up to a limit: 300 ms is thirty times the reply delay of 10 ms set
    // in Quiet.
    EXPECT_EQ(Await(again, kAsker, asked, 300ms), nullptr);
    // What one login authorises holds for that login alone, so another account is still asked.
    Session other = LogIn(u"other@example.ru");
    EXPECT_NE(Await(other, kAsker, asked), nullptr);
}

TEST_F(LocalnetDemo, RestlessContactsChangePresence) {
    auto options = Quiet();
    options.presenceEvery = 20ms;
    StartNetwork(options);
    Session s = LogIn(u"me@example.ru");
    const std::u16string restless[] = {u"masha@velotak.demo", u"anna.v@velotak.demo",
                                       u"john.doe@velotak.demo", u"irina@velotak.demo",
                                       u"brat@velotak.demo"};
    // The snapshot need not be the first status these contacts had, since the 20 ms timer may have
    // run already. The test compares with this moment only.
    std::vector<int> first;
    for (const auto& uid : restless) first.push_back(Look(s, uid)->status);
    int changed = 0;
    ASSERT_TRUE(WaitUntil([&] {
        // Counted anew at each poll. Otherwise one changed contact, seen twice, would pass for
        // two.
        changed = 0;
        for (size_t i = 0; i < std::size(restless); ++i)
            changed += Look(s, restless[i])->status != first[i];
        // Two that differ at the same moment are enough. Asking for all five could fail by chance,
        // because a contact may be back at its first status when the poll looks.
        return changed >= 2;
    }));
    EXPECT_EQ(Look(s, kEcho)->status, ImStatusOnline);  // the echo never leaves
}

// Contacts added and deleted stay so for the next login of the same account,
// and not for anyone else.
TEST_F(LocalnetDemo, KeepsWhatEachLoginToldIt) {
    StartNetwork();
    {
        Session s = LogIn(u"me@example.ru");
        s->AddContact(u"emma@velotak.demo", u"Emma B.", 1, u"");
        s->DeleteContact(u"oleg@velotak.demo");
        // Both log lines are awaited while the session still lives. By then the network holds the
        // changes, and the login below can rely on them.
        ASSERT_TRUE(Logged("me@example.ru added emma@velotak.demo"));
        ASSERT_TRUE(Logged("me@example.ru deleted oleg@velotak.demo"));
    }
    // A second session of the same account fetches the list afresh, so the name and group checked
    // here come from the network and not from the first session's memory.
    Session again = LogIn(u"me@example.ru");
    auto emma = Look(again, u"emma@velotak.demo");
    ASSERT_TRUE(emma.has_value());
    EXPECT_EQ(emma->nickname, u"Emma B.");
    EXPECT_EQ(emma->group, 1);
    EXPECT_FALSE(Look(again, u"oleg@velotak.demo").has_value());

    Session other = LogIn(u"other@example.ru");
    EXPECT_FALSE(Look(other, u"emma@velotak.demo").has_value());
    EXPECT_TRUE(Look(other, u"oleg@velotak.demo").has_value());
}

// Two logins on the network at once, one with the other in its list: the
// status the other sets and the messages it writes arrive.
TEST_F(LocalnetDemo, LoginsOnTheNetworkSeeEachOther) {
    StartNetwork();
    Session me = LogIn(u"me@example.ru");
    // Added before the friend logs in, so the friend's arrival has to reach this session as a
    // status change.
    me->AddContact(u"friend@example.ru", u"Друг", 0, u"");
    // Away and not the default status, so that the wait below cannot be met by a contact that is
    // merely shown as online.
    Session other = LogIn(u"friend@example.ru", u"demo", ImStatusAway);
    ASSERT_TRUE(WaitUntil([&] {
        auto seen = Look(me, u"friend@example.ru");
        return seen && seen->status == ImStatusAway;
    }));
    Say(other, u"me@example.ru", u"Привет, это я");
    auto m = Await(me, u"friend@example.ru", [](const ChatMessage&) { return true; });
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->text, u"Привет, это я");

    // Destroying the session is how this test logs the friend out. The network has to notice and
    // tell those who have the friend in their list.
    other.reset();
    EXPECT_TRUE(
        WaitUntil([&] { return Look(me, u"friend@example.ru")->status == ImStatusOffline; }));
}

// ---------------------------------------------------------- the program

// The program on a pipe, ended with SIGTERM as the start script ends it.
class LocalnetProgram : public ::testing::Test {
protected:
    // A pid above zero means that the test has not collected the program yet, so it is killed and
    // waited for, and no process is left behind. Tests that call waitpid themselves set pid to -1,
    // since the system may give the number to another process.
    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (out)
            std::fclose(out);
    }

    // Starts the program with its standard output on a pipe that Line reads. True means that fork
    // and fdopen worked, not that the program runs: if execv fails, the child exits with 127. Each
    // call overwrites pid and out, so a test that launches again must first wait for the old
    // program and close its pipe.
    bool Launch(const std::vector<std::string>& args, bool quietErrors = false) {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(fds[1], 1);
            if (quietErrors)
                ::dup2(::open("/dev/null", O_WRONLY), 2);
            ::close(fds[0]);
            ::close(fds[1]);
            // argv[0] is the program's path. The other entries point into args, which in the child
            // stays valid until execv replaces the process, and the null entry at the end is what
            // execv needs to find the end of the list.
            std::vector<char*> argv{const_cast<char*>(VELOTAK_LOCALNET_PROGRAM)};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        // The parent has just closed its own write end. If it kept it, Line would not see the end
        // of the output after the program had gone.
        out = ::fdopen(fds[0], "r");
        return pid > 0 && out != nullptr;
    }

    // Blocks until a line or the end of the output comes. The line keeps its newline, one longer
    // than 255 characters comes in parts, and an empty string means that there is nothing more.
    std::string Line() {
        char buffer[256];
        return std::fgets(buffer, sizeof buffer, out) ? std::string(buffer) : std::string();
    }

    pid_t pid = -1;
    FILE* out = nullptr;
};

// Sends nothing: the redirect server answers on connect. The answer is complete when the server
// closes, so the loop gathers pieces until then. If the connect fails the answer is empty.
std::string AskRedirect(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        char buffer[128];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, n);
    }
    ::close(fd);
    return answer;
}

TEST_F(LocalnetProgram, PrintsItsPortsAnswersRedirectsAndStopsOnTerm) {
    ASSERT_TRUE(Launch({"--quiet"}));
    unsigned redirect = 0, chat = 0, icq = 0;
    const std::string first = Line();
    // sscanf gives the number of values it has filled, so 3 means that all the ports were found,
    // under these names and in this order.
    ASSERT_EQ(std::sscanf(first.c_str(),
                          "velotak-localnet redirect-port=%u chat-port=%u icq-login-port=%u",
                          &redirect, &chat, &icq),
              3)
        << first;
    EXPECT_NE(icq, 0u);
    EXPECT_NE(redirect, 0u);
    EXPECT_NE(chat, redirect);
    EXPECT_EQ(AskRedirect(static_cast<uint16_t>(redirect)),
              "127.0.0.1:" + std::to_string(chat) + "\n");

    // The program must catch the signal and leave by itself with code 0. Had the signal killed it,
    // WIFEXITED would be false.
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Tells TearDown that the process has been collected.
    pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// ---- a bare OSCAR client, its bytes put together here ----

std::string B16(uint16_t v) {
    // High byte first, the order of the frame and TLV fields: 500 becomes 01 F4.
    return {char(v >> 8), char(v & 0xFF)};
}

// Gives 0 when the two bytes are not both there, so a truncated answer fails the caller's
// comparison without reading past the end. The uint8_t casts keep bytes above 0x7F from being
// widened as negative numbers.
uint16_t At16(const std::string& s, size_t at) {
    return at + 2 <= s.size() ? uint16_t(uint8_t(s[at]) << 8 | uint8_t(s[at + 1])) : 0;
}

// Type, length and value, with the length in 16 bits, so a value must stay below 65536 bytes.
std::string Tlv(uint16_t type, const std::string& value) {
    return B16(type) + B16(uint16_t(value.size())) + value;
}

// The value of the first TLV of this type, from a list that starts at `at`.
std::optional<std::string> FindTlv(const std::string& s, uint16_t type, size_t at = 0) {
    while (at + 4 <= s.size()) {
        const uint16_t length = At16(s, at + 2);
        // A length that runs past the end means that the list is cut short, and the search stops
        // there without giving back a partial value.
        if (at + 4 + length > s.size())
            return std::nullopt;
        if (At16(s, at) == type)
            return s.substr(at + 4, length);
        // Steps over the four bytes of head and the value: from a TLV at 0 with 5 bytes of value,
        // the next one starts at 9.
        at += 4 + length;
    }
    return std::nullopt;
}

// Builds and splits frames itself, so the demo server is not checked with the program's own OSCAR
// code. One object is one connection, and sign-on needs two of them, first to the login server and
// then to the service server.
class OscarClient {
public:
    explicit OscarClient(uint16_t port) : m_socket(port) {}

    // A frame is 0x2A, the channel, a sequence number, the data length and the data, with six
    // bytes ahead of the data. Each frame uses up one sequence number.
    bool SendFrame(uint8_t channel, const std::string& data) {
        return m_socket.Send(std::string{0x2A, char(channel)} + B16(m_sequence++) +
                             B16(uint16_t(data.size())) + data);
    }
    // Puts ten bytes ahead of the data: family, subtype, flags of zero and the 32-bit id as two
    // halves. That is why data starts at offset 10 in the replies too.
    bool SendSnac(uint16_t family, uint16_t subtype, uint32_t id, const std::string& data) {
        return SendFrame(2, B16(family) + B16(subtype) + B16(0) + B16(uint16_t(id >> 16)) +
                                B16(uint16_t(id)) + data);
    }
    // The data of the next frame on this channel; nullopt when none came.
    std::optional<std::string> Read(uint8_t channel) {
        // Takes the very next frame and does not look for a fitting one. On a different channel
        // the data stays unread and the stream is out of step, so after a nullopt the connection
        // is of no more use.
        const std::string head = m_socket.Recv(6);
        if (head.size() != 6 || head[0] != 0x2A || uint8_t(head[1]) != channel)
            return std::nullopt;
        const uint16_t length = At16(head, 4);
        std::string data = m_socket.Recv(length);
        if (data.size() != length)
            return std::nullopt;
        return data;
    }

private:
    rawsock::Socket m_socket;
    // Counts up with each frame and wraps to 0 after 65535.
    uint16_t m_sequence = 500;
};

// An array and not a string literal's pointer, because the value begins with zero bytes. Users
// must pass the length 4, or the string made from it would be empty.
constexpr char kVersion1[] = {0, 0, 0, 1};

// Hello, key and MD5 login request; the authorisation reply's TLVs.
std::optional<std::string> SignOn(OscarClient& c, const std::string& uin,
                                  const std::string& password) {
    // The server speaks first here. Its version frame has to be read before the client sends its
    // own, or it would be taken for the next reply.
    const std::string version(kVersion1, 4);
    if (c.Read(1) != version || !c.SendFrame(1, version))
        return std::nullopt;
    c.SendSnac(0x17, 6, 1, Tlv(1, uin));
    const auto key = c.Read(2);
    // Subtype 7 carries the key that the password is hashed with; any other answer ends the
    // sign-on.
    if (!key || At16(*key, 2) != 7)
        return std::nullopt;
    // After the ten header bytes come a two-byte length at 10 and the key itself at 12.
    const std::string k = key->substr(12, At16(*key, 10));
    // The password does not travel as text: the server gets a hash over its key, the password and
    // a fixed phrase, and the phrase must match the server's to the letter.
    const auto hash = peers::oscar::LoginHash(peers::oscar::Bytes(k.begin(), k.end()), password,
                                              "AOL Instant Messenger (SM)");
    c.SendSnac(
        0x17, 2, 2,
        Tlv(1, uin) + Tlv(0x25, std::string(hash.begin(), hash.end())) + Tlv(3, "ICQ Client"));
    const auto reply = c.Read(2);
    if (!reply || At16(*reply, 2) != 3)
        return std::nullopt;
    // Cuts off the ten-byte header, so that FindTlv can start at offset 0. A refused login also
    // comes back here, which callers tell by the TLVs it holds.
    return reply->substr(10);
}

TEST_F(LocalnetProgram, IcqLoginSignsOnAnyUinAndPasswordAndSendsItToTheServiceServer) {
    ASSERT_TRUE(Launch({"--quiet"}));
    unsigned redirect = 0, chat = 0, icq = 0;
    const std::string first = Line();
    ASSERT_EQ(std::sscanf(first.c_str(),
                          "velotak-localnet redirect-port=%u chat-port=%u icq-login-port=%u",
                          &redirect, &chat, &icq),
              3)
        << first;
    // The passwords range from the usual one to a wrong one, an empty one and one outside ASCII,
    // which shows that the demo server does not compare them.
    const struct {
        std::string uin, password;
    } cases[] = {
        {"111111", "demo"},
        {"123456789", "not the demo password"},
        {"42", ""},
        {"987654", "пароль"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uin + "/" + c.password);
        OscarClient login(static_cast<uint16_t>(icq));
        const auto tlvs = SignOn(login, c.uin, c.password);
        ASSERT_TRUE(tlvs.has_value());
        EXPECT_EQ(FindTlv(*tlvs, 1), c.uin);
        // An accepted login has no error TLV. Checking that it is missing gives a plainer message
        // than the lack of a service address would.
        EXPECT_FALSE(FindTlv(*tlvs, 8).has_value()) << "refused";
        const auto service = FindTlv(*tlvs, 5);
        const auto cookie = FindTlv(*tlvs, 6);
        ASSERT_TRUE(service && cookie);
        ASSERT_TRUE(service->starts_with("127.0.0.1:"));
        // The prefix checked just above is ten characters long, so the port begins at position 10.
        const unsigned servicePort = std::stoul(service->substr(10));
        EXPECT_NE(servicePort, icq);

        // The service server takes the cookie and offers its families.
        OscarClient next(static_cast<uint16_t>(servicePort));
        ASSERT_EQ(next.Read(1), std::string(kVersion1, 4));
        // On the service connection the cookie stands in for UIN and password, and it follows the
        // version in the same channel 1 frame.
        ASSERT_TRUE(next.SendFrame(1, std::string(kVersion1, 4) + Tlv(6, *cookie)));
        const auto families = next.Read(2);
        ASSERT_TRUE(families.has_value());
        // Family 1, subtype 3 is the list of service families, the first thing the server sends
        // once it has taken the cookie.
        EXPECT_EQ(At16(*families, 0), 0x0001);
        EXPECT_EQ(At16(*families, 2), 0x0003);
    }
}

// The server-side list pages a signed-on client gets: group names by id and
// every contact's nickname by group.
struct IcqList {
    int pages = 0;
    std::map<uint16_t, std::string> groups;
    std::multimap<uint16_t, std::string> nicknames;
};

// A signed-on service connection of the ICQ demo, before any set-up.
std::unique_ptr<OscarClient> IcqService(uint16_t loginPort, const std::string& uin) {
    // Local on purpose: the login connection is needed only for the address and the cookie, and
    // the connection returned is a new one.
    OscarClient login(loginPort);
    const auto tlvs = SignOn(login, uin, "x");
    const auto service = tlvs ? FindTlv(*tlvs, 5) : std::nullopt;
    const auto cookie = tlvs ? FindTlv(*tlvs, 6) : std::nullopt;
    // A refused or broken sign-on leaves both values empty, so this one test covers them all, and
    // callers get null.
    if (!service || !cookie)
        return nullptr;
    auto c = std::make_unique<OscarClient>(uint16_t(std::stoul(service->substr(10))));
    // Reads the family list as well, so that the next frame a caller reads is the answer to its
    // own first request.
    if (!c->Read(1) || !c->SendFrame(1, std::string(kVersion1, 4) + Tlv(6, *cookie)) || !c->Read(2))
        return nullptr;
    return c;
}

std::optional<IcqList> FetchIcqList(uint16_t loginPort, const std::string& uin) {
    const auto c = IcqService(loginPort, uin);
    if (!c)
        return std::nullopt;
    // Family 0x13, subtype 4 asks for the whole list once; the pages then follow without further
    // requests.
    c->SendSnac(0x13, 4, 3, "");
    IcqList list;
    for (bool more = true; more;) {
        const auto page = c->Read(2);
        if (!page || At16(*page, 2) != 6)
            return std::nullopt;
        ++list.pages;
        // Bit 0 of the header's flags says that another page follows. Without a look at it the
        // client would stop after the first page.
        more = At16(*page, 4) & 1;
        // Header, version byte, item count, then the items.
        for (size_t at = 13; at + 10 <= page->size();) {
            // An item is a name length, the name, group id, item id, type, TLV length and TLVs, at
            // least ten bytes in all. A shorter tail at the end of the page is left unread.
            const uint16_t nameLength = At16(*page, at);
            const std::string name = page->substr(at + 2, nameLength);
            at += 2 + nameLength;
            // Relative to the end of the name, the group is at 0 and the type at 4. The two bytes
            // between them are the item's own id, which is not needed here.
            const uint16_t group = At16(*page, at), type = At16(*page, at + 4);
            const uint16_t tlvLength = At16(*page, at + 6);
            const std::string itemTlvs = page->substr(at + 8, tlvLength);
            at += 8 + tlvLength;
            // Type 1 is a group. The one with id 0 is the root that holds the others and is no
            // group a user sees.
            if (type == 1 && group != 0)
                list.groups[group] = name;
            // Type 0 is a contact. Its item name is the UIN, and the nickname is in TLV 0x131, so
            // a contact without a nickname is listed by its UIN.
            if (type == 0)
                list.nicknames.emplace(group, FindTlv(itemTlvs, 0x131).value_or(name));
        }
    }
    return list;
}

TEST_F(LocalnetDemo, AnyIcqUinGetsTheDemoListInTwoPages) {
    StartNetwork();
    const auto list = FetchIcqList(network->icqLoginPort(), "555555");
    ASSERT_TRUE(list.has_value());
    // The count shows that the demo server really splits the list, which makes a client go by the
    // flag for more pages.
    EXPECT_EQ(list->pages, 2);
    EXPECT_EQ(list->groups,
              (std::map<uint16_t, std::string>{{1, "Друзья"}, {2, "Работа"}, {3, "Семья"}}));
    EXPECT_EQ(list->nicknames.size(), 10u);
    const std::pair<uint16_t, std::string> some[] = {
        {1, "Анна"}, {1, "Alex Smith"}, {2, "Сергей Петрович"}, {3, "Emma Brown"}};
    for (const auto& entry : some) {
        const std::string& nickname = entry.second;
        // All the nicknames of the one group, so a contact filed under the wrong group is not
        // found.
        auto [from, to] = list->nicknames.equal_range(entry.first);
        EXPECT_TRUE(std::any_of(from, to, [&](const auto& n) { return n.second == nickname; }))
            << nickname;
    }
}

// ---- the information service of the ICQ demo ----

std::string Le16(uint16_t v) {
    // Low byte first. The information service uses this order inside its TLV, while the frame and
    // the TLV around it keep the other one.
    return {char(v & 0xFF), char(v >> 8)};
}

std::string Le32(uint32_t v) {
    // Low half first, each half low byte first: 100005 is 0x000186A5 and becomes A5 86 01 00.
    return Le16(uint16_t(v)) + Le16(uint16_t(v >> 16));
}

// The counterpart of At16 for the other byte order, likewise with 0 for bytes that are not there.
uint16_t AtLe16(const std::string& s, size_t at) {
    return at + 2 <= s.size() ? uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8) : 0;
}

// Asks the information service (family 0x15) and returns the data of its
// answer, or nullopt when none came within the socket's five seconds.
std::optional<std::string> AskInfo(OscarClient& c, uint32_t ownUin, uint16_t subtype,
                                   const std::string& body) {
    // Ten bytes: the asking UIN, the request type, a sequence number and the subtype.
    const std::string head = Le32(ownUin) + Le16(0x07D0) + Le16(2) + Le16(subtype);
    // The length inside the TLV is low byte first and does not count its own two bytes; the TLV's
    // own length, high byte first, does. For a body of 8 bytes the inner one is 18 and the outer
    // one 20.
    c.SendSnac(0x15, 2, 9, Tlv(1, Le16(uint16_t(head.size() + body.size())) + head + body));
    const auto reply = c.Read(2);
    if (!reply || At16(*reply, 0) != 0x15 || At16(*reply, 2) != 3)
        return std::nullopt;
    // The data returned still begins with the four-byte TLV head, so callers add 4 to offsets
    // within the envelope.
    return reply->substr(10);
}

// The length-prefixed texts of a search result: nickname, first and last
// name, e-mail.
std::vector<std::string> ResultTexts(const std::string& data) {
    std::vector<std::string> texts;
    // Comes to 23. The 13 bytes of envelope are the inner length, the ten bytes of head and the
    // success byte.
    size_t at = 4 + 13 + 2 + 4;  // TLV head, envelope, record length, UIN
    for (int i = 0; i < 4 && at + 2 <= data.size(); ++i) {
        const uint16_t length = AtLe16(data, at);
        // A length of 0 has no room even for the closing zero and ends the list, as does a text
        // that runs past the data. Callers may therefore get fewer than four texts.
        if (length == 0 || at + 2 + length > data.size())
            break;
        // The length counts the closing zero byte, which is left out: a length of 5 gives a text
        // of four characters.
        texts.push_back(data.substr(at + 2, length - 1u));
        at += 2 + length;
    }
    return texts;
}

TEST_F(LocalnetDemo, TheIcqDirectoryKnowsTheDemoContacts) {
    StartNetwork();
    auto c = IcqService(network->icqLoginPort(), "555555");
    ASSERT_NE(c, nullptr);
    // By UIN, as adding a contact looks one up: the one who asks for
    // authorisation is found, with the last-result subtype and success.
    const auto found = AskInfo(*c, 555555, 0x0569, Le16(0x0136) + Le16(4) + Le32(100005));
    ASSERT_TRUE(found.has_value());
    // The last byte looked at below is at 4 + 12 = 16, so there must be more than 16 bytes before
    // it is indexed.
    ASSERT_GT(found->size(), 4u + 12);
    // The answer names the UIN that asked, not the one that was looked up.
    EXPECT_EQ(found->substr(4 + 2, 4), Le32(555555));
    EXPECT_EQ(AtLe16(*found, 4 + 10), 0x01AE);
    EXPECT_EQ(uint8_t((*found)[4 + 12]), 0x0A);
    EXPECT_EQ(ResultTexts(*found),
              (std::vector<std::string>{"Дима", "Дмитрий", "Волков", "dima@icq.demo"}));

    // The directory query of a contact's details.
    std::string tlvs = Tlv(0x0032, "100007");
    // 32 zero bytes, the length of the TLV list and the list. A six-digit UIN makes a TLV of 10
    // bytes, so the query has 44, and that number goes in front of it low byte first.
    std::string query = std::string(32, '\0') + B16(uint16_t(tlvs.size())) + tlvs;
    const auto details = AskInfo(*c, 555555, 0x0FA0, Le16(uint16_t(query.size())) + query);
    ASSERT_TRUE(details.has_value());
    // The details sit in a TLV list that starts 66 bytes into the answer; the search has to start
    // at that very place, as an offset inside a TLV would read lengths out of its value.
    EXPECT_EQ(FindTlv(*details, 0x0078, 66), "Катя");
    EXPECT_EQ(FindTlv(*details, 0x0064, 66), "Екатерина");
    EXPECT_EQ(FindTlv(*details, 0x006E, 66), "Белова");
    EXPECT_EQ(FindTlv(*details, 0x0050, 66), "katya@icq.demo");

    // Every contact of the demo list is there.
    for (const auto& buddy : localnet::DemoIcqRoster().buddies) {
        const auto answer = AskInfo(*c, 555555, 0x0569,
                                    Le16(0x0136) + Le16(4) + Le32(uint32_t(std::stoul(buddy.uin))));
        ASSERT_TRUE(answer.has_value()) << buddy.uin;
        const auto texts = ResultTexts(*answer);
        // Must come before texts[0], as an answer without a record gives an empty list.
        ASSERT_FALSE(texts.empty()) << buddy.uin;
        EXPECT_EQ(texts[0], buddy.nickname) << buddy.uin;
    }
}

TEST_F(LocalnetProgram, RefusesWhatItDoesNotKnow) {
    // One of each kind: an option without its value, a port beyond 65535, a negative seed and an
    // option that does not exist.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--port"},
                                                 {"--redirect-port", "70000"},
                                                 {"--seed", "-1"},
                                                 {"--frobnicate", "1"}}) {
        ASSERT_TRUE(Launch(args, true));
        int status = 0;
        // The program has to end by itself, so the test simply waits for it; no signal is sent.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // Cleared here because TearDown must not touch a process already collected or a stream
        // already closed, and because the next Launch writes over both.
        pid = -1;
        std::fclose(out);
        out = nullptr;
        // Code 2 is the program's own refusal. It cannot be mistaken for the 127 that the child
        // gives when the program could not be started.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args[0];
    }
}

}  // namespace
