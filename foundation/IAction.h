#pragma once
// A command object. The waiter runs posted actions and its own queued handler
// calls through this; it never deletes an action that others posted.
class CWidget;

class IAction {
public:
    // sender: the widget that fired the action, or null. Returns 0.
    virtual int Execute(CWidget* sender) = 0;
    // Non-zero when the action must run later from the waiter because it
    // closes or replaces widgets.
    virtual int IsDeferred() = 0;

    // Owners of action lists (buttons, menu entries) delete their actions
    // through this interface; the waiter never deletes what others posted.
    virtual ~IAction() = default;
};
