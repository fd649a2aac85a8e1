/*
 * Two hooks on the chat server, OnLogin and OnPacket, and one timer thread act on a shared world
 * of logins, presences, live connections and delayed replies, guarded by m_mutex. Code holding the
 * mutex changes that world and collects Outgoing entries; Send passes them on once the mutex is
 * released. Replies that must wait go through Later into m_later, which the timer loop empties as
 * they fall due. Start opens the servers before the timer thread begins, and Stop joins that
 * thread before stopping them.
 */
#include "tools/localnet/DemoNetwork.h"

#include <algorithm>

#include "imcore/ChatMessage.h"
#include "tools/localnet/DemoIcq.h"

namespace localnet {
namespace {

namespace ov = peers::ovtp;
using ov::code::kAddContact;
using ov::code::kAuthorize;
using ov::code::kChatMessage;
using ov::code::kIncomingMessage;
using ov::code::kModifyContact;
using ov::code::kOwnStatus;
using ov::code::kStatusChange;

// Replies and notices waiting for their time; beyond this the oldest wait on
// and new ones are dropped, so a client that floods the echo cannot grow the
// server without bound.
constexpr size_t kMaxWaiting = 1000;
// Also the longest the timer thread sleeps at a stretch, since its wait starts from the
// housekeeping deadline.
constexpr auto kHousekeepingEvery = std::chrono::seconds(1);
// Contact ids follow positions in LoginState::contacts: the first record is 20, the fourth is 23.
// Records are therefore never erased or reordered.
constexpr uint32_t kFirstServerId = 20;

// Turns a demo person into a fresh list record. The address "phone" is a placeholder several
// records can share, so such a record is told apart by its phone number.
ov::ClContact Record(const DemoPerson& p) {
    ov::ClContact c;
    c.address = ov::Widen(p.address);
    c.nickname = p.nickname;
    c.groupId = p.group;
    c.phones = ov::Widen(p.phones);
    c.statusText = p.statusText;
    if (p.address == "phone")
        c.flags = ov::contact_flag::kPhone;
    return c;
}

// A deleted record stays in the list with kRemoved set and counts here as not held. A phone record
// answers to its number as well as to the placeholder address.
bool Holds(const ov::ClContact& c, const std::string& address) {
    if (c.flags & ov::contact_flag::kRemoved)
        return false;
    const std::string own = ov::Narrow(c.address);
    return own == address || (own == "phone" && ov::Narrow(c.phones) == address);
}

// Reads the low four bits alone, so higher flags do not show: 0x80000002 is still "away". Value 4
// covers two states, which the URI tells apart.
std::string Describe(const Presence& p) {
    switch (p.status & 0xF) {
        case 0:
            return "offline";
        case 2:
            return "away";
        case 4:
            return p.uri == "status_dnd" ? "do not disturb" : "free for chat";
        default:
            return "online";
    }
}

}  // namespace

// MakeScenario runs while the members are still being initialised; its hooks merely capture this
// and touch the world once a server runs them.
DemoNetwork::DemoNetwork(DemoOptions options, Log log)
    : m_options(options),
      m_log(std::move(log)),
      m_people(DemoPeople()),
      m_random(options.seed),
      m_server(MakeScenario()),
      m_icq(DemoIcqScenario()) {
    // Phone contacts get no presence of their own, and ContactListFor gives them status 0.
    for (const auto& p : m_people)
        if (p.address != "phone")
            m_presence[p.address] = p.presence;
}

// Destroying a thread that is still joinable ends the program, so the timer must be joined here.
DemoNetwork::~DemoNetwork() {
    Stop();
}

ov::Scenario DemoNetwork::MakeScenario() {
    ov::Scenario s;
    s.acceptAnyLogin = true;
    // Every start of the program counts its packets from the beginning again.
    s.sequenceAcrossLogins = false;
    s.directory = DemoDirectory();
    s.onLoginAccepted = [this](Connection& c) { OnLogin(c); };
    s.onPacket = [this](Connection& c, const ov::ClientPacket& p) { OnPacket(c, p); };
    return s;
}

// On false no timer thread has been started, but the chat server may already be running; Stop, or
// the destructor, ends it.
bool DemoNetwork::Start() {
    if (!m_server.Start(m_options.chatPort, m_options.redirectPort) || !m_icq.Start())
        return false;
    // The deadlines and m_stopping are set before the thread exists, because its loop reads them
    // at once.
    const auto now = Clock::now();
    m_nextPresence = now + m_options.presenceEvery;
    m_nextTyping = now + m_options.typingEvery;
    m_nextHousekeeping = now + kHousekeepingEvery;
    m_stopping = false;
    m_timer = std::thread([this] { TimerLoop(); });
    return true;
}

void DemoNetwork::Stop() {
    {
        // The flag changes under the mutex so that the timer thread cannot test it, miss the
        // notification and then go to sleep.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // Not joinable when Start failed or Stop has already run, which makes a second call harmless
    // here.
    if (m_timer.joinable())
        m_timer.join();
    // The mutex is free while the servers stop, so a hook still running can take it and finish.
    // The last violations are reported after that.
    m_server.Stop();
    m_icq.Stop();
    ReportViolations();
    std::lock_guard lock(m_mutex);
    // Connections and waiting replies go, while m_logins and m_presence keep what they learned.
    m_live.clear();
    m_later.clear();
}

// ------------------------------------------------------------ the world

DemoNetwork::LoginState& DemoNetwork::StateOf(const std::string& login) {
    // The caller holds m_mutex. A login seen for the first time gets one record per demo person,
    // in the order of m_people. The reference stays valid when other logins are added, as std::map
    // does not move its elements.
    auto it = m_logins.find(login);
    if (it != m_logins.end())
        return it->second;
    LoginState& s = m_logins[login];
    for (const auto& p : m_people) s.contacts.push_back(Record(p));
    return s;
}

// Unlike Holds, this also finds deleted records, so adding a contact again reuses its old place
// and id. The pointer is good until contacts grows.
ov::ClContact* DemoNetwork::FindRecord(LoginState& s, const std::string& address) {
    for (auto& c : s.contacts)
        if (ov::Narrow(c.address) == address ||
            (ov::Narrow(c.address) == "phone" && ov::Narrow(c.phones) == address))
            return &c;
    return nullptr;
}

// A login may have several connections at once; one is enough.
bool DemoNetwork::IsLive(const std::string& login) const {
    return std::any_of(m_live.begin(), m_live.end(),
                       [&](const Live& l) { return l.login == login; });
}

// Demo people come first, so a login using one's address shows that person's presence. The text is
// written just for a live, visible login and is otherwise left as the caller set it.
Presence DemoNetwork::PresenceOf(const std::string& address, std::u16string* text) const {
    if (auto it = m_presence.find(address); it != m_presence.end())
        return it->second;
    auto login = m_logins.find(address);
    if (login == m_logins.end() || !IsLive(address))
        return {0, ""};
    // Invisible is offline to everyone else.
    if (login->second.own.status & 0x80000000u)
        return {0, ""};
    if (text)
        *text = login->second.ownText;
    return login->second.own;
}

ov::Bytes DemoNetwork::ContactListFor(const LoginState& s) const {
    ov::ContactList list;
    for (const auto& name : DemoGroups()) list.groups.push_back({0, name});
    // Works on a copy, so the presence of the moment goes into the packet and not into the stored
    // record. Deleted records are passed along too, which keeps positions in step with ids.
    for (ov::ClContact c : s.contacts) {
        const std::string address = ov::Narrow(c.address);
        if (address != "phone") {
            std::u16string text;
            c.status = PresenceOf(address, &text).status;
            // A text stored with the record wins over the one the login has set.
            if (c.statusText.empty())
                c.statusText = text;
        } else {
            c.status = 0;
        }
        list.contacts.push_back(std::move(c));
    }
    return ov::BuildContactList(list);
}

ov::Bytes DemoNetwork::StatusBody(const std::string& address) const {
    std::u16string text;
    const Presence p = PresenceOf(address, &text);
    ov::StatusChange s;
    s.status = p.status;
    s.uri = p.uri;
    s.description = text;
    s.address = ov::Widen(address);
    // PresenceOf gives no text for demo people; theirs comes from the roster.
    for (const auto& person : m_people)
        if (person.address == address)
            s.description = person.statusText;
    return ov::BuildStatusChange(s);
}

// The caller holds m_mutex. A login with two connections yields two entries, so both are told.
// StateOf may create a state, which is why this is not const.
std::vector<std::shared_ptr<DemoNetwork::Connection>> DemoNetwork::Watchers(
    const std::string& address) {
    std::vector<std::shared_ptr<Connection>> out;
    for (const auto& l : m_live) {
        const auto& contacts = StateOf(l.login).contacts;
        if (std::any_of(contacts.begin(), contacts.end(),
                        [&](const ov::ClContact& c) { return Holds(c, address); }))
            out.push_back(l.connection);
    }
    return out;
}

void DemoNetwork::Later(Millis delay, Outgoing what) {
    if (m_later.size() >= kMaxWaiting)
        return;
    // The caller holds m_mutex. The map is ordered by due time, and the timer is woken because
    // this reply may be due before the deadline it sleeps towards, such as 800 ms against a full
    // second.
    m_later.emplace(Clock::now() + delay, std::move(what));
    m_wake.notify_all();
}

// ------------------------------------------------------------ hooks

void DemoNetwork::OnLogin(Connection& c) {
    // The server keeps every connection; its index is its id less one.
    auto connection = m_server.WaitForConnection(Millis(0), c.id() - 1);
    const std::string login = c.login();
    if (!connection)
        return;
    std::vector<Outgoing> out;
    {
        std::lock_guard lock(m_mutex);
        LoginState& s = StateOf(login);
        m_live.push_back({connection, login});
        // The list goes first, since the status changes below refer to contacts in it.
        out.push_back({connection, ov::code::kContactList, ContactListFor(s)});
        // The list's status column knows no "do not disturb" or "free for
        // chat"; those come as status changes right after it.
        for (const auto& record : s.contacts) {
            const std::string address = ov::Narrow(record.address);
            if (Holds(record, address) && (PresenceOf(address).status & 0xF) == 4)
                out.push_back({connection, kStatusChange, StatusBody(address)});
        }
        // The asker stays silent once authorised or added. A deleted record also counts, because
        // FindRecord returns it.
        if (!s.askerAnswered && !FindRecord(s, kAskerAddress)) {
            const DemoPerson asker = DemoAsker();
            out.push_back({connection, kIncomingMessage,
                           ov::BuildIncomingMessage(
                               ov::AuthRequestMessage(NextMessageId(), ov::Widen(asker.address),
                                                      asker.nickname, AskerRequestText()))});
        }
    }
    Say("login " + login + " (connection " + std::to_string(c.id()) + ")");
    Send(out);
}

void DemoNetwork::OnPacket(Connection& c, const ov::ClientPacket& p) {
    if (!p.bodyError.empty() || !c.loggedIn())
        return;
    // May be null; the handlers that answer on this connection check for that.
    auto from = m_server.WaitForConnection(Millis(0), c.id() - 1);
    const std::string login = c.login();
    std::vector<Outgoing> out;
    {
        std::lock_guard lock(m_mutex);
        switch (p.header.code) {
            case kChatMessage:
                OnChatMessage(login, p, from, out);
                break;
            case kAddContact:
                OnAddContact(login, p.body, from, out);
                break;
            case kModifyContact:
                OnModifyContact(login, p.body);
                break;
            case kAuthorize:
                OnAuthorize(login, p.body);
                break;
            case kOwnStatus:
                OnOwnStatus(login, p.body, out);
                break;
            default:
                break;
        }
    }
    Send(out);
}

// A live login takes the message before any demo contact does, so a login named like the echo
// receives its mail itself. A message to an address that is neither live nor one of the two
// answering contacts is dropped.
void DemoNetwork::OnChatMessage(const std::string& login, const ov::ClientPacket& p,
                                const std::shared_ptr<Connection>& from,
                                std::vector<Outgoing>& out) {
    auto m = ov::DecodeChatMessage(p.body);
    if (!m)
        return;
    const std::string to = ov::Narrow(m->recipient);
    const bool typing = m->flags & ov::flag::kTyping;
    // The whole mask must be set; sharing part of its bits does not make a message an
    // authorisation request.
    const bool auth = (m->flags & ov::flag::kAuthRequest) == ov::flag::kAuthRequest;
    const std::u16string sender = ov::Widen(login);
    // Someone else on the network right now gets it as it was meant.
    if (IsLive(to) && to != login) {
        // One id is drawn and carried into whichever form replaces the plain one. Typing wins over
        // authorisation, and that over a wake-up.
        ov::IncomingMessage in = ov::PlainMessage(NextMessageId(), sender, m->text);
        if (typing)
            in = ov::TypingNotice(in.id, sender);
        else if (auth)
            in = ov::AuthRequestMessage(in.id, sender, m->authNick, m->authText);
        else if (m->flags & ov::flag::kWakeUp)
            in = ov::WakeUpMessage(in.id, sender, m->text);
        for (const auto& l : m_live)
            if (l.login == to)
                out.push_back({l.connection, kIncomingMessage, ov::BuildIncomingMessage(in)});
        return;
    }
    if (typing || auth || !from)
        return;
    // Answers go back on the connection the message came on.
    auto reply = [&](ov::IncomingMessage in, Millis delay) {
        // The queued entry shares ownership of the connection, which therefore outlives the wait
        // even if the client leaves.
        Later(delay, {from, kIncomingMessage, ov::BuildIncomingMessage(in)});
    };
    if (to == kEchoAddress) {
        // One line whatever the text holds.
        std::string text = ov::Narrow(m->text);
        // Just the logged copy is flattened; the echoed text keeps its line breaks.
        std::replace_if(
            text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
        Say(login + " -> echo: " + text);
        reply(ov::PlainMessage(NextMessageId(), m->recipient, u"Эхо: " + m->text),
              m_options.replyDelay);
    } else if (to == kTypistAddress) {
        // With the default delay of 800 ms the typing notice comes after 800 ms and the text after
        // 3200 ms.
        reply(ov::TypingNotice(NextMessageId(), m->recipient), m_options.replyDelay);
        reply(ov::PlainMessage(NextMessageId(), m->recipient, u"Сейчас допишу главу и отвечу."),
              m_options.replyDelay * 4);
    }
}

void DemoNetwork::OnAddContact(const std::string& login, const ov::Bytes& body,
                               const std::shared_ptr<Connection>& from,
                               std::vector<Outgoing>& out) {
    auto add = ov::DecodeAddContact(body);
    // Conferences are not part of the demo.
    if (!add || (add->flags & ov::contact_flag::kConference))
        return;
    LoginState& s = StateOf(login);
    ov::ClContact* c = FindRecord(s, add->address);
    if (!c) {
        // Appended at the end, so with 12 records the new one gets id 32. The pointer is taken
        // after the growth, which may move the records.
        s.contacts.emplace_back();
        c = &s.contacts.back();
        c->address = ov::Widen(add->address);
    }
    // Clearing kRemoved brings a deleted contact back in its old place.
    c->flags = add->flags & ~ov::contact_flag::kRemoved;
    c->groupId = add->groupId;
    c->nickname = add->nickname;
    c->phones = ov::Widen(add->phones);
    if (add->address == kAskerAddress)
        s.askerAnswered = true;
    Say(login + " added " + add->address);
    // The client shows a new contact as not authorised until told otherwise.
    if (from && PresenceOf(add->address).status != 0)
        out.push_back({from, kStatusChange, StatusBody(add->address)});
}

void DemoNetwork::OnModifyContact(const std::string& login, const ov::Bytes& body) {
    auto change = ov::DecodeModifyContact(body);
    if (!change)
        return;
    LoginState& s = StateOf(login);
    ov::ClContact* c = nullptr;
    // Id 23 gives index 3. An id below 20 would wrap round to a huge index, so the next line tests
    // the id itself too.
    const size_t index = change->contactId - kFirstServerId;
    if (change->contactId >= kFirstServerId && index < s.contacts.size())
        c = &s.contacts[index];
    // The id counts only if that record's address or phone agrees with the request; otherwise the
    // address decides. This must come before phones is overwritten below.
    if (!c ||
        !(ov::Narrow(c->address) == change->address || ov::Narrow(c->phones) == change->address))
        c = FindRecord(s, change->address);
    if (!c)
        return;
    // A phone contact stays one whatever flags come with the change.
    c->flags = change->flags | (c->flags & ov::contact_flag::kPhone);
    c->groupId = change->groupId;
    c->nickname = change->nickname;
    c->phones = ov::Widen(change->phones);
    // Deletion is no more than this flag; erasing the record would shift the ids of those after
    // it.
    const bool removed = c->flags & ov::contact_flag::kRemoved;
    Say(login + (removed ? " deleted " : " changed ") + change->address);
}

void DemoNetwork::OnAuthorize(const std::string& login, const ov::Bytes& body) {
    auto uid = ov::DecodeAuthorize(body);
    if (!uid)
        return;
    // The asker's answer is remembered for later logins; authorising anyone else is merely logged.
    if (*uid == kAskerAddress)
        StateOf(login).askerAnswered = true;
    Say(login + " authorised " + *uid);
}

void DemoNetwork::OnOwnStatus(const std::string& login, const ov::Bytes& body,
                              std::vector<Outgoing>& out) {
    auto status = ov::DecodeOwnStatus(body);
    if (!status)
        return;
    LoginState& s = StateOf(login);
    s.own = {status->status, status->uri};
    s.ownText = status->description;
    Say(login + " is " + Describe(s.own));
    // The new status is stored first because StatusBody reads it back through PresenceOf. A login
    // gone invisible thus reaches its watchers as offline, while the log shows the status it sent.
    for (auto& to : Watchers(login)) out.push_back({to, kStatusChange, StatusBody(login)});
}

// ------------------------------------------------------------ timers

void DemoNetwork::TimerLoop() {
    // The mutex is held except while waiting, sending and reporting.
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        auto next = m_nextHousekeeping;
        if (m_options.presenceEvery.count() > 0)
            next = std::min(next, m_nextPresence);
        if (m_options.typingEvery.count() > 0)
            next = std::min(next, m_nextTyping);
        if (!m_later.empty())
            next = std::min(next, m_later.begin()->first);
        // May return early, on a notification from Later or for no reason; each deadline is
        // checked again below, so an early wake-up does nothing.
        m_wake.wait_until(lock, next);
        if (m_stopping)
            break;
        const auto now = Clock::now();
        std::vector<Outgoing> out;
        if (m_options.presenceEvery.count() > 0 && now >= m_nextPresence) {
            MovePresence(out);
            // Counted from now and not from the old deadline, so a late wake-up does not bring a
            // burst of changes to catch up.
            m_nextPresence = now + m_options.presenceEvery;
        }
        if (m_options.typingEvery.count() > 0 && now >= m_nextTyping) {
            Type(out);
            m_nextTyping = now + m_options.typingEvery;
        }
        while (!m_later.empty() && m_later.begin()->first <= now) {
            out.push_back(std::move(m_later.begin()->second));
            m_later.erase(m_later.begin());
        }
        // Kept in a variable because the deadline moves on before the report, which waits until
        // the mutex is free.
        const bool housekeeping = now >= m_nextHousekeeping;
        if (housekeeping) {
            DropClosed(out);
            m_nextHousekeeping = now + kHousekeepingEvery;
        }
        lock.unlock();
        Send(out);
        if (housekeeping)
            ReportViolations();
        lock.lock();
    }
}

// The seeded generator picks the contact, then a presence other than its current one, so each move
// is a visible change. RestlessPresences() must offer at least one different presence, or the last
// modulo would divide by zero.
void DemoNetwork::MovePresence(std::vector<Outgoing>& out) {
    std::vector<std::string> restless;
    for (const auto& p : m_people)
        if (p.role == Role::Restless)
            restless.push_back(p.address);
    if (restless.empty())
        return;
    const std::string who = restless[m_random() % restless.size()];
    std::vector<Presence> choices;
    for (const auto& p : RestlessPresences())
        if (!(p == m_presence[who]))
            choices.push_back(p);
    m_presence[who] = choices[m_random() % choices.size()];
    Say(who + " is " + Describe(m_presence[who]));
    for (auto& to : Watchers(who)) out.push_back({to, kStatusChange, StatusBody(who)});
}

void DemoNetwork::Type(std::vector<Outgoing>& out) {
    // Each receiving connection gets a message id of its own.
    for (auto& to : Watchers(kTypistAddress))
        out.push_back({to, kIncomingMessage,
                       ov::BuildIncomingMessage(
                           ov::TypingNotice(NextMessageId(), ov::Widen(kTypistAddress)))});
}

// A login whose last connection has gone shows offline to those who have it.
void DemoNetwork::DropClosed(std::vector<Outgoing>& out) {
    std::vector<std::string> gone;
    for (const auto& l : m_live)
        if (l.connection->closed())
            gone.push_back(l.login);
    if (gone.empty())
        return;
    // Closed connections leave m_live before the notices are built, so Watchers skips them and
    // PresenceOf finds the login offline.
    m_live.erase(std::remove_if(m_live.begin(), m_live.end(),
                                [](const Live& l) { return l.connection->closed(); }),
                 m_live.end());
    for (const auto& login : gone) {
        Say("logout " + login);
        // Another connection of the same login is still open, so it stays online to the others.
        if (IsLive(login))
            continue;
        for (auto& to : Watchers(login)) out.push_back({to, kStatusChange, StatusBody(login)});
    }
}

// The fake servers record every packet for tests; a long run must forget them.
void DemoNetwork::ReportViolations() {
    // Clearing after reading keeps the next round from logging the same violations again.
    for (const auto& v : m_server.Violations()) Say("VIOLATION: " + v);
    m_server.ClearRecords();
    for (const auto& v : m_icq.Violations()) Say("VIOLATION: icq " + v);
    m_icq.ClearRecords();
}

// Many callers hold m_mutex, so the log function must not call Stop, which locks it again. It can
// also be called from the timer thread and from a hook at the same time.
void DemoNetwork::Say(const std::string& line) const {
    if (m_log)
        m_log(line);
}

// Keeps the order of collection. Callers release m_mutex first, so a slow connection does not
// block the rest of the world.
void DemoNetwork::Send(const std::vector<Outgoing>& out) {
    for (const auto& o : out) o.to->Send(o.code, o.body);
}

}  // namespace localnet
