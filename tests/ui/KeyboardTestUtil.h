#pragma once
// Helpers of the keyboard suites: a skin of plain key images, an input box
// stand-in that records the characters it is given, and a screen that holds
// the keyboard where the chat screen puts it.
#include <map>
#include <memory>
#include <string>

#include "tests/ui/ToolkitTestUtil.h"
#include "ui/CKey.h"
#include "ui/CKeyboardLayout.h"
#include "ui/CKeyboardWidget.h"
#include "ui/CResourceStrorage.h"
#include "ui/ColorScheme.h"

// Plain-coloured key images (ids 10 to 19), all 21x23 but the space key's
// 44x23; the pressed images can be made taller.
class PlainKeySkin : public CResourceStrorage {
public:
    static constexpr uint32_t kKey = 0x336699;
    static constexpr uint32_t kKeyPressed = 0xCC6633;

    explicit PlainKeySkin(int pressedHeight) {
        for (int id = 10; id <= 19; ++id) {
            const bool pressed = id % 2 == 1;
            const int width = id == 12 || id == 13 ? 44 : 21;
            const uint32_t colour = id <= 11 ? (pressed ? kKeyPressed : kKey) : 0x101010 * id;
            m_plain[id].reset(NewSolidImage(width, pressed ? pressedHeight : 23, colour));
        }
    }
    CBmp* GetImage(int id) override {
        auto it = m_plain.find(id);
        return it != m_plain.end() ? it->second.get() : nullptr;
    }

private:
    std::map<int, std::unique_ptr<CBmp>> m_plain;
};

// Installs the plain skin as the process-wide storage for its lifetime.
class ScopedPlainKeySkin : public IResourceStrorageFactory {
public:
    explicit ScopedPlainKeySkin(int pressedHeight = 23) : m_pressedHeight(pressedHeight) {
        CResourceStrorage::DeleteInstance();
        CResourceStrorage::GetInstance(this);
    }
    ~ScopedPlainKeySkin() override { CResourceStrorage::DeleteInstance(); }
    CResourceStrorage* CreateStorage() override { return new PlainKeySkin(m_pressedHeight); }

private:
    int m_pressedHeight;
};

// The focused input box: takes character keys and keeps them.
class TextSink : public CWidget {
public:
    int OnKey(int kind, int key) override {
        if (kind != kKeyChar) {
            return 0;
        }
        m_text.push_back(static_cast<char16_t>(key));
        return 1;
    }
    std::u16string m_text;
};

// The keyboard at the chat screen's place (x 5, y 195, 230 x 100, times the
// scale) on a screen of colour 5, under a focused text sink.
class KeyboardScreen : public CWidget {
public:
    explicit KeyboardScreen(int scale) : m_scale(scale) {}

    int Create() override {
        const int s = m_scale;
        m_sink = new TextSink;
        m_sink->SetWidth(GetWidth());
        m_sink->SetHeight(195 * s);
        AddChild(m_sink);
        m_keyboard = new CKeyboardWidget;
        m_keyboard->SetX(5 * s);
        m_keyboard->SetY(195 * s);
        m_keyboard->SetWidth(230 * s);
        m_keyboard->SetHeight(100 * s);
        AddChild(m_keyboard);
        return CWidget::Create();
    }
    void ApplyColorScheme(const ColorSchemeRecord* scheme) override {
        SetCornerRadius(0);
        SetBackgroundMode(2);
        SetBackgroundColor(scheme->colors[5]);
    }

    int m_scale;
    TextSink* m_sink = nullptr;
    CKeyboardWidget* m_keyboard = nullptr;
};

inline KeyboardScreen* AddKeyboardScreen(testsupport::HeadlessRoot& ui, int scale) {
    auto* screen = new KeyboardScreen(scale);
    screen->SetWidth(ui.Width());
    screen->SetHeight(ui.Height());
    ui.Add(screen);
    screen->m_sink->SetFocus();
    return screen;
}
