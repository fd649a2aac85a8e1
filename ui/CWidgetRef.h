#pragma once
// A pointer to a widget that someone else owns and may delete: it reads null
// from the moment the widget is destroyed, so a later widget made at the same
// address is never taken for it. For actions and widgets that keep a
// widget they do not own, such as a menu they open or return to.
#include <memory>

#include "ui/CWidget.h"

template <class T>
class CWidgetRef {
public:
    CWidgetRef() = default;
    explicit CWidgetRef(T* widget) { Reset(widget); }
    CWidgetRef(const CWidgetRef& other) { Reset(other.Get()); }
    CWidgetRef& operator=(const CWidgetRef& other) {
        if (this != &other) {
            Reset(other.Get());
        }
        return *this;
    }

    void Reset(T* widget = nullptr) {
        m_guard.reset();  // unlink first: the guard list is the widget's own
        m_widget = widget;
        if (widget != nullptr) {
            m_guard = std::make_unique<CWidgetGuard>(widget);
        }
    }
    // The widget, or null when none was set or it has been destroyed.
    T* Get() const { return m_guard && m_guard->IsAlive() ? m_widget : nullptr; }

private:
    T* m_widget = nullptr;
    std::unique_ptr<CWidgetGuard> m_guard;
};
