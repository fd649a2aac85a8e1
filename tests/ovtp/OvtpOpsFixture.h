/*
 * Runs the session's operations object without a network. OpsProtocol constructs it with a lambda
 * that appends outgoing messages to a list, and OvtpOpsTest wraps a body in a packet and passes
 * header and body to DispatchPacket. A test then decodes the collected messages in sending order,
 * or looks up the contacts and groups the session changed. The list is filled under a mutex but
 * read without it, so a test must look at it once sending is over.
 */
#pragma once
// A protocol base driven through the session's contact-list, incoming and
// request side alone: packets go in as header and body, requests come out
// into a list instead of a socket.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/CObjectWaiter.h"
#include "imcore/CCntList.h"
#include "imcore/CImProtocol.h"
#include "imcore/ChatMessage.h"
#include "ovtp/CVelotakSessionOps.h"
#include "tests/peers/OvtpRequests.h"
#include "tests/peers/OvtpServerBodies.h"
#include "tests/peers/OvtpWire.h"

class OpsProtocol : public CImProtocol {
public:
    using COvtpMessage = CVelotakConnectionThread::COvtpMessage;

    OpsProtocol()
        : ops(
              *this, [] { return 7; }, requestCounter,
              [this](std::unique_ptr<COvtpMessage> m) {
                  std::lock_guard<std::mutex> guard(sentLock);  // both threads send
                  sent.push_back(std::move(m));
              }) {}
    // Runs before the members are destroyed, so ops still exists while the list goes. The pointer
    // is cleared so that the base destructor finds null instead of a deleted list.
    ~OpsProtocol() override {
        delete contactList;
        contactList = nullptr;
    }
    int Connect(const char16_t*) override { return 0; }
    int SendMessage(ChatMessage* m, const AnswerTarget* t) override {
        return ops.SendMessage(m, t);
    }
    // The answer target is left unnamed and goes no further, unlike in SendMessage.
    void AddContact(std::u16string uid, std::u16string nick, int group, std::u16string text,
                    const AnswerTarget* = nullptr) override {
        ops.AddContact(uid, nick, group, text);
    }
    void SearchContacts(SearchQuery, const AnswerTarget*) override {}
    void DeleteContact(std::u16string uid, const AnswerTarget* = nullptr) override {
        ops.DeleteContact(uid);
    }
    void ModifyContact(std::u16string uid, std::u16string nick, int group, std::u16string phones,
                       const AnswerTarget* = nullptr) override {
        ops.ModifyContact(uid, nick, group, phones);
    }
    void AuthorizeContact(std::u16string uid, const AnswerTarget* = nullptr) override {
        ops.AuthorizeContact(uid);
    }

    std::atomic<uint32_t> requestCounter{0};
    std::mutex sentLock;
    std::vector<std::unique_ptr<COvtpMessage>> sent;
    // Declared last: it holds on to the counter, lock and list above, which must be built before
    // it and outlive it.
    CVelotakSessionOps ops;
};

class OvtpOpsTest : public ::testing::Test {
protected:
    using Bytes = peers::ovtp::Bytes;

    // The login set here comes back in requests: tests expect it as the own login of an added
    // contact and as the nick of an authorization request.
    void SetUp() override {
        im.InstallEvents(&waiter);
        im.SetCredentials(u"me@example.ru", u"secret");
    }

    // One packet from the server, as the session thread hands it on.
    bool Deliver(uint32_t code, const Bytes& body) {
        // The increment comes first, so a test's first packet has number 1.
        Bytes packet = peers::ovtp::BuildPacket(code, ++serverSequence, body);
        return im.ops.DispatchPacket(packet.data(), packet.data() + peers::ovtp::kHeaderSize,
                                     static_cast<uint32_t>(body.size()));
    }
    void DeliverList(const peers::ovtp::ContactList& list) {
        Deliver(0x1037, peers::ovtp::BuildContactList(list));
    }

    static Bytes BodyOf(OpsProtocol::COvtpMessage& m) {
        const int size = m.body.GetBufferSize();
        // The null check below keeps an empty buffer from being turned into a pointer range.
        const uint8_t* p = m.body.PointerAt(0);
        return size > 0 && p != nullptr ? Bytes(p, p + size) : Bytes();
    }
    // Codes of the requests sent so far, in order.
    std::vector<uint32_t> SentCodes() const {
        std::vector<uint32_t> codes;
        for (const auto& m : im.sent) codes.push_back(m->messageCode);
        return codes;
    }

    CVelotakContact* Contact(const std::u16string& uid) {
        if (im.contactList == nullptr) {
            return nullptr;
        }
        // The lock covers the lookup alone; the returned pointer is used after it is released. An
        // unknown address gives null, as does a contact of another class.
        ZENTO_CAutoCriticalSection guard(&im.contactList->lock);
        return dynamic_cast<CVelotakContact*>(im.contactList->FindContact(uid));
    }
    CContactGroup* Group(int32_t id) {
        if (im.contactList == nullptr) {
            return nullptr;
        }
        // Searches with find because operator[] would insert an empty group for an unknown id.
        auto found = im.contactList->groups.find(id);
        return found == im.contactList->groups.end() ? nullptr : found->second;
    }
    std::vector<std::unique_ptr<ChatMessage>> TakeMessages() {
        std::vector<std::unique_ptr<ChatMessage>> out;
        while (auto m = im.PopIncomingMessage()) out.push_back(std::move(m));
        return out;
    }
    bool EventSet(ImEvent which) { return im.events[which]->TakeSet(); }

    CObjectWaiter waiter;  // outlives the session: contacts hold its events
    OpsProtocol im;
    uint32_t serverSequence = 0;
};
