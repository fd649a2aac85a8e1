#pragma once
// A text held in few bytes while nothing shows it: as UTF-8, deflated when
// it is long enough to gain by that, or as it came when neither is smaller
// or gives it back unchanged (a lone half of a surrogate pair). Texts that
// strangers wrote with history not saved wait like this, the only copy of
// them, a thousand conversations at a time.
#include <cstddef>
#include <cstdint>
#include <string>

class CPackedText {
public:
    CPackedText() = default;
    explicit CPackedText(const std::u16string& text);

    // The text as it was given.
    std::u16string Unpack() const;
    // Its length in UTF-16 units.
    size_t Length() const { return m_units; }
    // The bytes it holds on the heap.
    size_t Bytes() const { return m_bytes.capacity(); }

    enum class Form : uint8_t { Wide, Utf8, Deflated };
    Form GetForm() const { return m_form; }

    // Shorter UTF-8 is kept as it is: deflating it would gain little.
    static constexpr size_t kDeflateFrom = 256;

private:
    Form m_form = Form::Utf8;
    size_t m_units = 0;
    // UTF-8 bytes of a deflated text.
    size_t m_utf8Bytes = 0;
    std::string m_bytes;
};
