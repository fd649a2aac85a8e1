// The fake server's older and rarer ways in: the sign-on with a roasted
// password in the first frame, the registration of a new account behind an
// image, and the pause of a service connection with its migration.
#include <iterator>

#include "tests/peers/FakeOscarServer.h"
#include "tests/peers/OscarConnection.h"

namespace peers::oscar {
namespace {

// The published roasting key of the old sign-on.
constexpr uint8_t kRoastKey[] = {0xF3, 0x26, 0x81, 0xC4, 0x39, 0x86, 0xDB, 0x92,
                                 0x71, 0xA3, 0xB9, 0xE6, 0x53, 0x7A, 0x95, 0x7C};
// Sent in TLV 4 of a refused old sign-on, beside the refusal code.
constexpr char kErrorUrl[] = "https://icq.example/error";
// A few bytes that begin like a JPEG file: the image a registration shows.
const Bytes kRegistrationImage = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
constexpr uint16_t kRegistrationRefused = 0x0001;
// Families a migration notice moves: those the service server offers.
constexpr uint16_t kMovedFamilies[] = {0x0001, 0x0013, 0x0002, 0x0003, 0x0015, 0x0004, 0x0009};

// Lets a handler fail in one expression: the reason goes into the connection's state, and the
// false becomes the handler's own result.
bool Refuse(OscarConnection& c, std::string why) {
    c.State().reason = std::move(why);
    return false;
}

// XOR undoes itself, so the same step roasts and unroasts. The key repeats every 16 bytes: a first
// byte 0x92 gives 0x92 ^ 0xF3 = 0x61, 'a', and byte 16 starts again with 0xF3.
std::string Unroast(const Bytes& roasted) {
    std::string password;
    for (size_t i = 0; i < roasted.size(); ++i)
        password.push_back(char(roasted[i] ^ kRoastKey[i % sizeof kRoastKey]));
    return password;
}

// TLV 1 of a registration, little-endian: the random value three times
// around the password, which ends with a zero byte.
struct RegistrationBlock {
    uint32_t random = 0;
    std::string password;
};

// Takes the block only as a whole: missing bytes, bytes left over or a wrong constant all give
// false, and out may then be partly filled. The fixed fields take 50 bytes, so the password "abc",
// with its zero byte of length 4, makes a block of 54.
bool ReadRegistrationBlock(const Bytes& value, RegistrationBlock& out) {
    Reader r(value);
    uint32_t head = 0, zero1 = 0, zero2 = 0, again = 0, last = 0, tail = 0;
    uint16_t marker = 0, zero = 0, length = 0;
    uint32_t reserved[4] = {};
    if (!r.Le32(head) || !r.Le16(marker) || !r.Le16(zero) || !r.Le32(zero1) || !r.Le32(zero2) ||
        !r.Le32(out.random) || !r.Le32(again))
        return false;
    for (uint32_t& word : reserved)
        if (!r.Le32(word))
            return false;
    // The length counts the closing zero byte, so 0 is malformed. Refusing it here also keeps
    // back() below from being called on an empty string.
    if (!r.Le16(length) || length == 0 || !r.Text(length, out.password) || !r.Le32(last) ||
        !r.Le32(tail) || !r.AtEnd())
        return false;
    bool zeros = head == 0 && zero == 0 && zero1 == 0 && zero2 == 0 && reserved[0] == 0 &&
                 reserved[1] == 0 && reserved[2] == 0 && reserved[3] == 0;
    if (!zeros || marker != 0x0028 || again != out.random || last != out.random ||
        tail != 0x01D10000 || out.password.back() != '\0')
        return false;
    // A password of the zero byte alone becomes empty here; the block still counts as well formed,
    // and HandleRegistration answers it with a refusal.
    out.password.pop_back();
    return true;
}

// The reply to a registration: the new UIN stands at byte 42 of TLV 1.
Bytes RegistrationReply(uint32_t newUin, uint32_t random) {
    Writer block;
    // The fields before the UIN take 4 + 2 + 2 + 2 + 32 = 42 bytes, which puts it at byte 42. The
    // client's random value follows it.
    block.Le32(0).Le16(0x000A).Le16(0x002D).Le16(0).Zeros(32).Le32(newUin).Le32(random);
    Writer w;
    w.TlvBytes(0x0001, block.bytes());
    return w.bytes();
}

// A null cookie leaves TLV 6 out altogether instead of sending it empty.
Bytes MigrationNotice(const std::string& address, const Bytes* cookie) {
    Writer w;
    w.U16(uint16_t(std::size(kMovedFamilies)));
    for (uint16_t family : kMovedFamilies) w.U16(family);
    w.TlvText(0x0005, address);
    if (cookie)
        w.TlvBytes(0x0006, *cookie);
    return w.bytes();
}

}  // namespace

// Returns false only for a malformed field list. Wrong credentials are a normal outcome: the
// refusal goes out in the sign-off frame, just as a success does.
bool FakeOscarServer::HandleLegacyLogin(OscarConnection& c, const std::vector<Tlv>& tlvs) {
    // UIN, roasted password, client text, five version numbers, the
    // distribution, language and country, in this order.
    static const uint16_t kOrder[] = {0x01, 0x02, 0x03, 0x16, 0x17, 0x18,
                                      0x19, 0x1A, 0x14, 0x0F, 0x0E};
    // The count and the order together prove that each field is there exactly once, so the lookups
    // below are dereferenced without a check.
    if (tlvs.size() != std::size(kOrder))
        return Refuse(c, "old sign-on without its eleven fields");
    for (size_t i = 0; i < tlvs.size(); ++i)
        if (tlvs[i].type != kOrder[i])
            return Refuse(c, "old sign-on fields out of order");
    const Tlv* roasted = FindTlv(tlvs, 0x0002);
    c.State().hello = true;
    c.State().uin = ToText(FindTlv(tlvs, 0x0001)->value);
    const std::string password = Unroast(roasted->value);
    // Zero means the sign-on is accepted. The comparison is handed in because this sign-on
    // recovers the password itself; the second argument is not needed for that.
    uint16_t code = RefusalFor(c.State().uin, [&](const std::string& stored, const std::string&) {
        return stored == password;
    });
    {
        // Refused attempts are counted too.
        std::lock_guard lock(m_mutex);
        ++m_signOnAttempts[Server::Login];
    }
    Writer w;
    w.TlvText(0x0001, c.State().uin);
    if (code) {
        w.TlvText(0x0004, kErrorUrl).TlvU16(0x0008, code);
    } else {
        // The client takes this address and cookie to its next connection, to the service server.
        w.TlvText(0x0005, ServiceAddress())
            .TlvBytes(0x0006, IssueCookie(CookieKind::Service, c.State().uin));
        c.State().signedOn = true;
    }
    UpdateInfo(c);
    c.SendFrame(channel::kSignOff, w.bytes());
    return true;
}

bool FakeOscarServer::HandleRegistrationImageRequest(OscarConnection& c, const Snac& s) {
    if (!s.data.empty())
        return Refuse(c, "registration image request with data");
    Writer w;
    w.TlvText(0x0001, "image/jpeg").TlvBytes(0x0002, kRegistrationImage);
    c.SendSnac({0x0017, 0x000D, 0, std::nullopt, w.bytes()}, s.requestId);
    return true;
}

// A malformed request fails the handler, while a wrong answer to the image or an empty password
// gets a proper refusal and returns true.
bool FakeOscarServer::HandleRegistration(OscarConnection& c, const Snac& s) {
    std::vector<Tlv> tlvs;
    RegistrationBlock block;
    if (!ParseTlvs(s.data, 0, tlvs) || !FindTlv(tlvs, 0x0001) ||
        !ReadRegistrationBlock(FindTlv(tlvs, 0x0001)->value, block))
        return Refuse(c, "registration request malformed");
    const Tlv* answer = FindTlv(tlvs, 0x0009);
    // Stays 0 unless an account is made, and 0 selects the refusal below.
    uint32_t newUin = 0;
    {
        std::lock_guard lock(m_mutex);
        if (answer && ToText(answer->value) == m_scenario.registrationAnswer &&
            !block.password.empty()) {
            // Taking the number and storing the account under one lock keeps two registrations
            // from getting the same UIN. With nextRegisteredUin at 1000, the account is "1000" and
            // the next one gets 1001.
            newUin = m_scenario.nextRegisteredUin++;
            m_scenario.accounts[std::to_string(newUin)] = {block.password, 0};
        }
    }
    if (newUin == 0) {
        Writer w;
        w.U16(kRegistrationRefused);
        c.SendSnac({0x0017, 0x0001, 0, std::nullopt, w.bytes()}, s.requestId);
        return true;
    }
    c.SendSnac({0x0017, 0x0005, 0, std::nullopt, RegistrationReply(newUin, block.random)},
               s.requestId);
    return true;
}

bool FakeOscarServer::PauseClient(uint64_t connection) {
    auto c = Find(connection);
    if (!c)
        return false;
    // Set before the notice goes out, since the acknowledgement may arrive at once and would
    // otherwise count as unasked.
    c->State().paused = true;
    return c->SendSnac({0x0001, 0x000B, 0, 0, {}}, 0);
}

bool FakeOscarServer::HandlePauseAck(OscarConnection& c, const Snac& s) {
    if (!c.State().paused) {
        NoteViolation("connection " + std::to_string(c.Id()) + ": pause acknowledged unasked");
        return true;
    }
    // Families are 16-bit numbers: 14 bytes can hold seven, 13 cannot be right. Which families are
    // named is not compared.
    if (s.data.empty() || s.data.size() % 2 != 0)
        return Refuse(c, "pause acknowledgement without its families");
    // Cleared so that a second acknowledgement of the same pause is noted as unasked.
    c.State().paused = false;
    PauseAnswer answer;
    {
        std::lock_guard lock(m_mutex);
        answer = m_scenario.pauseAnswer;
    }
    if (answer == PauseAnswer::Resume) {
        c.SendSnac({0x0001, 0x000D, 0, std::nullopt, {}}, s.requestId);
        return true;
    }
    // A cookie is issued for either kind of migration, but the notice carries it only for
    // PauseAnswer::Migrate.
    Bytes cookie = IssueCookie(CookieKind::Service, c.State().uin);
    c.SendSnac(
        {0x0001, 0x0012, 0, std::nullopt,
         MigrationNotice(ServiceAddress(), answer == PauseAnswer::Migrate ? &cookie : nullptr)},
        s.requestId);
    return true;
}

}  // namespace peers::oscar
