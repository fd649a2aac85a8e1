/*
 * Generates two contact lists from the given sizes and serves them from two fake servers. Names,
 * groups and presence follow from a contact's index by remainders, so runs with equal sizes get
 * equal lists. After Start, a wait for the OVTP login keeps the client's connection, and
 * SendOvtpMessage writes to it; ICQ messages go through the server object instead and need no kept
 * connection.
 */
#include "bench/helpers/BigNetwork.h"

#include <algorithm>
#include <utility>

#include "tests/peers/OscarServerBodies.h"
#include "tests/peers/OvtpRequests.h"
#include "tests/peers/OvtpServerBodies.h"

namespace benchnet {

namespace ov = peers::ovtp;
namespace os = peers::oscar;

namespace {

// Nicknames of a realistic length, Cyrillic and Latin mixed.
std::u16string OvtpNickname(int index) {
    static const char16_t* const kNames[] = {u"Алексей", u"Мария",   u"Dmitry", u"Ольга",
                                             u"Sergey",  u"Наталья", u"Иван",   u"Elena"};
    return std::u16string(kNames[index % 8]) + u" " + ov::Widen(std::to_string(index));
}

}  // namespace

// Both scenario builders read m_sizes, so it must stay declared ahead of the two servers.
BigNetwork::BigNetwork(Sizes sizes)
    : m_sizes(sizes), m_ovtp(OvtpScenario()), m_icq(IcqScenario()) {}

std::string BigNetwork::OvtpAddress(int index) {
    return "user" + std::to_string(index) + "@velotak.demo";
}

// With the default 100 contacts these run from 200000 to 200099, clear of the account's own
// 500500.
std::string BigNetwork::IcqUin(int index) {
    return std::to_string(200000 + index);
}

ov::Scenario BigNetwork::OvtpScenario() const {
    ov::Scenario s;
    s.acceptAnyLogin = true;
    ov::ContactList list;
    for (int g = 0; g < m_sizes.ovtpGroups; ++g) {
        list.groups.push_back({0, u"Группа " + ov::Widen(std::to_string(g + 1))});
    }
    // Of the default 900 contacts, 300 get status 1 and 86 get status 2; a multiple of 21 counts
    // among the first.
    for (int i = 0; i < m_sizes.ovtpContacts; ++i) {
        ov::ClContact c;
        // Ids count from 0 but titles from 1: with nine groups, contact 10 gets id 1, titled with
        // a 2. Contacts need at least one group, or the remainder divides by zero.
        c.groupId = static_cast<uint32_t>(i % m_sizes.ovtpGroups);
        c.address = ov::Widen(OvtpAddress(i));
        c.nickname = OvtpNickname(i);
        // A third online, a few away, the rest offline.
        c.status = i % 3 == 0 ? 1 : (i % 7 == 0 ? 2 : 0);
        if (i % 5 == 0) {
            c.statusText = u"На связи";
        }
        list.contacts.push_back(std::move(c));
    }
    s.contactList = std::move(list);
    return s;
}

os::Scenario BigNetwork::IcqScenario() const {
    os::Scenario s = os::MakeScenario("empty");
    s.acceptAnyAccount = true;
    for (int g = 0; g < m_sizes.icqGroups; ++g) {
        s.roster.groups.push_back(
            {static_cast<uint16_t>(g + 1), "ICQ group " + std::to_string(g + 1)});
    }
    for (int i = 0; i < m_sizes.icqContacts; ++i) {
        os::Buddy b;
        b.uin = IcqUin(i);
        b.nickname = "Contact " + std::to_string(i);
        // The added 1 matches the group ids above, which start at 1.
        b.groupId = static_cast<uint16_t>(i % m_sizes.icqGroups + 1);
        b.itemId = static_cast<uint16_t>(1000 + i);
        s.roster.buddies.push_back(std::move(b));
        if (i % 3 == 0) {
            s.afterReady.push_back(os::UserOnline(IcqUin(i), 0x0000));
        }
    }
    // Lists this long come in pages.
    s.roster.pages = {40, 40};
    return s;
}

bool BigNetwork::Start() {
    // The ICQ server is not started when the OVTP one fails.
    return m_ovtp.Start() && m_icq.Start();
}

bool BigNetwork::WaitForOvtpSignOn(Millis timeout) {
    // A timeout leaves the pointer null, also after an earlier success, and SendOvtpMessage then
    // returns false.
    m_ovtpClient = m_ovtp.WaitForLogin(kOvtpLogin, timeout);
    return m_ovtpClient != nullptr;
}

bool BigNetwork::WaitForSignOns(Millis timeout) {
    // One deadline covers both waits: if the OVTP login takes 4 s of 10 s, ICQ has 6 s left.
    const auto end = std::chrono::steady_clock::now() + timeout;
    if (!WaitForOvtpSignOn(timeout)) {
        return false;
    }
    const auto left = std::chrono::duration_cast<Millis>(end - std::chrono::steady_clock::now());
    // At least 1 ms, so the wait is not given a zero or negative time.
    return m_icq.WaitForReady(std::max(left, Millis(1))).has_value();
}

bool BigNetwork::SendOvtpMessage(int contact, const std::u16string& text) {
    if (m_ovtpClient == nullptr) {
        return false;
    }
    const ov::IncomingMessage message =
        ov::PlainMessage(m_nextMessageId++, ov::Widen(OvtpAddress(contact)), text);
    return m_ovtpClient->Send(ov::code::kIncomingMessage, ov::BuildIncomingMessage(message));
}

bool BigNetwork::SendIcqMessage(int contact, const std::string& text) {
    return m_icq.PushToClient(os::Channel1Message(IcqUin(contact), text));
}

size_t BigNetwork::OvtpReceipts() const {
    // A running total, so compare it with the value taken before sending.
    return m_ovtp.PacketsWithCode(ov::code::kReceipt).size();
}

}  // namespace benchnet
