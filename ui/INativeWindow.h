#pragma once
// A native window of the platform placed in the widget tree. The toolkit
// knows it only through this; the platform half of the main window supplies
// the top-level one, and a native child control would come the same way.
// Destroying the object destroys the window.
#include <cstdint>

class INativeWindow {
public:
    virtual ~INativeWindow() = default;

    // Moves and sizes the window without repainting it.
    virtual void Move(int x, int y, int width, int height) = 0;
    // Shows or hides it without activating anything.
    virtual void Show(bool visible) = 0;
    virtual void SetStyle(uint32_t style) = 0;
    // Copies at most capacity - 1 characters of the window text and a null
    // into buffer; returns the number of characters copied.
    virtual int GetText(char16_t* buffer, int capacity) = 0;
    virtual void ScrollToEnd() = 0;
};

// What a native window is made from.
struct NativeWindowParams {
    const char16_t* className = u"";
    uint32_t style = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    INativeWindow* parent = nullptr;  // null: a window of its own
    int controlId = 0;
};
