// The account's requests beyond the session's own and the packets that the
// session rows leave. Until their handlers are in, requests are refused and
// such packets are received and ignored.
#include "ovtp/CVelotakConnectionThread.h"

int CVelotakConnectionThread::SendMessage(ChatMessage*, const AnswerTarget*) { return 0; }

void CVelotakConnectionThread::AddContact(std::u16string, std::u16string, int, std::u16string) {}

void CVelotakConnectionThread::SearchContacts(SearchQuery, const AnswerTarget*) {}

void CVelotakConnectionThread::DeleteContact(std::u16string) {}

void CVelotakConnectionThread::DispatchOtherPacket(uint32_t, const unsigned char*) {}
