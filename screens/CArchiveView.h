#pragma once
// The archive's view of a whole stored conversation: it lays out only a
// stretch of the messages around what is in sight, read from the store as
// the user scrolls either way, and its scroll bar tells where in the whole
// conversation the sight is.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "imcore/ImRecords.h"
#include "screens/CHistoryWidget.h"
#include "ui/IScrollHandler.h"

class IHistoryStorage;

class CArchiveView : public CHistoryWidget, public IScrollHandler {
public:
    // About this many characters of text are laid out at a time: a few
    // screens either side of the sight, whatever the conversation's length.
    static constexpr size_t kStretchCharacters = 16000;

    CArchiveView();
    ~CArchiveView() override;

    int Create() override;
    // The conversation of that account and uid, by its keys in the store
    // (oldest first): shows its end. The store is not owned.
    void Open(IHistoryStorage* store, int account, std::u16string uid, std::vector<int64_t> keys);

    // Moves of the scroll view and of its bar.
    void OnScroll(CWidget* source, int value) override;

    size_t GetMessageCount() const { return m_keys.size(); }
    // The stretch laid out: its first message and the one past its last.
    size_t GetStretchFirst() const { return m_first; }
    size_t GetStretchEnd() const { return m_first + GetShownCount(); }
    // Lays out the stretch around that message and puts it at the top of
    // the sight (past the last: the end in sight).
    void ShowMessage(size_t index);

private:
    // The messages around the anchor within the stretch's length, and the
    // one before them that the grouping continues from.
    struct Stretch {
        size_t first = 0;
        std::deque<HistoryMsgRecord> messages;
        bool hasBefore = false;
        HistoryMsgRecord before;
    };

    Stretch Gather(size_t anchor) const;
    // Adds messages after the stretch (or before it) while it is shorter
    // than the limit, and until it reaches the message of that place (or
    // starts before it) whatever its length.
    void Extend(Stretch& stretch, bool front, size_t limit, size_t reach, size_t& length) const;
    void LayOut(Stretch stretch);
    // The shown message at that height of the content and how far into it
    // the height lies.
    size_t MessageAt(int y, int& offset) const;
    // Recentres the stretch on the sight when the sight nears an edge that
    // more messages lie beyond.
    void FollowSight();
    void OnBarMoved(int value);
    // Puts the sight at that place of the whole conversation (0: its start,
    // 1: its end), laying out the stretch there when it is elsewhere.
    void ShowPlace(double whole);
    // The top of the sight that shows that place (in messages, whole the
    // same from 0 to 1) in the stretch laid out, which holds its message.
    int SightTopFor(double place, double whole) const;
    // Whether the sight from that top lies within the stretch, or reaches
    // only past an end of the conversation.
    bool StretchHolds(int top) const;
    // The place of the sight in the whole conversation, from 0 to 1.
    double SightPlace() const;
    // The place in the whole conversation, in messages, of that height of
    // the content: the shown message there and how far into it.
    double PlaceAt(int y) const;
    // The height the shown message of that place takes.
    int HeightOf(size_t shown) const;
    // The bar tells the place of the sight in the whole conversation. It is
    // placed before the picture is made: every move that comes here repaints
    // the view after it (the scroll view after its handler, the others at
    // the end of their hold of repaints).
    void UpdateBar();
    int SightTop() const;
    int ContentHeight() const;

    IHistoryStorage* m_store = nullptr;
    int m_account = 0;
    std::u16string m_uid;
    std::vector<int64_t> m_keys;
    size_t m_first = 0;
    // The bar's length for the whole conversation, in its own estimate of
    // pixels; 0 while the bar shows the stretch as it is.
    int m_barLength = 0;
    bool m_moving = false;
};
