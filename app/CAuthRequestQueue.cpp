#include "app/CAuthRequestQueue.h"

std::u16string CAuthRequestQueue::CutReason(const std::u16string& reason) {
    if (reason.size() <= kKeptReasonChars) {
        return reason;
    }
    std::size_t end = kKeptReasonChars;
    // Never half a surrogate pair.
    if (reason[end - 1] >= 0xD800 && reason[end - 1] <= 0xDBFF) {
        --end;
    }
    return reason.substr(0, end) + kCutMark;
}

bool CAuthRequestQueue::Add(AuthRequest request) {
    ForgetClosed();
    Key key{request.accountId, request.from};
    if (m_shown.count(key) != 0 || !m_waitingKeys.insert(key).second) {
        return false;
    }
    request.reason = CutReason(request.reason);
    request.reason.shrink_to_fit();
    m_waiting.push_back(std::move(request));
    return true;
}

std::optional<AuthRequest> CAuthRequestQueue::TakeNext() {
    ForgetClosed();
    if (m_waiting.empty() || m_shown.size() >= kShownBoxes) {
        return std::nullopt;
    }
    AuthRequest next = std::move(m_waiting.front());
    m_waiting.pop_front();
    m_waitingKeys.erase({next.accountId, next.from});
    return next;
}

void CAuthRequestQueue::Shown(const AuthRequest& request, CWidget* box) {
    m_shown[{request.accountId, request.from}].Reset(box);
}

void CAuthRequestQueue::Clear() {
    m_waiting.clear();
    m_waitingKeys.clear();
}

void CAuthRequestQueue::ForgetClosed() {
    std::erase_if(m_shown, [](const auto& entry) { return entry.second.Get() == nullptr; });
}
