/*
 * Keeps one process-wide clipboard session in front of a backend that holds a single UTF-16 text.
 * A caller opens the clipboard, empties it, places or reads blocks, and closes it; emptying,
 * placing and reading fail while it is not open. Blocks of both formats are converted to or from
 * that one text. The public functions share one mutex and hold it while calling the backend, so a
 * backend must not call back into them.
 */
#include "platform/Clipboard.h"

#include <cstring>
#include <mutex>

#include "platform/CodePage.h"

namespace platform {
namespace {

struct ClipboardState {
    std::mutex lock;
    IClipboardBackend* backend = nullptr;
    bool open = false;
    // Set once a Unicode block has been placed; opening or emptying the clipboard resets it.
    bool placedUnicode = false;
};

ClipboardState& State() {
    static ClipboardState state;
    return state;
}

std::u16string WideFromBlock(const void* data, size_t bytes) {
    // Halving drops an odd last byte: 5 bytes give 2 units. Copying the bytes also means the block
    // needs no particular alignment.
    std::u16string text(bytes / 2, u'\0');
    if (!text.empty())
        std::memcpy(text.data(), data, text.size() * 2);
    return text.substr(0, text.find(u'\0'));
}

std::u16string WideFromAnsiBlock(const void* data, size_t bytes) {
    std::string narrow(static_cast<const char*>(data), bytes);
    narrow = narrow.substr(0, narrow.find('\0'));
    // One unit per byte is enough room, since no byte decodes to more than one unit.
    std::u16string text(narrow.size(), u'\0');
    int n = MultiByteToWideChar(CP_ACP, narrow.data(), static_cast<int>(narrow.size()), text.data(),
                                static_cast<int>(text.size()));
    text.resize(n);
    return text;
}

}  // namespace

void SetClipboardBackend(IClipboardBackend* backend) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().backend = backend;
}

bool OpenClipboard(void* window) {
    ClipboardState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    // A second open fails until CloseClipboard is called, even for the same window.
    if (window == nullptr || s.backend == nullptr || s.open)
        return false;
    s.open = true;
    s.placedUnicode = false;
    return true;
}

bool EmptyClipboard() {
    ClipboardState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.open)
        return false;
    s.placedUnicode = false;
    return s.backend->SetText(u"");
}

bool SetClipboardData(unsigned format, const void* data, size_t bytes) {
    ClipboardState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.open || data == nullptr)
        return false;
    // The system clipboard holds one text; the Unicode form wins over the
    // 8-bit copy placed beside it.
    if (format == CF_UNICODETEXT) {
        s.placedUnicode = true;
        return s.backend->SetText(WideFromBlock(data, bytes));
    }
    if (format == CF_TEXT) {
        // With the Unicode form already placed this reports success without writing, so characters
        // the code page lacks are not turned into '?'. In the other order the Unicode block
        // overwrites this text.
        return s.placedUnicode || s.backend->SetText(WideFromAnsiBlock(data, bytes));
    }
    return false;
}

bool IsClipboardFormatAvailable(unsigned format) {
    ClipboardState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.backend == nullptr || (format != CF_UNICODETEXT && format != CF_TEXT))
        return false;
    return s.backend->HasText();
}

std::string GetClipboardData(unsigned format) {
    ClipboardState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.open || !s.backend->HasText())
        return {};
    std::u16string text = s.backend->GetText();
    if (format == CF_UNICODETEXT) {
        // The terminator is part of the block: "ab" gives 6 bytes.
        std::string block((text.size() + 1) * 2, '\0');
        std::memcpy(block.data(), text.c_str(), block.size());
        return block;
    }
    if (format != CF_TEXT)
        return {};
    std::string block(text.size() * 3 + 1, '\0');
    // The length passed is one more than the text's, so the terminator is converted along with it,
    // into the extra byte reserved above.
    int n = WideCharToMultiByte(CP_ACP, text.c_str(), static_cast<int>(text.size()) + 1,
                                block.data(), static_cast<int>(block.size()));
    block.resize(n > 0 ? n : 0);
    return block;
}

bool CloseClipboard() {
    ClipboardState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    bool was = s.open;
    s.open = false;
    return was;
}

}  // namespace platform
