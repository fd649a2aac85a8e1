// The answers to a peer's type-2 messages: the acknowledgement of a text
// and the automatic reply. They are a courtesy to the peer: each waits
// behind every command of the user, and one that would spend the room the
// rate class keeps for the user's own sends is left out rather than let a
// stranger's flood spend the class. The message itself has been shown by
// then.
#include <algorithm>

#include "icq/session/CICQConnectionThread.h"

void CICQConnectionThread::OnType2AnswerDue(std::string contactUin, const unsigned char* cookie,
                                            std::uint8_t type) {
    Type2Answer answer{std::move(contactUin), {}, type};
    std::copy_n(cookie, kCookieSize, answer.cookie.begin());
    m_type2Answers.push_back(std::move(answer));
}

bool CICQConnectionThread::RunType2AnswerTurn() {
    if (m_type2Answers.empty()) {
        return false;
    }
    Type2Answer answer = std::move(m_type2Answers.front());
    m_type2Answers.pop_front();
    if (!LeavesRateReserve(0x0004, 0x000B, kUserSendReserve)) {
        return true;
    }
    SendType2Response(std::move(answer.contactUin), answer.cookie.data(), answer.type);
    return true;
}
