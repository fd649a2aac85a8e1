// The contact-list body merged into a model, twice over the same model so
// that the update of existing contacts and groups is reached too.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/CObjectWaiter.h"
#include "imcore/CImProtocol.h"
#include "imcore/ChatMessage.h"
#include "ovtp/CVelotakSessionOps.h"

namespace {

// A stub session answers the protocol's calls with nothing and gives the ops object its protocol,
// a counter and callbacks that do no work. The entry point passes one body to that object twice,
// so the second pass starts from what the first left.
class ListOnlySession : public CImProtocol {
public:
    ListOnlySession()
        : ops(
              *this, [] { return 1; }, counter,
              [](std::unique_ptr<CVelotakConnectionThread::COvtpMessage>) {}) {}
    ~ListOnlySession() override {
        // The base destructor runs after this body, so the pointer is cleared to keep it from
        // seeing a freed list.
        delete contactList;
        contactList = nullptr;
    }
    int Connect(const char16_t*) override { return 0; }
    int SendMessage(ChatMessage*, const AnswerTarget*) override { return 0; }
    void AddContact(std::u16string, std::u16string, int, std::u16string,
                    const AnswerTarget*) override {}
    void SearchContacts(SearchQuery, const AnswerTarget*) override {}
    void DeleteContact(std::u16string, const AnswerTarget*) override {}

    // Declared before ops because members initialise in that order and the ops constructor takes
    // it.
    std::atomic<uint32_t> counter{0};
    CVelotakSessionOps ops;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1000000) {
        return 0;
    }
    // Declared before the session, which holds its address, so it is destroyed after it.
    CObjectWaiter waiter;
    ListOnlySession session;
    session.waiter = &waiter;
    session.ops.HandleContactList(data, static_cast<int>(size));
    session.ops.HandleContactList(data, static_cast<int>(size));
    return 0;
}
