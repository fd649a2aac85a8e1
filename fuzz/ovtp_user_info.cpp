// User-information answers (0x1028) and status changes of other users
// (0x100F) through the session's handlers: the first byte says which, the
// rest is the body. The session has a list with one contact, so that group
// look-ups, temporary contacts and status updates all run.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "imcore/CCntList.h"
#include "imcore/CImProtocol.h"
#include "imcore/ChatMessage.h"
#include "ovtp/CVelotakUserInfo.h"
#include "ovtp/OvtpPacketHeader.h"

namespace {

class Session : public CImProtocol {
public:
    Session() {
        CCntList* list = CreateContactList();
        auto* contact = new CContact();
        contact->uid = u"ivan@example.ru";
        list->AddContact(contact);
    }
    ~Session() override { delete contactList; }
    int Connect(const char16_t*) override { return 0; }
    int SendMessage(ChatMessage*, const AnswerTarget*) override { return 0; }
    void AddContact(std::u16string, std::u16string, int, std::u16string,
                    const AnswerTarget*) override {}
    void SearchContacts(SearchQuery, const AnswerTarget*) override {}
    void DeleteContact(std::u16string, const AnswerTarget*) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    Session session;
    CVelotakUserInfo side(
        session, [] { return 1u; }, [](std::unique_ptr<CVelotakConnectionThread::COvtpMessage>) {},
        [&session](const std::u16string& uid) -> CContact* {
            auto* contact = new CContact();
            contact->uid = uid;
            session.contactList->AddContact(contact);
            return contact;
        });
    SearchQuery query;
    query.fields[0] = u"ivan@example.ru";
    side.SearchContacts(query, nullptr);
    if (data[0] & 1) {
        ZENTO_CBufferInputStream body(data + 1, static_cast<int>(size - 1));
        side.OnUserStatus(body);
        return 0;
    }
    CVelotakConnectionThread::COvtpMessage packet(CVelotakConnectionThread::COvtpMessage::Kind{11});
    OvtpPacketHeader::Outgoing(1, OvtpCode::UserInfo, static_cast<uint32_t>(size - 1))
        .Serialize(packet.header);
    packet.body.Write(data + 1, static_cast<int>(size - 1));
    side.OnUserInfo(packet);
    while (session.PopContactInfo() != nullptr) {
    }
    return 0;
}
