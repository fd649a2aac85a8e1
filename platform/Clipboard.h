#pragma once
// The clipboard as the string code knows it: opened for a window, text placed
// in several formats, read back by format. It lives with the window layer; until
// that layer installs a backend there is no clipboard and opening it fails.
#include <cstddef>
#include <string>

namespace platform {

constexpr unsigned CF_TEXT = 1;
constexpr unsigned CF_UNICODETEXT = 13;

// What the window layer supplies: the system clipboard's text.
class IClipboardBackend {
public:
    virtual ~IClipboardBackend() = default;
    virtual bool SetText(const std::u16string& text) = 0;
    virtual bool HasText() = 0;
    virtual std::u16string GetText() = 0;
};

// Installs (or with null removes) the backend; the caller keeps ownership.
void SetClipboardBackend(IClipboardBackend* backend);

// Open fails without a window or without a backend. Data blocks are the
// caller's bytes (terminator included) copied in.
bool OpenClipboard(void* window);
bool EmptyClipboard();
bool SetClipboardData(unsigned format, const void* data, size_t bytes);
bool IsClipboardFormatAvailable(unsigned format);
// The block of that format, or an empty string when there is none.
std::string GetClipboardData(unsigned format);
bool CloseClipboard();

}  // namespace platform
