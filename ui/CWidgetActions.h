#pragma once
// The three generic actions that screens hang on buttons and menu entries.
#include "foundation/IAction.h"

class CWidget;

// Closes a widget, or replaces it with the next one (deleting it) when one
// is given. Deferred: the widget that fires it may be the one going away.
class CActionClose : public IAction {
public:
    explicit CActionClose(CWidget* widget, CWidget* next = nullptr, CWidget* container = nullptr,
                          bool direction = false)
        : m_widget(widget), m_next(next), m_container(container), m_direction(direction) {}

    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 1; }

private:
    CWidget* m_widget;
    CWidget* m_next;
    CWidget* m_container;
    bool m_direction;
};

// Shows or hides a widget.
class CActionShowWidget : public IAction {
public:
    explicit CActionShowWidget(CWidget* widget, bool show = true)
        : m_widget(widget), m_show(show) {}

    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 0; }

private:
    CWidget* m_widget;
    bool m_show;
};

// Shows or hides the native windows of a subtree.
class CActionShowPhis : public IAction {
public:
    explicit CActionShowPhis(CWidget* widget, bool show = true) : m_widget(widget), m_show(show) {}

    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 0; }

private:
    CWidget* m_widget;
    bool m_show;
};
