#pragma once
// The servers the program-level benchmarks run against: a fake OVTP server
// and a fake OSCAR server on loopback that accept any login and serve long
// contact lists, and otherwise keep quiet (no presence changes, no typing,
// nothing sent unless the benchmark sends it), so that what the client does
// while idle is its own doing.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "tests/peers/FakeOscarServer.h"
#include "tests/peers/FakeOvtpServer.h"

namespace benchnet {

using Millis = std::chrono::milliseconds;

struct Sizes {
    int ovtpGroups = 9;
    int ovtpContacts = 900;
    int icqGroups = 4;
    int icqContacts = 100;
};

// The accounts the program signs on with.
constexpr char kOvtpLogin[] = "bench@velotak.demo";
constexpr char kIcqUin[] = "500500";

class BigNetwork {
public:
    explicit BigNetwork(Sizes sizes = {});
    BigNetwork(const BigNetwork&) = delete;
    BigNetwork& operator=(const BigNetwork&) = delete;

    // False when a port could not be opened.
    bool Start();
    uint16_t redirectPort() const { return m_ovtp.redirectPort(); }
    uint16_t icqLoginPort() const { return m_icq.LoginPort(); }
    const Sizes& sizes() const { return m_sizes; }

    // The address of the index-th OVTP contact and the UIN of the index-th
    // ICQ contact.
    static std::string OvtpAddress(int index);
    static std::string IcqUin(int index);

    // Waits until the OVTP login was accepted (and its list sent) and the
    // ICQ client said it is ready.
    bool WaitForSignOns(Millis timeout);
    // The OVTP login alone.
    bool WaitForOvtpSignOn(Millis timeout);
    // A plain message from the contact, sent at once; false when no client
    // is signed on.
    bool SendOvtpMessage(int contact, const std::u16string& text);
    bool SendIcqMessage(int contact, const std::string& text);
    // Receipts the OVTP client has sent for messages it was given.
    size_t OvtpReceipts() const;

private:
    peers::ovtp::Scenario OvtpScenario() const;
    peers::oscar::Scenario IcqScenario() const;

    const Sizes m_sizes;
    peers::ovtp::FakeOvtpServer m_ovtp;
    peers::oscar::FakeOscarServer m_icq;
    std::shared_ptr<peers::ovtp::Connection> m_ovtpClient;
    uint32_t m_nextMessageId = 1;
};

}  // namespace benchnet
