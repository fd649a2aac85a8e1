// Offline letters and new-mail notices over loopback: the session logs in to
// the fake OVTP server, which then sends letters and notices; the server
// checks that each letter is acknowledged by the id it sent.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "foundation/CObjectWaiter.h"
#include "imcore/ChatMessage.h"
#include "ovtp/CVelotakConnectionThread.h"
#include "ovtp/CVelotakContact.h"
#include "platform/Config.h"
#include "platform/Time.h"
#include "tests/ovtp/OvtpLoopbackFixture.h"
#include "tests/peers/FakeOvtpServer.h"

namespace {

using namespace std::chrono_literals;
namespace ov = peers::ovtp;

using ovtploopback::WaitUntil;

// Runs a logged-in session against a loopback server: the tests push packets through the server's
// side of the connection, poll with WaitUntil until the session reacts, and compare what it hands
// out with what was sent. SetUp logs in first, so each test starts with a live connection and a
// contact list. Letters come out of one queue and mail notices out of another, one entry per pop,
// with null meaning empty. A letter's message also carries a release number, and handing that to
// MessagesStored is what makes its acknowledgement appear at the server.
class OvtpOfflineEndToEnd : public ovtploopback::OvtpLoopback {
protected:
    void SetUp() override {
        ov::Scenario scenario;
        scenario.contactList = ov::SampleContactList();
        LogIn(std::move(scenario));
    }
};

TEST_F(OvtpOfflineEndToEnd, OfflineLetterReachesTheQueueWithItsTimeAndIsAcknowledged) {
    ov::MimeLetter letter = ov::TextLetter(u"ivan@example.ru", u"Пока тебя не было");
    letter.date = "Sun, 20 Dec 2009 23:59:30 -0500";
    ASSERT_TRUE(connection->Send(
        ov::code::kOfflineLetter,
        ov::BuildOfflineLetter(0x0123456789ABCDEFull, ov::BuildMimeLetter(letter))));
    std::unique_ptr<ChatMessage> message;
    // A pop takes the message off the queue, so the predicate must keep what it got; popping again
    // after the wait would find the next entry or null.
    ASSERT_TRUE(WaitUntil([&] { return (message = session->PopIncomingMessage()) != nullptr; }));
    EXPECT_TRUE(message->fOffline);
    EXPECT_EQ(message->text, u"Пока тебя не было");
    EXPECT_EQ(message->from, u"ivan@example.ru");
    ASSERT_NE(message->peer, nullptr);
    EXPECT_EQ(message->peer->uid, u"ivan@example.ru");
    // 23:59:30 at -0500 is 04:59:30 UTC the next day.
    platform::SYSTEMTIME utc{2009, 12, 1, 21, 4, 59, 30, 0};
    platform::FILETIME ft{};
    // The third SYSTEMTIME field is the day of the week, so {2009, 12, 1, 21, ...} reads as Monday
    // 21 December.
    ASSERT_TRUE(platform::SystemTimeToFileTime(&utc, &ft));
    EXPECT_EQ(message->time, platform::FileTimeToUInt64(ft));
    // Acknowledged once the screens say it is stored, not before.
    const uint64_t ivan = message->m_release;
    ASSERT_NE(ivan, 0u);

    // A conference letter and an unreadable one: the unreadable one is
    // acknowledged at once, the conference's once stored.
    connection->Send(
        ov::code::kOfflineLetter,
        ov::BuildOfflineLetter(2, ov::BuildMimeLetter(ov::MultichatLetter(
                                      u"room@conf.example.ru", u"petr@example.ru", u"Обед", 3,
                                      u"Идём", {"petr@example.ru", "anna@example.ru"}))));
    connection->Send(ov::code::kOfflineLetter, ov::BuildOfflineLetter(3, "From: nobody\r\n\r\n"));
    // Three letters have been sent by now. A single acknowledgement, and that for 3, shows that
    // the first letter and the conference letter are still held back.
    ASSERT_TRUE(WaitUntil([&] { return server->AcknowledgedLetters().size() == 1; }));
    EXPECT_EQ(server->AcknowledgedLetters()[0], 3u);
    std::unique_ptr<ChatMessage> conference;
    ASSERT_TRUE(WaitUntil([&] { return (conference = session->PopIncomingMessage()) != nullptr; }));
    EXPECT_EQ(conference->from, u"room@conf.example.ru");
    EXPECT_EQ(conference->extra, u"petr@example.ru");
    EXPECT_EQ(conference->text, u"Идём");
    // Letter 3 was acknowledged without ever becoming a message.
    EXPECT_EQ(session->PopIncomingMessage(), nullptr);
    // The session is given release numbers, yet the server must see letter ids; the new
    // acknowledgements follow the earlier 3 in the order the numbers are listed here.
    session->MessagesStored({ivan, conference->m_release});
    ASSERT_TRUE(WaitUntil([&] { return server->AcknowledgedLetters().size() == 3; }));
    EXPECT_EQ(server->AcknowledgedLetters(), (std::vector<uint64_t>{3, 0x0123456789ABCDEFull, 2}));
}

TEST_F(OvtpOfflineEndToEnd, MailNoticeReachesTheNoticeQueueWithEvent5) {
    // Any signal left over is consumed first, otherwise the wait below could end before this
    // notice arrives.
    session->events[ImEventMailNoticeReceived]->TakeSet();
    ASSERT_TRUE(connection->Send(
        ov::code::kMailNotice,
        ov::BuildMailNotice(3, u"Анна <anna@example.ru>", u"Фото", 0x0807060504030201ull)));
    ASSERT_TRUE(
        WaitUntil([&] { return session->events[ImEventMailNoticeReceived]->IsSet() != 0; }));
    auto notice = session->PopMailNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->leadingValue, 3u);
    // The display name was sent bare and is expected back in quotes.
    EXPECT_EQ(notice->sender, u"\"Анна\" <anna@example.ru>");
    EXPECT_EQ(notice->subject, u"Фото");
    // The id is kept as raw bytes, lowest first: 0x0807060504030201 becomes 1, 2, ... 8.
    EXPECT_EQ(notice->letterId, (std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(session->PopMailNotice(), nullptr);

    // A notice without a from text is dropped, and nothing is answered.
    session->events[ImEventMailNoticeReceived]->TakeSet();
    connection->Send(ov::code::kMailNotice, ov::BuildMailNotice(3, u"", u"Фото", 9));
    // This notice marks the end of the wait: the first one popped must be 4, and nothing may
    // follow it, so 3 was dropped. An empty subject, unlike an empty sender, does not drop the
    // notice but sets noSubject.
    connection->Send(ov::code::kMailNotice, ov::BuildMailNotice(4, u"b@example.ru", u"", 10));
    ASSERT_TRUE(
        WaitUntil([&] { return session->events[ImEventMailNoticeReceived]->IsSet() != 0; }));
    auto second = session->PopMailNotice();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->leadingValue, 4u);
    EXPECT_TRUE(second->noSubject);
    EXPECT_EQ(session->PopMailNotice(), nullptr);
}

}  // namespace
