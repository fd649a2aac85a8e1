// The session thread makes contacts, groups and their events under the
// contact-list lock while the GUI thread, inside the waiter's dispatch,
// walks the list and adds and deletes contacts: neither may wait for the
// other's lock in the opposite order.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include "tests/ovtp/OvtpOpsFixture.h"
#include "tests/support/HeadlessLoop.h"

namespace {

using namespace peers::ovtp;

constexpr int kRounds = 150;

// Widening char by char is enough because to_string yields ASCII only.
std::u16string Number(int value) {
    std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

struct GuiWalker : IObjectSignalHandler {
    OpsProtocol* im = nullptr;
    int lists = 0;
    int messages = 0;

    // Takes the list lock first and each contact's lock inside it. The list guard lives to the end
    // of the function, so the add and delete below also run under it. They come after the loop
    // because changing the map while walking it would invalidate the iterator.
    static int OnList(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
        auto* self = static_cast<GuiWalker*>(object);
        CCntList* list = self->im->GetContactList();
        ZENTO_CAutoCriticalSection guard(&list->lock);
        for (auto& [uid, contact] : list->contacts) {
            ZENTO_CAutoCriticalSection contactGuard(&contact->lock);
            statusSum += contact->statusId;
        }
        ++self->lists;
        // The screens add and delete contacts from the same handlers.
        self->im->AddContact(u"gui" + Number(self->lists) + u"@example.ru", u"G", 0, u"");
        // Deletes what the previous call added: the third call adds gui3 and removes gui2. The
        // first call names gui0, which was never added.
        self->im->DeleteContact(u"gui" + Number(self->lists - 1) + u"@example.ru");
        return 0;
    }
    static int OnMessage(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
        // Empties the queue, since one signal may stand for several messages.
        auto* self = static_cast<GuiWalker*>(object);
        while (self->im->PopIncomingMessage()) ++self->messages;
        return 0;
    }
    // Touched on the GUI thread alone; it gives the walk a reason to read statusId under the
    // contact's lock.
    static inline int statusSum = 0;
};

TEST(OvtpContactListLockOrder, SessionAndGuiThreadsNeverDeadlock) {
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    GuiWalker gui;
    std::thread guiThread([&] {
        CObjectWaiter waiter;
        testsupport::HeadlessLoop loop(waiter);
        {
            OpsProtocol im;
            im.InstallEvents(&waiter);
            im.SetCredentials(u"me@example.ru", u"secret");
            im.ops.HandleContactList(
                BuildContactList(SampleContactList()).data(),
                static_cast<int>(BuildContactList(SampleContactList()).size()));
            // Set before subscribing, because both handlers use it unchecked. The list delivered
            // above likewise ensures that OnList finds one.
            gui.im = &im;
            waiter.Subscribe(IObjectWaiter::SourceOf(im.events[ImEventContactListChanged]), &gui,
                             &GuiWalker::OnList, 0);
            waiter.Subscribe(IObjectWaiter::SourceOf(im.events[ImEventMessageReceived]), &gui,
                             &GuiWalker::OnMessage, 0);
            std::atomic<bool> sessionDone{false};
            std::thread session([&] {
                for (int i = 0; i < kRounds; ++i) {
                    ContactList list = SampleContactList();
                    ClContact fresh;
                    // A new address every round: the merge creates s5 and drops s4, which is no
                    // longer listed, so contacts come and go under the lock.
                    fresh.address = u"s" + Number(i) + u"@example.ru";
                    fresh.groupId = 1000003;
                    list.contacts.push_back(fresh);
                    const Bytes body = BuildContactList(list);
                    im.ops.HandleContactList(body.data(), static_cast<int>(body.size()));
                    // The sender is on no list, so the message path has to make a contact too.
                    const Bytes message = BuildIncomingMessage(
                        PlainMessage(i, u"t" + Number(i) + u"@example.ru", u"x"));
                    Bytes packet = BuildPacket(code::kIncomingMessage, 1, message);
                    // Header and body are passed as two pointers into the same packet buffer,
                    // which outlives the call.
                    im.ops.DispatchPacket(packet.data(), packet.data() + kHeaderSize,
                                          static_cast<uint32_t>(message.size()));
                }
                sessionDone = true;
            });
            loop.RunUntil([&] { return sessionDone.load() && gui.messages == kRounds; }, 20000);
            // If the session thread is stuck, this join never returns, finished stays unset, and
            // the main thread's wait runs out.
            session.join();
            loop.Drain();
            // Must precede the end of the scope, where im is destroyed while gui.im still points
            // at it.
            waiter.UnsubscribeAll(&gui);
        }
        finished.set_value();
    });
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fprintf(stderr, "OvtpContactListLockOrder: the GUI and session threads deadlocked\n");
        // Joining a deadlocked thread would hang the run, and destroying it unjoined would call
        // terminate, so the process ends at once without destructors.
        std::_Exit(1);
    }
    guiThread.join();
    EXPECT_EQ(gui.messages, kRounds);
    // Messages are queued and can be counted exactly; list changes may merge into one signal, so
    // just one walk is required.
    EXPECT_GT(gui.lists, 0);
}

}  // namespace
