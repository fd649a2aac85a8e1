#pragma once
// Small widgets and actions for the widget-base tests: a box with a solid
// background, a probe that records what reaches its handlers, a button that
// owns its actions, and an action that records its runs.
#include <functional>
#include <string>
#include <vector>

#include "tests/support/ui/HeadlessRoot.h"
#include "ui/CWidget.h"

// An opaque (or translucent) box at a place.
inline CWidget* MakeBox(int x, int y, int w, int h, uint32_t colour) {
    auto* box = new CWidget;
    box->SetX(x);
    box->SetY(y);
    box->SetWidth(w);
    box->SetHeight(h);
    box->SetCornerRadius(0);
    box->SetBackgroundMode(2);
    box->SetBackgroundColor(colour);
    return box;
}

// One call that reached a probe.
struct ProbeEvent {
    std::string who;
    int kind;
    int a;
    int b;
    bool operator==(const ProbeEvent&) const = default;
};

inline std::vector<ProbeEvent>& ProbeLog() {
    static std::vector<ProbeEvent> log;
    return log;
}

// Records mouse and key calls; takes taps when clickable, keys when told.
class ProbeWidget : public CWidget {
public:
    explicit ProbeWidget(std::string name, int x = 0, int y = 0, int w = 50, int h = 50)
        : m_name(std::move(name)) {
        SetX(x);
        SetY(y);
        SetWidth(w);
        SetHeight(h);
        SetClickable(true);
    }
    CWidget* OnMouse(int kind, int x, int y) override {
        ProbeLog().push_back({m_name, kind, x, y});
        if (m_onMouse) {
            m_onMouse(kind);
        }
        return CWidget::OnMouse(kind, x, y);
    }
    int OnKey(int kind, int key) override {
        ProbeLog().push_back({m_name + ":key", kind, key, 0});
        return m_takesKeys ? 1 : 0;
    }
    void ApplyColorScheme(const ColorSchemeRecord* scheme) override { m_scheme = scheme; }

    std::string m_name;
    bool m_takesKeys = false;
    std::function<void(int)> m_onMouse;
    const ColorSchemeRecord* m_scheme = nullptr;
};

// A button as later widgets build them: it owns its actions and runs them
// on a release over itself.
class TestButton : public CWidget {
public:
    TestButton() { SetClickable(true); }
    ~TestButton() override {
        for (IAction* action : m_actions) {
            delete action;
        }
    }
    CWidget* OnMouse(int kind, int x, int y) override {
        if (kind == kMouseUp) {
            RunActions(m_actions);
            return nullptr;  // this widget may be gone
        }
        return CWidget::OnMouse(kind, x, y);
    }
    ActionList m_actions;
};

// Records each run as name + ("-" for a null sender, "+" otherwise).
class RecordingAction : public IAction {
public:
    RecordingAction(std::string name, bool deferred, std::vector<std::string>& log,
                    std::function<void()> body = {})
        : m_name(std::move(name)), m_deferred(deferred), m_log(log), m_body(std::move(body)) {}
    int Execute(CWidget* sender) override {
        m_log.push_back(m_name + (sender == nullptr ? "-" : "+"));
        if (m_body) {
            m_body();  // may delete this action with its owner: nothing after it
        }
        return 0;
    }
    int IsDeferred() override { return m_deferred ? 1 : 0; }

private:
    std::string m_name;
    bool m_deferred;
    std::vector<std::string>& m_log;
    std::function<void()> m_body;
};

// The pixel colour of an opaque ARGB colour as the probe reads it.
constexpr uint32_t Rgb(uint32_t argb) {
    return argb & 0xFFFFFF;
}
