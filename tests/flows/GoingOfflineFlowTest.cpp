// "Отключен" while contacts stream typing notices, as the user taps it: the
// window answers at once (the account's button offline and the contact's
// typing mark gone in the next picture) while the connection ends in its own
// time; "В сети" tapped meanwhile shows as connecting and signs on once the
// stop is over; for all accounts at once the window does not wait for any
// of them.
#include <atomic>
#include <iostream>
#include <thread>

#include "app/CCntListWidget.h"
#include "tests/flows/IcqFlowFixture.h"
#include "tests/support/Sanitizers.h"
#include "ui/CResourceStrorage.h"

namespace flows {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// From the tap to the picture that shows it. A sanitized build on a machine
// with every core busy takes several times as long for the turns that
// stream's notices keep busy; the stop it must not wait for takes 2 s.
#if defined(VELOTAK_THREAD_SANITIZER)
constexpr auto kShownWithin = 1000ms;
#elif defined(VELOTAK_ADDRESS_SANITIZER)
constexpr auto kShownWithin = 500ms;
#else
constexpr auto kShownWithin = 100ms;
#endif
// The stop's read of what arrives, with room for a loaded machine.
constexpr auto kStopEndsWithin = 5s;

class GoingOffline : public IcqFlows {
protected:
    void TearDown() override {
        StopStreams();
        IcqFlows::TearDown();
    }

    // The ICQ buddy types without pause; with ovtp, the OVTP one too.
    void StartStreams(bool ovtp) {
        m_streaming = true;
        m_icqStream = std::thread([this] {
            while (m_streaming && m_oscar->PushToClient(oscar::TypingNotice(kIcqBuddy, 2))) {
            }
        });
        if (!ovtp) {
            return;
        }
        m_ovtpStream = std::thread([this] {
            for (uint32_t id = 1000; m_streaming; ++id) {
                if (!m_ovtp->Send(ov::code::kIncomingMessage,
                                  ov::BuildIncomingMessage(ov::TypingNotice(id, kOvtpBuddy)))) {
                    std::this_thread::sleep_for(10ms);
                }
            }
        });
    }
    void StopStreams() {
        m_streaming = false;
        for (std::thread* stream : {&m_icqStream, &m_ovtpStream}) {
            if (stream->joinable()) {
                stream->join();
            }
        }
    }

    // The row shows the typing picture.
    bool MarkShown(const std::u16string& uid) {
        CContactWidget* row = Row(uid);
        return row != nullptr &&
               row->GetStatusImage()->m_image == CResourceStrorage::GetInstance(nullptr)->GetImage(
                                                     CCntListWidget::kTypingImageId);
    }
    bool TypingFlag(const std::u16string& uid) {
        CContactWidget* row = Row(uid);
        if (row == nullptr || row->GetContact() == nullptr) {
            return false;
        }
        ZENTO_CAutoCriticalSection guard(&row->GetContact()->lock);
        return row->GetContact()->typing != 0;
    }
    // The account offline and the buddy's mark gone, in the picture drawn.
    bool ShownOffline(int protocol, const std::u16string& buddy) {
        return ShownStatus(protocol) == ImStatusOffline && !MarkShown(buddy) && !TypingFlag(buddy);
    }
    // Taps the entry, and turns the loop until done: how long that took,
    // or a minute when it never came.
    std::chrono::milliseconds TapUntil(CButton* entry, const std::function<bool()>& done) {
        Paint();
        const Clock::time_point tapped = Clock::now();
        TapOn(entry);
        if (!TurnUntil(done)) {
            return 1min;
        }
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - tapped);
    }

    // Signed on, the buddy typing without pause and his mark shown: the
    // ICQ account's status list, opened, and its service connection.
    void OpenStatusListWhileTyping(uint64_t& connection, CPopupMenu*& list) {
        ASSERT_NO_FATAL_FAILURE(SignOn());
        connection = IcqServiceConnection();
        StartStreams(false);
        ASSERT_TRUE(TurnUntil([&] { return MarkShown(Widen(kIcqBuddy)); }));
        TapAndSettle(StatusButton(kProtocolIcq));
        list = Find<CPopupMenu>();
        ASSERT_NE(list, nullptr);
    }

    std::atomic<bool> m_streaming{false};
    std::thread m_icqStream;
    std::thread m_ovtpStream;
};

// "Отключен" from the account's button while the buddy types without pause.
TEST_F(GoingOffline, TheWindowShowsItAtOnceAndTheTypingMarkGoes) {
    const std::u16string buddy = Widen(kIcqBuddy);
    uint64_t connection = 0;
    CPopupMenu* list = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenStatusListWhileTyping(connection, list));
    const auto took =
        TapUntil(Item(list, u"Отключен"), [&] { return ShownOffline(kProtocolIcq, buddy); });
    std::cout << "shown offline " << took.count() << " ms after the tap\n";
    EXPECT_LE(took, kShownWithin);
    // The mark stays gone while the stop reads on what the stream sends.
    for (int turn = 0; turn < 20; ++turn) {
        TurnWaiting(20);
        EXPECT_TRUE(ShownOffline(kProtocolIcq, buddy)) << "turn " << turn;
    }
    EXPECT_TRUE(m_oscar->WaitForClosed(connection, kStopEndsWithin));
}

// "В сети" tapped while the stop still reads on: connecting at once, online
// on a new connection once the stop is over.
TEST_F(GoingOffline, OnlineTappedMeanwhileConnectsOnceTheStopIsOver) {
    const std::u16string buddy = Widen(kIcqBuddy);
    uint64_t connection = 0;
    CPopupMenu* list = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenStatusListWhileTyping(connection, list));
    EXPECT_LE(TapUntil(Item(list, u"Отключен"),
                       [&] { return ShownStatus(kProtocolIcq) == ImStatusOffline; }),
              kShownWithin);
    TapAndSettle(StatusButton(kProtocolIcq));
    list = Find<CPopupMenu>();
    ASSERT_NE(list, nullptr);
    EXPECT_LE(TapUntil(Item(list, u"В сети"),
                       [&] { return ShownStatus(kProtocolIcq) == ImStatusConnecting; }),
              kShownWithin);
    ASSERT_TRUE(m_oscar->WaitForClosed(connection, kStopEndsWithin));
    StopStreams();
    ASSERT_TRUE(TurnUntil([&] {
        return ShownStatus(kProtocolIcq) == ImStatusOnline && RowOnline(buddy) &&
               IcqServiceConnection() != connection;
    }));
}

// "Статус", "Все", "Отключен" with both accounts' buddies typing: neither
// account's stop holds up the window, nor the other's.
TEST_F(GoingOffline, ForAllAccountsTheWindowWaitsForNoStop) {
    StoreAccount(kOvtpLogin, true, true);
    ASSERT_NO_FATAL_FAILURE(SignOn());
    ASSERT_TRUE(TurnUntil([&] { return RowOnline(kOvtpBuddy); }));
    StartStreams(true);
    ASSERT_TRUE(TurnUntil([&] { return MarkShown(Widen(kIcqBuddy)) && MarkShown(kOvtpBuddy); }));

    TapAndSettle(Item(Win().GetContactsPage()->GetMenuBar(), u"Меню"));
    CMenuBar* menu = FrontMenu();
    ASSERT_NE(menu, nullptr);
    TapAndSettle(Item(menu, u"Статус"), 5);
    TapAndSettle(Item(FrontMenu(), u"Все"), 5);
    const auto took = TapUntil(Item(FrontMenu(), u"Отключен"), [&] {
        return ShownOffline(kProtocolIcq, Widen(kIcqBuddy)) &&
               ShownOffline(kProtocolOvtp, kOvtpBuddy);
    });
    std::cout << "both shown offline " << took.count() << " ms after the tap\n";
    EXPECT_LE(took, kShownWithin);
}

}  // namespace
}  // namespace flows
