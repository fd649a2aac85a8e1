// A protocol-like worker thread hands messages, contact details and notices
// to the GUI side while the headless loop runs, taking the same locks in the
// same order as the sessions do. A wrong lock order deadlocks, which the
// watchdog turns into a failure instead of a hung suite.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "foundation/CObjectWaiter.h"
#include "imcore/ChatMessage.h"
#include "tests/imcore/FakeSession.h"
#include "tests/support/HeadlessLoop.h"

namespace {

constexpr int kRounds = 1500;

std::u16string Number(int value) {
    std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

int ToInt(const std::u16string& text) {
    return std::stoi(std::string(text.begin(), text.end()));
}

// The main window's side: subscribed to the session's events, it pops until
// null as every subscriber must, and reads the model as the screens do.
struct GuiSide : IObjectSignalHandler {
    FakeSession* session = nullptr;
    CContactGroup* group = nullptr;
    CCntList screenCopy;
    std::vector<int> messages;
    std::vector<std::vector<int>> detailRounds;
    int details = 0;
    int mail = 0;
    int notices = 0;
    bool peerMissing = false;

    static GuiSide* Self(IObjectSignalHandler* object) { return static_cast<GuiSide*>(object); }

    static int OnMessages(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
        GuiSide* self = Self(object);
        while (std::unique_ptr<ChatMessage> message = self->session->PopIncomingMessage()) {
            self->messages.push_back(ToInt(message->text));
            if (message->peer == nullptr) {
                self->peerMissing = true;
                continue;
            }
            // The main window marks the sender as typing or not.
            ZENTO_CAutoCriticalSection guard(&message->peer->lock);
            message->peer->typing = message->fTyping ? 1 : 0;
        }
        // Screens walk the model on the GUI thread meanwhile.
        self->session->SetAllContactsOffline();
        self->group->CountOnline();
        return 0;
    }

    static int OnDetails(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
        GuiSide* self = Self(object);
        std::vector<int> round;
        while (std::unique_ptr<ContactInfoRecord> record = self->session->PopContactInfo()) {
            round.push_back(ToInt(record->uid));
        }
        self->details += static_cast<int>(round.size());
        self->detailRounds.push_back(std::move(round));
        return 0;
    }

    static int OnMail(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
        GuiSide* self = Self(object);
        while (self->session->PopMailNotice()) {
            ++self->mail;
        }
        return 0;
    }

    static int OnNotice(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
        GuiSide* self = Self(object);
        while (self->session->PopServerNotice()) {
            ++self->notices;
        }
        return 0;
    }

    static int OnListChanged(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
        GuiSide* self = Self(object);
        CCntList* list = self->session->GetContactList();
        ZENTO_CAutoCriticalSection guard(&list->lock);
        self->screenCopy.Merge(list);
        return 0;
    }

    bool Done() const {
        return messages.size() == kRounds && details == kRounds && mail == kRounds &&
               notices == kRounds;
    }
};

// What a session's connection thread does, lock for lock.
void RunWorker(FakeSession& session, CContact* peer) {
    CCntList* list = session.GetContactList();
    for (int i = 0; i < kRounds; ++i) {
        {
            // A message is queued while the list is held: list, then queue.
            ZENTO_CAutoCriticalSection listGuard(&list->lock);
            std::unique_ptr<ChatMessage> message = std::make_unique<ChatMessage>();
            message->text = Number(i);
            message->peer = list->FindContact(u"peer");
            message->fTyping = i % 3 == 0;
            session.QueueIncomingMessage(std::move(message));
        }
        {
            // A presence change: list, then contact.
            ZENTO_CAutoCriticalSection listGuard(&list->lock);
            ZENTO_CAutoCriticalSection contactGuard(&peer->lock);
            peer->statusId = i % 2 ? ImStatusOnline : ImStatusAway;
            peer->Signal();
        }
        if (i % 2 == 1) {
            // One answer with two records: pending answers, then details.
            ZENTO_CAutoCriticalSection answerGuard(&session.answerLock);
            ContactInfoRecord older;
            older.uid = Number(i - 1);
            ContactInfoRecord newer;
            newer.uid = Number(i);
            session.QueueContactInfo({older, newer});
        }
        auto mail = std::make_unique<NewMailRecord>();
        mail->leadingValue = static_cast<uint32_t>(i);
        session.QueueMailNotice(std::move(mail));
        session.QueueServerNotice(std::make_unique<NewMailRecord>());
        if (i % 100 == 0) {
            session.SignalEvent(ImEventContactListChanged);
        }
    }
}

}  // namespace

TEST(HandOver, EveryEntryArrivesOnceInItsOrderWithoutDeadlock) {
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    GuiSide gui;
    std::thread guiThread([&] {
        CObjectWaiter waiter;
        testsupport::HeadlessLoop loop(waiter);
        FakeSession session;
        session.InstallEvents(&waiter);
        CCntList* list = session.CreateContactList();
        auto* group = new CContactGroup;
        group->id = 1000001;
        group->event = waiter.CreateEvent();
        list->AddGroup(group);
        auto* peer = new CContact;
        peer->uid = u"peer";
        peer->event = waiter.CreateEvent();
        list->AddContact(peer);
        group->AddContact(peer);
        gui.session = &session;
        gui.group = group;

        const std::pair<ImEvent, SignalCallback> subscriptions[] = {
            {ImEventContactListChanged, &GuiSide::OnListChanged},
            {ImEventMessageReceived, &GuiSide::OnMessages},
            {ImEventContactInfoReceived, &GuiSide::OnDetails},
            {ImEventMailNoticeReceived, &GuiSide::OnMail},
            {ImEventServerNoticeReceived, &GuiSide::OnNotice},
        };
        for (const auto& [which, callback] : subscriptions) {
            waiter.Subscribe(IObjectWaiter::SourceOf(session.events[which]), &gui, callback, 0);
        }

        std::thread worker(RunWorker, std::ref(session), peer);
        loop.RunUntil([&] { return gui.Done(); }, 20000);
        worker.join();
        loop.Drain();
        waiter.UnsubscribeAll(&gui);
        gui.screenCopy.Clear();
        delete list;
        finished.set_value();
    });
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        std::fprintf(stderr, "HandOver: the GUI and worker threads deadlocked\n");
        std::_Exit(1);
    }
    guiThread.join();

    EXPECT_FALSE(gui.peerMissing);
    ASSERT_EQ(gui.messages.size(), static_cast<size_t>(kRounds));
    for (int i = 0; i < kRounds; ++i) {
        ASSERT_EQ(gui.messages[i], i) << "messages arrive once, oldest first";
    }
    EXPECT_EQ(gui.mail, kRounds);
    EXPECT_EQ(gui.notices, kRounds);
    // Records of one answer come newest first; every record comes once.
    std::vector<int> popIndex(kRounds, -1);
    int index = 0;
    for (const std::vector<int>& round : gui.detailRounds) {
        for (int uid : round) {
            ASSERT_EQ(popIndex[uid], -1) << "record " << uid << " twice";
            popIndex[uid] = index++;
        }
    }
    for (int i = 1; i < kRounds; i += 2) {
        EXPECT_LT(popIndex[i], popIndex[i - 1]) << "answer " << i;
    }
    EXPECT_EQ(gui.details, kRounds);
}
