#include "screens/CArchiveView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "imcore/IHistoryStorage.h"
#include "ui/CScrollableWidget.h"
#include "ui/CScrollbar.h"

namespace {

// Rows read from the store at a time.
constexpr size_t kBatch = 16;
// What a message costs the stretch besides its text: its header and time.
constexpr size_t kMessageCost = 16;
// The bar's estimate of the whole stays within what its arithmetic takes.
constexpr double kLongestBar = 1 << 30;
// Halvings that find the sight's place: far finer than a pixel of the bar.
constexpr int kPlaceSteps = 40;

size_t CostOf(const HistoryMsgRecord& record) {
    return record.message.size() + record.sender.size() + kMessageCost;
}

}  // namespace

CArchiveView::CArchiveView() = default;

CArchiveView::~CArchiveView() {
    if (GetScrollView() != nullptr) {
        GetScrollView()->SetExtentHandler(nullptr);
    }
}

int CArchiveView::Create() {
    const int result = CHistoryWidget::Create();
    if (GetScrollView() != nullptr) {
        GetScrollView()->SetExtentHandler(this);
    }
    return result;
}

void CArchiveView::Open(IHistoryStorage* store, int account, std::u16string uid,
                        std::vector<int64_t> keys) {
    m_store = store;
    m_account = account;
    m_uid = std::move(uid);
    m_keys = std::move(keys);
    ShowMessage(m_keys.size());
}

void CArchiveView::ShowMessage(size_t index) {
    CScrollableWidget* view = GetScrollView();
    if (m_store == nullptr || m_keys.empty() || view == nullptr) {
        return;
    }
    const size_t anchor = std::min(index, m_keys.size() - 1);
    const CRepaintHold onePicture(*this);
    m_moving = true;
    LayOut(Gather(anchor));
    const int top = GetShownTop(anchor - std::min(anchor, m_first));
    if (index >= m_keys.size() || top < 0) {
        ScrollToEnd();
    } else {
        view->ScrollTo(view->GetContentX(), -top);
    }
    m_moving = false;
    UpdateBar();
}

CArchiveView::Stretch CArchiveView::Gather(size_t anchor) const {
    Stretch stretch;
    stretch.first = anchor;
    size_t length = 0;
    // Half after the sight, the rest before it, and after it again when the
    // start of the conversation left room; the neighbours of the anchor in
    // any case, so that a message longer than the stretch still has the
    // next one either way to scroll to.
    Extend(stretch, false, kStretchCharacters / 2, anchor + 2, length);
    Extend(stretch, true, kStretchCharacters, anchor, length);
    Extend(stretch, false, kStretchCharacters, anchor + 2, length);
    if (stretch.first > 0 && !stretch.messages.empty()) {
        const int64_t key = m_keys[stretch.first - 1];
        std::vector<HistoryMsgRecord> before =
            m_store->GetMessagesBetween(m_account, m_uid, key, key);
        if (before.size() == 1) {
            stretch.hasBefore = true;
            stretch.before = std::move(before.front());
        }
    }
    return stretch;
}

void CArchiveView::Extend(Stretch& stretch, bool front, size_t limit, size_t reach,
                          size_t& length) const {
    const size_t count = m_keys.size();
    for (;;) {
        const size_t end = stretch.first + stretch.messages.size();
        const bool wanted = front ? stretch.first >= reach : end < std::min(reach, count);
        if ((length >= limit && !wanted) || (front ? stretch.first == 0 : end >= count)) {
            return;
        }
        const size_t from = front ? stretch.first - std::min(stretch.first, kBatch) : end;
        const size_t to = front ? stretch.first : std::min(count, end + kBatch);
        std::vector<HistoryMsgRecord> rows =
            m_store->GetMessagesBetween(m_account, m_uid, m_keys[from], m_keys[to - 1]);
        // Rows gone since the archive opened: what is laid out stays as it
        // is rather than showing messages in the wrong places.
        if (rows.size() != to - from) {
            return;
        }
        if (front) {
            for (size_t i = rows.size(); i-- > 0 && (length < limit || stretch.first >= reach);) {
                length += CostOf(rows[i]);
                stretch.messages.push_front(std::move(rows[i]));
                --stretch.first;
            }
        } else {
            for (size_t i = 0; i < rows.size(); ++i) {
                const size_t place = stretch.first + stretch.messages.size();
                if (length >= limit && place >= reach && !stretch.messages.empty()) {
                    break;
                }
                length += CostOf(rows[i]);
                stretch.messages.push_back(std::move(rows[i]));
            }
        }
    }
}

void CArchiveView::LayOut(Stretch stretch) {
    const CRepaintHold oneRepaint(*this);
    Clear();
    m_first = stretch.first;
    if (stretch.hasBefore) {
        ContinueAfter(stretch.before.type, stretch.before.sender);
    } else {
        ContinueAfter(0, std::u16string());
    }
    for (const HistoryMsgRecord& record : stretch.messages) {
        AppendMessage(&record);
    }
}

int CArchiveView::SightTop() const {
    return -GetScrollView()->GetContentY();
}

int CArchiveView::ContentHeight() const {
    return GetScrollView()->GetContentHeight();
}

size_t CArchiveView::MessageAt(int y, int& offset) const {
    // The shown messages start further down one after the other.
    size_t low = 0;
    size_t high = GetShownCount();
    while (high - low > 1) {
        const size_t middle = low + (high - low) / 2;
        if (GetShownTop(middle) <= y) {
            low = middle;
        } else {
            high = middle;
        }
    }
    offset = y - std::max(0, GetShownTop(low));
    return low;
}

void CArchiveView::OnScroll(CWidget* source, int value) {
    CScrollableWidget* view = GetScrollView();
    if (view == nullptr) {
        return;
    }
    if (source == view->GetBar()) {
        OnBarMoved(value);
    } else {
        FollowSight();
    }
}

void CArchiveView::FollowSight() {
    if (m_moving || m_store == nullptr || GetShownCount() == 0) {
        return;
    }
    const int height = GetScrollView()->GetHeight();
    const int top = SightTop();
    // A screen's height of laid-out text is kept beyond the sight either way.
    const bool nearTop = m_first > 0 && top < height;
    const bool nearEnd = GetStretchEnd() < m_keys.size() && top + 2 * height > ContentHeight();
    if (!nearTop && !nearEnd) {
        UpdateBar();
        return;
    }
    // Shown once laid out, scrolled back to the sight and the bar placed.
    const CRepaintHold onePicture(*this);
    int offset = 0;
    const size_t first = m_first + MessageAt(top, offset);
    int bottomOffset = 0;
    const size_t last = m_first + MessageAt(top + height, bottomOffset);
    m_moving = true;
    LayOut(Gather(nearEnd ? last : first));
    const int firstTop = first >= m_first ? GetShownTop(first - m_first) : -1;
    CScrollableWidget* view = GetScrollView();
    view->ScrollTo(view->GetContentX(), firstTop >= 0 ? -(firstTop + offset) : 0);
    m_moving = false;
    UpdateBar();
}

void CArchiveView::OnBarMoved(int value) {
    CScrollableWidget* view = GetScrollView();
    const int content = ContentHeight();
    if (m_barLength == 0) {
        // The whole conversation is laid out: the bar's positions are the
        // content's, as in any scroll view.
        if (content > 0) {
            const int64_t span = view->GetHeight() - content;
            view->ScrollTo(view->GetContentX(), static_cast<int>(span * value / content));
        }
        return;
    }
    ShowPlace(static_cast<double>(std::clamp(value, 0, m_barLength)) / m_barLength);
}

void CArchiveView::ShowPlace(double whole) {
    const size_t count = m_keys.size();
    if (whole >= 1) {
        ShowMessage(count);
        return;
    }
    const double place = whole * static_cast<double>(count);
    const size_t index = std::min(count - 1, static_cast<size_t>(place));
    const CRepaintHold onePicture(*this);
    // A sight reaching past an edge of the stretch beyond which more lies
    // would be kept inside the stretch, at another place.
    if (index < m_first || index >= GetStretchEnd() || !StretchHolds(SightTopFor(place, whole))) {
        m_moving = true;
        LayOut(Gather(index));
        m_moving = false;
    }
    CScrollableWidget* view = GetScrollView();
    view->ScrollTo(view->GetContentX(), -SightTopFor(place, whole));
}

int CArchiveView::SightTopFor(double place, double whole) const {
    const size_t index = std::min(m_keys.size() - 1, static_cast<size_t>(place));
    const size_t shown = index - m_first;
    const double point =
        GetShownTop(shown) + (place - static_cast<double>(index)) * HeightOf(shown);
    return static_cast<int>(std::lround(point - GetScrollView()->GetHeight() * whole));
}

bool CArchiveView::StretchHolds(int top) const {
    const bool fromStart = top >= 0 || m_first == 0;
    const bool toEnd =
        top + GetScrollView()->GetHeight() <= ContentHeight() || GetStretchEnd() >= m_keys.size();
    return fromStart && toEnd;
}

int CArchiveView::HeightOf(size_t shown) const {
    const int next = shown + 1 < GetShownCount() ? GetShownTop(shown + 1) : GetLines().totalHeight;
    return std::max(1, next - GetShownTop(shown));
}

double CArchiveView::PlaceAt(int y) const {
    int offset = 0;
    const size_t shown = MessageAt(y, offset);
    const double into = std::clamp(static_cast<double>(offset) / HeightOf(shown), 0.0, 1.0);
    return static_cast<double>(m_first + shown) + into;
}

double CArchiveView::SightPlace() const {
    const size_t count = m_keys.size();
    const int height = GetScrollView()->GetHeight();
    const int top = SightTop();
    if (m_first == 0 && top <= 0) {
        return 0;
    }
    if (GetStretchEnd() >= count && top + height >= ContentHeight()) {
        return 1;
    }
    // The place is the one whose point of the sight, running from the
    // sight's top at the start of the conversation to its bottom at the end,
    // shows that place: where ShowPlace would have put the sight for it.
    // Further down the sight every point shows a later place, so the place
    // only grows as the sight goes down, and the thumb taken to a place
    // stays there.
    const double whole = static_cast<double>(count);
    double low = 0;
    double high = 1;
    for (int i = 0; i < kPlaceSteps; ++i) {
        const double middle = (low + high) / 2;
        const int point = top + static_cast<int>(middle * height);
        if (PlaceAt(point) / whole >= middle) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return low;
}

void CArchiveView::UpdateBar() {
    CScrollableWidget* view = GetScrollView();
    CScrollbar* bar = view != nullptr ? view->GetBar() : nullptr;
    if (bar == nullptr) {
        return;
    }
    const size_t shown = GetShownCount();
    if (shown == 0 || (m_first == 0 && shown >= m_keys.size())) {
        // The whole conversation is laid out: the bar stands for the content
        // as in any scroll view.
        m_barLength = 0;
        bar->SetContentLength(ContentHeight());
        bar->OnScroll(view, view->BarValue());
    } else {
        const double perMessage = static_cast<double>(ContentHeight()) / static_cast<double>(shown);
        m_barLength = static_cast<int>(
            std::clamp(perMessage * static_cast<double>(m_keys.size()), 1.0, kLongestBar));
        bar->SetContentLength(m_barLength);
        bar->OnScroll(view, static_cast<int>(SightPlace() * m_barLength));
    }
}
