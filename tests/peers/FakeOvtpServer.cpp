/*
 * Plays a chat server on the loopback address for tests, steered by a scenario that can change
 * while it runs. One thread answers the redirect port with the chat address; the other polls the
 * chat port, cuts the bytes received into packets, checks, records and answers them. Broken rules
 * are mostly collected as violations while the exchange goes on. Tests read the records or wait on
 * changed_. mutex_ guards the scenario, the connection list and the records; sendMutex_ is taken
 * after it where both are held, and packets are sent with mutex_ released, because noting them
 * takes it.
 */
#include "tests/peers/FakeOvtpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace peers::ovtp {
namespace {

// Codes whose sequence always comes from the client's packet counter, so
// their sequences must grow within a connection and across reconnections of
// one account. Requests may carry a separate request counter and are not
// compared with these.
bool TakesPacketCounter(uint32_t c) {
    return c == code::kHello || c == code::kKeepAlive || c == code::kLogin || c == code::kReceipt ||
           c == code::kLetterAck;
}

std::string Hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

// Returns the listening descriptor, or -1 with nothing left open. Port 0 lets the system choose,
// and bound then tells which port it chose.
int Listen(uint16_t port, uint16_t& bound) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Lets a fixed port be bound again while connections of an earlier run still linger in
    // TIME_WAIT.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    // getsockname has overwritten the address with the real one, so this is right for port 0 as
    // well.
    bound = ntohs(a.sin_port);
    return fd;
}

// Bounds how long an idle loop takes to notice stop_ or, in the chat loop, a close asked by
// another thread.
constexpr int kPollMs = 10;

}  // namespace

// The order is display name, language, client id, the same in which AnswerLogin puts together what
// a login announces before comparing it with requiredClient.
ClientStrings VelotakClientStrings() {
    return {u"MobileVelotak 3.1.7", u"ru", u"client=\"velotak\" version=\"3.1.7\" build=\"1107\""};
}

// ---------------------------------------------------------------- Connection

Connection::Connection(FakeOvtpServer& server, uint64_t id, int fd)
    : server_(server), id_(id), fd_(fd) {}

// The chat thread writes login_ under mutex_, so a reader on another thread needs the lock. Code
// that already holds it reads the field directly.
std::string Connection::login() const {
    std::lock_guard lock(server_.mutex_);
    return login_;
}

// The server numbers its own packets per connection; only the search answer
// takes the sequence of the request it answers.
Bytes Connection::MakePacket(uint32_t code, const Bytes& body, uint32_t sequence) {
    // A sequence of 0 stands for "the next of our own". The first two packets get 1 and 2; an
    // answer to request 57 keeps 57 and leaves the counter at 2.
    return BuildPacket(code, sequence ? sequence : ++sequence_, body);
}

// The caller holds sendMutex_. False means the socket is closed, a close was asked or the write
// failed; part of the data may have gone out by then.
bool Connection::WriteAll(const uint8_t* data, size_t size) {
    if (fd_ < 0 || closeRequested_)
        return false;
    while (size > 0) {
        // A client that reads nothing would hold a blocked writer, and with
        // it the lock Close takes, for good: the writer looks for a close
        // asked meanwhile.
        if (closeRequested_)
            return false;
        // MSG_NOSIGNAL turns a write to a vanished client into an error instead of a SIGPIPE that
        // would end the test process. MSG_DONTWAIT makes a full buffer return at once, so that the
        // loop can look at closeRequested_ again.
        ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Waits for room for 10 ms at most, then goes round to the close check.
            pollfd writable{fd_, POLLOUT, 0};
            ::poll(&writable, 1, 10);
            continue;
        }
        if (n <= 0)
            return false;
        // send may take only a part: of 10000 bytes with 4096 accepted, 5904 remain for the next
        // turn.
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void Connection::NoteSent(const Bytes& bytes) {
    // Follows what went out packet by packet, whatever way it was cut, so that
    // receipts and letter acknowledgements can be checked against it.
    std::lock_guard lock(parseMutex_);
    // An unfinished packet stays in this buffer until later bytes complete it. After one and a
    // half packets, one is noted and the half waits for the next call.
    outgoingParse_.insert(outgoingParse_.end(), bytes.begin(), bytes.end());
    for (;;) {
        Header h;
        if (!DecodeHeader(outgoingParse_.data(), outgoingParse_.size(), h))
            return;
        if (outgoingParse_.size() - kHeaderSize < h.bodyLength)
            return;
        Bytes body(outgoingParse_.begin() + kHeaderSize,
                   outgoingParse_.begin() + kHeaderSize + h.bodyLength);
        // The body was copied out above, since this erase moves the bytes it came from.
        outgoingParse_.erase(outgoingParse_.begin(),
                             outgoingParse_.begin() + kHeaderSize + h.bodyLength);
        // This takes mutex_ while parseMutex_ is held, so a caller of any of the noting send
        // methods must not hold mutex_.
        server_.NoteServerPacket(*this, h, body);
    }
}

bool Connection::Send(uint32_t code, const Bytes& body, uint32_t sequence) {
    return SendRaw(MakePacket(code, body, sequence));
}

bool Connection::SendRaw(const Bytes& bytes) {
    // Noted before the write: the client may answer before the write returns.
    NoteSent(bytes);
    // Held for the whole write, so that packets sent from the test's thread and from the chat
    // thread do not mix on the wire.
    std::lock_guard lock(sendMutex_);
    return WriteAll(bytes.data(), bytes.size());
}

// Sends the bytes in pieces with a pause after each. The lock is held through the pauses too, so
// no other packet can land in the middle of the split one.
bool Connection::SendSplit(const Bytes& bytes, size_t chunk, Millis gap) {
    NoteSent(bytes);
    std::lock_guard lock(sendMutex_);
    if (fd_ < 0)
        return false;
    // Without TCP_NODELAY the kernel could hold back small pieces and join them, which would undo
    // the split.
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A chunk of 0 would leave pos where it is and the loop would not end.
    chunk = std::max<size_t>(chunk, 1);
    for (size_t pos = 0; pos < bytes.size(); pos += chunk) {
        // Ten bytes with a chunk of 4 go out as 4, 4 and 2.
        size_t n = std::min(chunk, bytes.size() - pos);
        if (!WriteAll(bytes.data() + pos, n))
            return false;
        std::this_thread::sleep_for(gap);
    }
    return true;
}

// Puts the packets into one buffer and one write, so that the client may find several in a single
// read.
bool Connection::SendJoined(const std::vector<Bytes>& packets) {
    Bytes all;
    for (const auto& p : packets) all.insert(all.end(), p.begin(), p.end());
    return SendRaw(all);
}

// The cut packet is not passed to NoteSent, so a message sent this way does not count as sent and
// a receipt for it would match nothing.
bool Connection::SendTruncatedAndClose(const Bytes& packet, size_t keep) {
    {
        // The lock ends with this block because Close takes it again.
        std::lock_guard lock(sendMutex_);
        if (!WriteAll(packet.data(), std::min(keep, packet.size())))
            return false;
    }
    Close();
    return true;
}

// Only shuts the socket down, which wakes the client and the poll. The descriptor itself is closed
// by MarkClosed or Stop, so its number cannot be reused while the chat thread may still be polling
// it. Further calls change nothing.
void Connection::Close() {
    // Asked before the lock, which a writer blocked on the client holds.
    const bool first = !closeRequested_.exchange(true);
    std::lock_guard lock(sendMutex_);
    if (fd_ >= 0 && first)
        ::shutdown(fd_, SHUT_RDWR);
}

// ------------------------------------------------------------- scenarios

Scenario MakeScenario(const std::string& name, bool* known) {
    // The named cases build on this base of two accounts and a directory. An unknown name still
    // yields the base, and only *known tells it from "default".
    Scenario s;
    s.accounts["user@example.ru"] = Account{"secret"};
    s.accounts["blocked@example.ru"] = Account{"secret", false};
    s.directory = SampleDirectory();
    bool ok = true;
    if (name == "accept-all") {
        s.acceptAnyLogin = true;
    } else if (name == "reject") {
        // With no accounts left, no password can match.
        s.accounts.clear();
        s.closeAfterReject = true;
    } else if (name == "logout") {
        s.acceptAnyLogin = true;
        // Goes out right after the login is accepted, by way of afterLogin.
        s.afterLogin.push_back({code::kLogout, BuildWord(0x30)});
    } else if (name == "contact-list") {
        s.acceptAnyLogin = true;
        s.contactList = SampleContactList();
        StatusChange online;
        online.status = 1;
        online.description = u"Привет";
        online.address = u"ivan@example.ru";
        s.afterLogin.push_back({code::kStatusChange, BuildStatusChange(online)});
    } else {
        ok = name == "default";
    }
    if (known)
        *known = ok;
    return s;
}

// ---------------------------------------------------------------- server

FakeOvtpServer::FakeOvtpServer(Scenario scenario) : scenario_(std::move(scenario)) {}

// The threads use this object's members and have to be joined before those go.
FakeOvtpServer::~FakeOvtpServer() {
    Stop();
}

// Opens both sockets before either thread starts, so a port that cannot be bound leaves no thread
// behind; Stop then closes the socket that did open. ChatAddress names the real port only after
// this.
bool FakeOvtpServer::Start(uint16_t chatPort, uint16_t redirectPort) {
    chatListen_ = Listen(chatPort, chatPort_);
    redirectListen_ = Listen(redirectPort, redirectPort_);
    if (chatListen_ < 0 || redirectListen_ < 0) {
        Stop();
        return false;
    }
    // Has to come before the threads, whose loops end as soon as they see it true.
    stop_ = false;
    chatThread_ = std::thread([this] { ChatLoop(); });
    redirectThread_ = std::thread([this] { RedirectLoop(); });
    return true;
}

// Joins the threads before closing the descriptors they poll. A second call finds nothing left to
// do. It must not be called from a scenario's callback: those run on the chat thread, which cannot
// join itself.
void FakeOvtpServer::Stop() {
    stop_ = true;
    if (chatThread_.joinable())
        chatThread_.join();
    if (redirectThread_.joinable())
        redirectThread_.join();
    for (int* fd : {&chatListen_, &redirectListen_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    std::lock_guard lock(mutex_);
    // The connections stay in the list after closing, so tests can still look at them. sendMutex_
    // keeps a descriptor from being closed under a writer on a test's thread.
    for (auto& c : connections_) {
        std::lock_guard sl(c->sendMutex_);
        if (c->fd_ >= 0)
            ::close(c->fd_);
        c->fd_ = -1;
        c->closed_ = true;
    }
    // Wakes a test in WaitForClose.
    changed_.notify_all();
}

std::string FakeOvtpServer::ChatAddress() const {
    return "127.0.0.1:" + std::to_string(chatPort_);
}

// The change runs under mutex_, so it may edit the scenario but must not call server methods that
// lock. Callbacks and values already copied for a packet in hand keep their old state.
void FakeOvtpServer::UpdateScenario(const std::function<void(Scenario&)>& change) {
    std::lock_guard lock(mutex_);
    change(scenario_);
}

void FakeOvtpServer::RedirectLoop() {
    std::vector<int> silent;  // held open without an answer until Stop
    while (!stop_) {
        pollfd p{redirectListen_, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0)
            continue;
        int fd = ::accept4(redirectListen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::string line;
        Scenario::RedirectMode mode;
        {
            // Counts the connection whatever the mode, so a test can see that the client asked
            // even when it gets no answer. The mode and the line are copied so that the send below
            // runs without the lock.
            std::lock_guard lock(mutex_);
            ++redirectCount_;
            mode = scenario_.redirectMode;
            line = scenario_.redirectLine.empty() ? ChatAddress() + "\n" : scenario_.redirectLine;
            changed_.notify_all();
        }
        if (mode == Scenario::RedirectMode::Silent) {
            silent.push_back(fd);
            continue;
        }
        // One item and no trailing ';': the items are separated, not terminated.
        if (mode == Scenario::RedirectMode::Answer)
            ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }
    // Reached only after stop_, so a silent client sees no close before that.
    for (int fd : silent) ::close(fd);
}

void FakeOvtpServer::Accept() {
    int fd = ::accept4(chatListen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    std::lock_guard lock(mutex_);
    // Connections are not removed from the list, so ids count up from 1 and id 1 is at index 0.
    auto c = std::shared_ptr<Connection>(new Connection(*this, connections_.size() + 1, fd));
    // Taken over once: a later change of the scenario affects only connections accepted after it.
    c->stalled_ = scenario_.stallNewConnections;
    connections_.push_back(c);
    changed_.notify_all();
}

// Each round builds its poll set anew under mutex_ and then works without it on shared pointers,
// since the handlers take the lock themselves. Reading and closing by request both happen on this
// thread.
void FakeOvtpServer::ChatLoop() {
    while (!stop_) {
        std::vector<std::shared_ptr<Connection>> live, pending;
        // The listening socket takes place 0, so live[i] belongs to fds[i + 1].
        std::vector<pollfd> fds{{chatListen_, POLLIN, 0}};
        {
            std::lock_guard lock(mutex_);
            for (auto& c : connections_) {
                if (c->closed_)
                    continue;
                // Close has only shut the socket down; its descriptor is given up here, at the
                // start of a round when no poll is using it.
                if (c->closeRequested_) {
                    MarkClosed(*c);
                    continue;
                }
                // A stalled connection is not polled, so its bytes wait in the kernel and the
                // client's writes can in time fill up.
                if (c->stalled_)
                    continue;
                live.push_back(c);
                pending.push_back(c);
                fds.push_back({c->fd_, POLLIN, 0});
            }
        }
        // Packets left unread while a connection was stalled.
        for (auto& c : pending)
            if (!c->inbox_.empty() && !ProcessInbox(c))
                c->Close();
        // A timeout also starts a new round, which picks up connections that were released or
        // asked to close meanwhile.
        if (::poll(fds.data(), fds.size(), kPollMs) <= 0)
            continue;
        // Adds to connections_ but not to live, so the indices below still fit; the new connection
        // is polled from the next round.
        if (fds[0].revents & POLLIN)
            Accept();
        for (size_t i = 0; i < live.size(); ++i) {
            if (!(fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            // False covers a client that hung up, a failed read and a packet beyond the size
            // limit.
            if (!ReadFrom(live[i])) {
                std::lock_guard lock(mutex_);
                MarkClosed(*live[i]);
            }
        }
    }
}

void FakeOvtpServer::MarkClosed(Connection& c) {
    // Caller holds mutex_.
    {
        // Waits for a write in progress; a later one finds fd_ at -1 and fails instead of reaching
        // a descriptor that may belong to something else.
        std::lock_guard sl(c.sendMutex_);
        if (c.fd_ >= 0)
            ::close(c.fd_);
        c.fd_ = -1;
    }
    c.closed_ = true;
    changed_.notify_all();
}

bool FakeOvtpServer::ReadFrom(const std::shared_ptr<Connection>& c) {
    // One read per round is enough: poll reports the socket again while bytes remain.
    uint8_t buf[4096];
    ssize_t n = ::recv(c->fd_, buf, sizeof buf, 0);
    // No data just now is not the end of the connection; a result of 0 below is, and means the
    // client closed its side.
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    if (n <= 0)
        return false;
    c->inbox_.insert(c->inbox_.end(), buf, buf + n);
    return ProcessInbox(c);
}

// Handles every whole packet in the inbox. True means to keep the connection, false to close it.
// Reads need not match packets: half a header or body waits for the next read, and three packets
// in one read are handled one after the other.
bool FakeOvtpServer::ProcessInbox(const std::shared_ptr<Connection>& c) {
    for (;;) {
        ClientPacket p;
        if (!DecodeHeader(c->inbox_.data(), c->inbox_.size(), p.header))
            return true;
        // Checked before waiting for the body, or the server would go on gathering bytes up to
        // whatever length the header names.
        if (p.header.bodyLength > kMaxBodyLength) {
            AddViolation("connection " + std::to_string(c->id()) + ": body length " +
                         std::to_string(p.header.bodyLength) + " beyond the limit; closing");
            return false;
        }
        size_t total = kHeaderSize + p.header.bodyLength;
        if (c->inbox_.size() < total)
            return true;
        p.connection = c->id();
        p.received = std::chrono::steady_clock::now();
        p.body.assign(c->inbox_.begin() + kHeaderSize, c->inbox_.begin() + total);
        // Removed before handling, so the inbox starts at the next packet even when handling stops
        // the loop early.
        c->inbox_.erase(c->inbox_.begin(), c->inbox_.begin() + total);
        HandlePacket(*c, std::move(p));
        if (c->stalled_ || c->closeRequested_)
            return true;  // leave the rest unread
    }
}

// Takes mutex_ itself; checks that already hold it add to violations_ directly.
void FakeOvtpServer::AddViolation(std::string text) {
    std::lock_guard lock(mutex_);
    violations_.push_back(std::move(text));
    changed_.notify_all();
}

// Notes each deviation on its own and stops nothing: a packet with a wrong header is still
// recorded and answered.
void FakeOvtpServer::CheckHeader(Connection& c, const ClientPacket& p) {
    const Header& h = p.header;
    std::string where = "connection " + std::to_string(c.id()) + " packet " + Hex(h.code) + ": ";
    if (h.magic != kMagic)
        AddViolation(where + "magic " + Hex(h.magic));
    if (h.version != kProtocolVersion)
        AddViolation(where + "protocol version " + Hex(h.version));
    if (h.from != 0 || h.fromPort != 0)
        AddViolation(where + "from/from port not 0");
    if (std::any_of(std::begin(h.reserved), std::end(h.reserved), [](uint8_t b) { return b != 0; }))
        AddViolation(where + "reserved bytes not zero");
    if (h.sequence == 0)
        AddViolation(where + "sequence 0");
    if (!TakesPacketCounter(h.code))
        return;
    // Each number must be above the last, but gaps are fine: after 5, a 9 passes and another 5
    // does not. The first such packet has nothing to be compared with.
    if (c.lastFixedSequence_ && h.sequence <= *c.lastFixedSequence_)
        AddViolation(where + "sequence " + std::to_string(h.sequence) + " not above " +
                     std::to_string(*c.lastFixedSequence_));
    c.lastFixedSequence_ = h.sequence;
    std::lock_guard lock(mutex_);
    // login_ stays empty until a login is accepted. From then on the count is also kept by
    // account, where AnswerLogin finds it after a reconnection.
    if (!c.login_.empty())
        lastFixedSequenceByLogin_[c.login_] = h.sequence;
}

// Called by NoteSent for each whole packet. Keeps just what CheckReceipt and CheckLetterAck need;
// a body too short to give those fields leaves no record.
void FakeOvtpServer::NoteServerPacket(Connection& c, const Header& h, const Bytes& body) {
    Reader r(body);
    std::lock_guard lock(mutex_);
    if (h.code == code::kIncomingMessage) {
        SentMessage m{c.id(), 0, 0, {}};
        std::string from;
        if (r.U32(m.id) && r.U32(m.flags) && r.Lps(from)) {
            m.from = from;
            sentMessages_.push_back(m);
        }
    } else if (h.code == code::kOfflineLetter) {
        uint64_t id = 0;
        if (r.U64(id))
            sentLetters_.push_back(id);
    }
}

void FakeOvtpServer::CheckReceipt(Connection& c, const ClientPacket& p) {
    auto receipt = DecodeReceipt(p.body);
    if (!receipt)
        return;
    std::lock_guard lock(mutex_);
    std::string where = "connection " + std::to_string(c.id()) + " receipt: ";
    for (auto& m : sentMessages_) {
        // A message already receipted is passed over, so a second receipt for it ends as a
        // violation unless another message matches.
        if (m.connection != c.id() || m.id != receipt->messageId || m.receipted)
            continue;
        // The receipt of an SMS goes to the service address, not to the sender. While that address
        // is empty, a receipt for an SMS is matched by id alone.
        bool sms = m.flags & flag::kSms;
        std::string want = sms ? scenario_.smsServiceAddress : m.from;
        if (!(sms && want.empty()) && receipt->sender != want)
            continue;
        // Marked even if the message asked for no receipt; the violation is noted once and the
        // message is done with.
        m.receipted = true;
        if (m.flags & flag::kNoReceipt)
            violations_.push_back(where + "message " + std::to_string(m.id) + " asked for none");
        return;
    }
    violations_.push_back(where + "matches no message sent (" + receipt->sender + ", id " +
                          std::to_string(receipt->messageId) + ")");
}

void FakeOvtpServer::CheckLetterAck(Connection& c, const ClientPacket& p) {
    auto id = DecodeLetterAck(p.body);
    if (!id)
        return;
    std::lock_guard lock(mutex_);
    // Letters are matched by id over all connections, unlike messages, so one may be acknowledged
    // after a reconnection. An unknown id is a violation but is still listed as acknowledged.
    if (std::find(sentLetters_.begin(), sentLetters_.end(), *id) == sentLetters_.end())
        violations_.push_back("connection " + std::to_string(c.id()) +
                              ": acknowledgement of a letter never sent");
    ackedLetters_.push_back(*id);
    // Acknowledged: the server keeps it no longer.
    std::erase_if(scenario_.offlineLetters, [&](const auto& kept) { return kept.first == *id; });
}

// Runs on the chat thread in a fixed order: check, record, answer, then the scenario's hook.
void FakeOvtpServer::HandlePacket(Connection& c, ClientPacket p) {
    p.bodyError = CheckClientBody(p.header.code, p.body);
    CheckHeader(c, p);
    if (!p.bodyError.empty())
        AddViolation("connection " + std::to_string(c.id()) + " packet " + Hex(p.header.code) +
                     ": " + p.bodyError);
    // These checks come before the packet is recorded, so a test woken by WaitForPacket already
    // finds their violations.
    if (p.header.code == code::kReceipt)
        CheckReceipt(c, p);
    if (p.header.code == code::kLetterAck)
        CheckLetterAck(c, p);
    std::function<void(Connection&, const ClientPacket&)> hook;
    bool answerHello;
    uint32_t period;
    {
        std::lock_guard lock(mutex_);
        packets_.push_back(p);
        changed_.notify_all();
        // The hook and settings are copied so that answers go out without mutex_, which sending
        // needs, and so that UpdateScenario can replace the hook while it runs.
        hook = scenario_.onPacket;
        answerHello = scenario_.answerHello;
        period = scenario_.keepAlivePeriod;
    }
    switch (p.header.code) {
        case code::kHello:
            if (answerHello)
                c.Send(code::kHelloAck, BuildWord(period));
            break;
        case code::kLogin:
            AnswerLogin(c, p);
            break;
        case code::kSearch:
            AnswerSearch(c, p);
            break;
        case code::kAddContact:
        case code::kModifyContact:
            AnswerListEdit(c, p);
            break;
        default:
            break;
    }
    // Called last and without the lock, so it may send on its own; what it sends follows the
    // built-in answer.
    if (hook)
        hook(c, p);
}

// Decides under the lock and copies all that has to be sent, then sends without it. On success the
// order is login OK, contact list, the scenario's packets, offline letters, callback.
void FakeOvtpServer::AnswerLogin(Connection& c, const ClientPacket& p) {
    auto login = DecodeLogin(p.body);
    if (!login)
        return;  // already a violation; a real server would not answer either
    std::u16string reason;
    bool accepted = false, closeAfterReject;
    std::optional<ContactList> list;
    std::vector<std::pair<uint32_t, Bytes>> after;
    std::vector<std::pair<uint64_t, Bytes>> letters;
    std::function<void(Connection&)> onAccepted;
    {
        std::lock_guard lock(mutex_);
        const Scenario& s = scenario_;
        auto it = s.accounts.find(login->login);
        const ClientStrings announced{login->displayName, login->language, login->clientId};
        // Comes first, so even the right password does not help a client that announces other
        // strings than required.
        if (s.requiredClient && announced != *s.requiredClient) {
            reason = s.unknownClientReason;
            violations_.push_back("connection " + std::to_string(c.id()) +
                                  ": login announces another client");
        } else if (it != s.accounts.end() && it->second.password == login->password) {
            // The right password can still be turned down: an account with accept off gives its
            // own reason.
            accepted = it->second.accept;
            reason = it->second.rejectReason;
        } else if (it == s.accounts.end() && s.acceptAnyLogin) {
            // Only for accounts not listed. A listed one with a wrong password is rejected even
            // when any login is accepted.
            accepted = true;
        } else {
            reason = s.badLoginReason;
        }
        closeAfterReject = s.closeAfterReject;
        list = s.contactList;
        after = s.afterLogin;
        letters = s.offlineLetters;
        onAccepted = s.onLoginAccepted;
        if (accepted) {
            c.login_ = login->login;
            // A reconnection of the same account must go on counting.
            auto last = lastFixedSequenceByLogin_.find(c.login_);
            // CheckHeader compares only within one connection, so the count across connections is
            // checked here. If the account stopped at 40, a login with 41 passes and one with 1 is
            // a violation.
            if (s.sequenceAcrossLogins && last != lastFixedSequenceByLogin_.end() &&
                p.header.sequence <= last->second)
                violations_.push_back("connection " + std::to_string(c.id()) + ": login sequence " +
                                      std::to_string(p.header.sequence) +
                                      " restarts the count of " + c.login_);
            lastFixedSequenceByLogin_[c.login_] = p.header.sequence;
            // The list as the client's edits left it takes the place of the scenario's original.
            if (s.keepLists)
                if (const ContactList* kept = KeptList(c.login_))
                    list = *kept;
        }
    }
    if (!accepted) {
        c.Send(code::kLoginRejected, BuildLoginRejected(reason));
        if (closeAfterReject)
            c.Close();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // Set under the lock WaitForLogin tests it with, so the notification cannot slip past a
        // waiting test. WaitForLogin wants both this and login_.
        c.loggedIn_ = true;
        changed_.notify_all();
    }
    c.Send(code::kLoginOk, {});
    if (list)
        c.Send(code::kContactList, BuildContactList(*list));
    for (const auto& [code, body] : after) c.Send(code, body);
    for (const auto& letter : letters) c.Send(code::kOfflineLetter, letter.second);
    // Runs without mutex_, so it may send or call the server's methods that lock.
    if (onAccepted)
        onAccepted(c);
}

void FakeOvtpServer::AnswerSearch(Connection& c, const ClientPacket& p) {
    auto query = DecodeSearch(p.body);
    if (!query)
        return;
    std::vector<DirectoryEntry> found;
    uint32_t notFound;
    {
        std::lock_guard lock(mutex_);
        if (!scenario_.answerSearches)
            return;
        notFound = scenario_.notFoundStatus;
        for (const auto& e : scenario_.directory) {
            // A field missing from the query fits every entry, and one given must be equal
            // exactly. A query with no fields thus finds the whole directory, and two fields must
            // both fit.
            auto is = [&](uint32_t id, const std::u16string& v) {
                auto it = query->find(id);
                return it == query->end() || it->second == v;
            };
            if (is(0, Widen(e.username)) && is(1, Widen(e.domain)) && is(2, e.nickname) &&
                is(3, e.firstName) && is(4, e.lastName))
                found.push_back(e);
        }
    }
    // The answer carries the request's sequence so that the client can match it.
    RecordTable table = DirectoryTable(found);
    // With a notFound of 1, the table without rows goes out as DirectoryTable built it; another
    // value becomes the status and the columns are dropped.
    if (found.empty() && notFound != 1) {
        table.status = notFound;
        table.columns.clear();
    }
    c.Send(code::kUserInfo, BuildRecordTable(table), p.header.sequence);
}

namespace {

// The record of a listed address; a contact known by its numbers alone is
// named by them.
ClContact* FindListed(ContactList& list, const std::string& address) {
    // A contact with the address "phone" and the phones "555" is found as "555". The pointer leads
    // into the vector and holds only until a contact is added.
    for (ClContact& c : list.contacts)
        if (Narrow(c.address) == address ||
            (Narrow(c.address) == "phone" && Narrow(c.phones) == address))
            return &c;
    return nullptr;
}

}  // namespace

// The caller holds mutex_. The first call for an account copies the scenario's list, and later
// calls return that copy with its edits, so changing the scenario's list no longer reaches it.
// Null means no login or no list to start from.
ContactList* FakeOvtpServer::KeptList(const std::string& login) {
    if (login.empty() || !scenario_.contactList)
        return nullptr;
    return &lists_.try_emplace(login, *scenario_.contactList).first->second;
}

// The server takes an add or a change into the account's list and
// acknowledges it. What an acknowledgement carries is not known here, so it
// goes without a body: the client reads nothing of it.
void FakeOvtpServer::AnswerListEdit(Connection& c, const ClientPacket& p) {
    // The decoded requests below are dereferenced without a check and rely on this test of
    // bodyError. Such packets get no acknowledgement.
    if (!p.bodyError.empty() || !c.loggedIn())
        return;
    const bool add = p.header.code == code::kAddContact;
    {
        std::lock_guard lock(mutex_);
        // Without a kept list nothing is stored, yet the acknowledgement still goes out.
        ContactList* list = scenario_.keepLists ? KeptList(c.login_) : nullptr;
        if (list != nullptr && add) {
            const AddContactRequest request = *DecodeAddContact(p.body);
            // An address already listed is updated in place, so adding it again makes no second
            // record.
            ClContact* record = FindListed(*list, request.address);
            if (record == nullptr) {
                record = &list->contacts.emplace_back();
                record->address = Widen(request.address);
                // Listed, but not yet authorised by the contact.
                record->serverFlags = (request.flags & contact_flag::kConference) ? 0 : 0x1;
                record->status = 0;
            }
            // Adding a contact again clears an earlier removal mark.
            record->flags = request.flags & ~contact_flag::kRemoved;
            record->groupId = request.groupId;
            record->nickname = request.nickname;
            record->phones = Widen(request.phones);
        } else if (list != nullptr) {
            const ModifyContactRequest request = *DecodeModifyContact(p.body);
            ClContact* record = FindListed(*list, request.address);
            // The id is the record's place in the list the client was sent,
            // counted from 20.
            const size_t at = request.contactId - 20;
            // Id 20 is index 0 and id 23 index 3. Only an id that leads to a different record is
            // noted; one below 20 or past the end is not compared. Either way the change goes to
            // the record found by address.
            if (record != nullptr && request.contactId >= 20 && at < list->contacts.size() &&
                &list->contacts[at] != record)
                violations_.push_back("connection " + std::to_string(c.id()) + ": change of " +
                                      request.address + " names the id of " +
                                      Narrow(list->contacts[at].address));
            // A removal, too, arrives as flags and leaves the record in its place, so the ids
            // counted from places stay valid.
            if (record != nullptr) {
                // A phone contact stays one whatever flags come with the change.
                record->flags = request.flags | (record->flags & contact_flag::kPhone);
                record->groupId = request.groupId;
                record->nickname = request.nickname;
                record->phones = Widen(request.phones);
            }
        }
    }
    c.Send(add ? code::kAddContactAck : code::kModifyContactAck, {});
}

size_t FakeOvtpServer::RedirectCount() const {
    std::lock_guard lock(mutex_);
    return redirectCount_;
}

// Counts every connection accepted so far, closed ones included.
size_t FakeOvtpServer::ConnectionCount() const {
    std::lock_guard lock(mutex_);
    return connections_.size();
}

// The index counts from 0 in order of acceptance, so 1 waits for the first reconnection. Null
// means the time ran out.
std::shared_ptr<Connection> FakeOvtpServer::WaitForConnection(Millis timeout, size_t index) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return connections_.size() > index; }))
        return nullptr;
    return connections_[index];
}

std::shared_ptr<Connection> FakeOvtpServer::Latest() const {
    std::lock_guard lock(mutex_);
    return connections_.empty() ? nullptr : connections_.back();
}

// Searches from the newest back, so after a reconnection it finds the latest login, though the
// connection may have closed since. A login made before the call is found at once; null means the
// time ran out.
std::shared_ptr<Connection> FakeOvtpServer::WaitForLogin(const std::string& login, Millis timeout) {
    std::unique_lock lock(mutex_);
    std::shared_ptr<Connection> hit;
    changed_.wait_for(lock, timeout, [&] {
        for (auto it = connections_.rbegin(); it != connections_.rend(); ++it)
            if ((*it)->login_ == login && (*it)->loggedIn_)
                return (hit = *it) != nullptr;
        return false;
    });
    return hit;
}

// Waits for the server's side to be closed, which comes shortly after Close was called or the
// client hung up.
bool FakeOvtpServer::WaitForClose(const Connection& c, Millis timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return c.closed_.load(); });
}

// Goes to the newest connection only, and gives false when there is none or it is closed. Latest
// has released mutex_ by then, as Connection::Send needs.
bool FakeOvtpServer::Send(uint32_t code, const Bytes& body, uint32_t sequence) {
    auto c = Latest();
    return c && c->Send(code, body, sequence);
}

bool FakeOvtpServer::SendRaw(const Bytes& bytes) {
    auto c = Latest();
    return c && c->SendRaw(bytes);
}

std::vector<ClientPacket> FakeOvtpServer::Packets() const {
    std::lock_guard lock(mutex_);
    return packets_;
}

std::vector<ClientPacket> FakeOvtpServer::PacketsWithCode(uint32_t code) const {
    std::lock_guard lock(mutex_);
    std::vector<ClientPacket> out;
    for (const auto& p : packets_)
        if (p.header.code == code)
            out.push_back(p);
    return out;
}

// The index counts packets of this code alone: 0 is the first and 1 the second. Packets recorded
// earlier count as well, so ClearRecords starts the count again.
std::optional<ClientPacket> FakeOvtpServer::WaitForPacket(uint32_t code, Millis timeout,
                                                          size_t index) {
    std::unique_lock lock(mutex_);
    std::optional<ClientPacket> hit;
    changed_.wait_for(lock, timeout, [&] {
        size_t seen = 0;
        for (const auto& p : packets_)
            if (p.header.code == code && seen++ == index) {
                hit = p;
                return true;
            }
        return false;
    });
    return hit;
}

std::vector<std::string> FakeOvtpServer::Violations() const {
    std::lock_guard lock(mutex_);
    return violations_;
}

// Empty until a login or an edit with keepLists on has made the account's copy.
std::optional<ContactList> FakeOvtpServer::ListOf(const std::string& login) const {
    std::lock_guard lock(mutex_);
    auto found = lists_.find(login);
    if (found == lists_.end())
        return std::nullopt;
    return found->second;
}

// In order of arrival; a letter acknowledged twice appears twice.
std::vector<uint64_t> FakeOvtpServer::AcknowledgedLetters() const {
    std::lock_guard lock(mutex_);
    return ackedLetters_;
}

// Letters leave the scenario as they are acknowledged, so these are the ones a next login would
// still be sent.
std::vector<uint64_t> FakeOvtpServer::KeptLetters() const {
    std::lock_guard lock(mutex_);
    std::vector<uint64_t> ids;
    for (const auto& letter : scenario_.offlineLetters) ids.push_back(letter.first);
    return ids;
}

// Forgets what tests read, but not what later checks need: messages without a receipt, letters
// sent, sequence counts and kept lists all stay, so a late receipt still finds its message.
void FakeOvtpServer::ClearRecords() {
    std::lock_guard lock(mutex_);
    packets_.clear();
    violations_.clear();
    ackedLetters_.clear();
    // Messages already receipted can match nothing more; long runs would
    // otherwise keep every one of them.
    sentMessages_.erase(std::remove_if(sentMessages_.begin(), sentMessages_.end(),
                                       [](const SentMessage& m) { return m.receipted; }),
                        sentMessages_.end());
}

}  // namespace peers::ovtp
