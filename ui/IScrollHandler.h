#pragma once
// How a scroll bar and the view it moves tell each other a new position. The
// value's unit is whatever the pair agrees on.
class CWidget;

class IScrollHandler {
public:
    virtual ~IScrollHandler() = default;
    virtual void OnScroll(CWidget* source, int value) = 0;
};
