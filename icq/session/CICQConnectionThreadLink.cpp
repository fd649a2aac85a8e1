// Whether the link still carries. A server may leave a request it does not
// serve unanswered, or refuse it with an error SNAC: either fails that
// request alone. Only a server that answers nothing, not even the own-info
// request every server answers, shows a link that died without closing, as
// a mobile link dies: found within kAnswerLimitMs + kProbeLimitMs of the
// first request it left unanswered. Every deadline runs on the engine's
// reading clock: time in which the session read nothing (the screens
// behind) never counts against the server, whose answers lie unread.
#include <algorithm>

#include "icq/session/CICQConnectionThread.h"

namespace {

constexpr std::uint16_t kServiceFamily = 0x0001;
constexpr std::uint16_t kOwnInfoRequest = 0x000E;
constexpr std::uint16_t kErrorSubtype = 0x0001;

}  // namespace

int CICQConnectionThread::WaitSnac(SNACData* expected, std::uint32_t timeoutMs,
                                   ZENTO_CVector<SNACData>* alternatives, std::uint32_t* index) {
    // During sign-on a wait that fails fails the sign-on.
    if (signedOn == 0) {
        return ICQLib::WaitSnac(expected, timeoutMs, alternatives, index);
    }
    if (expected == nullptr || alternatives != nullptr || expected->requestId == 0) {
        return WaitAnswer(expected, timeoutMs, alternatives, index);
    }
    // An error of any family with the request's id answers it too.
    ZENTO_CVector<SNACData> answers;
    answers.push_back(*expected);
    SNACData error;
    error.subtype = kErrorSubtype;
    error.requestId = expected->requestId;
    answers.push_back(error);
    std::uint32_t which = 0;
    const int result = WaitAnswer(nullptr, timeoutMs, &answers, &which);
    if (result != OscarResult::Ok) {
        return result;
    }
    if (which != 0) {
        return OscarResult::Refused;
    }
    *expected = std::move(answers[0]);
    return result;
}

int CICQConnectionThread::WaitAnswer(SNACData* expected, std::uint32_t timeoutMs,
                                     ZENTO_CVector<SNACData>* alternatives, std::uint32_t* index) {
    const std::uint32_t start = ReadingClock();
    for (;;) {
        const std::uint32_t elapsed = ReadingClock() - start;
        const std::uint32_t left = elapsed < timeoutMs ? timeoutMs - elapsed : 0;
        const int result =
            ICQLib::WaitSnac(expected, std::min(left, MsUntilLinkCheck()), alternatives, index);
        if (result == OscarResult::ConnectionFailed) {
            m_linkLost = true;
        }
        if (result != OscarResult::TimedOut) {
            return EndOfWait(result);
        }
        if (!CheckLink()) {
            return EndOfWait(OscarResult::ConnectionFailed);
        }
        if (ReadingClock() - start >= timeoutMs) {
            break;
        }
    }
    // This request alone failed; whether the server answers at all is
    // asked next.
    AskWhetherServerAnswers();
    return EndOfWait(OscarResult::TimedOut);
}

int CICQConnectionThread::EndOfWait(int result) {
    // The running command's wait ended without its answer: on a link that
    // failed, was signed off or stopped as much as on one that said nothing.
    if (result != OscarResult::Ok && m_outcome.running) {
        m_outcome.unanswered = true;
    }
    return result;
}

void CICQConnectionThread::AskWhetherServerAnswers() {
    if (m_probeId != 0 || m_linkLost) {
        return;
    }
    std::uint32_t id = 0;
    std::uint64_t written = 0;
    // Not the running command's: its answer, or an error to it, tells of
    // the link alone.
    if (WriteRequest(kServiceFamily, kOwnInfoRequest, &id, nullptr, 0, &written) !=
        OscarResult::Ok) {
        return;
    }
    // Its time counts from its writing, not from before the pacing ahead of it.
    m_probeTick = ReadingClock();
    m_probeWritten = written;
    m_probeId = id;
}

std::uint32_t CICQConnectionThread::MsUntilLinkCheck() {
    const std::uint32_t now = ReadingClock();
    auto until = [now](std::uint32_t since, std::uint32_t limit) {
        const std::uint32_t passed = now - since;
        return passed < limit ? limit - passed : 0;
    };
    if (m_probeId != 0) {
        return until(m_probeTick, kProbeLimitMs);
    }
    std::uint32_t soonest = kAnswerLimitMs;
    {
        std::lock_guard<std::mutex> guard(m_carryLock);
        if (!m_unacknowledged.empty()) {
            soonest = std::min(soonest, until(m_unacknowledged.front().sentTick, kAnswerLimitMs));
        }
    }
    if (!m_awaitedChecks.empty()) {
        soonest = std::min(soonest, until(m_awaitedChecks.begin()->second, kAnswerLimitMs));
    }
    return soonest;
}

bool CICQConnectionThread::CheckLink() {
    if (m_linkLost) {
        return false;
    }
    const std::uint32_t now = ReadingClock();
    if (m_probeId != 0) {
        if (now - m_probeTick >= kProbeLimitMs) {
            m_linkLost = true;
        }
        return !m_linkLost;
    }
    bool overdue = false;
    {
        std::lock_guard<std::mutex> guard(m_carryLock);
        overdue =
            !m_unacknowledged.empty() && now - m_unacknowledged.front().sentTick >= kAnswerLimitMs;
    }
    overdue = overdue ||
              (!m_awaitedChecks.empty() && now - m_awaitedChecks.begin()->second >= kAnswerLimitMs);
    if (overdue) {
        AskWhetherServerAnswers();
    }
    return !m_linkLost;
}

bool CICQConnectionThread::LinkLost() {
    return !CheckLink();
}
