#include "screens/CPackedText.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "platform/CodePage.h"

namespace {

// A raw stream with a 4 KB window: a text is at most a few times that, and
// the deflater's state stays at some 30 KB however many texts go through it.
constexpr int kWindowBits = -12;
constexpr int kMemLevel = 5;

// A lone half of a surrogate pair has no UTF-8 of its own.
bool HasLoneSurrogate(const std::u16string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                return true;
            }
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

// One deflater for every text, on the screens' thread: making one for each
// would take and give back its state (far larger than the text) each time.
class CTextDeflater {
public:
    CTextDeflater() {
        m_ready = deflateInit2(&m_z, Z_BEST_SPEED, Z_DEFLATED, kWindowBits, kMemLevel,
                               Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~CTextDeflater() {
        if (m_ready) {
            deflateEnd(&m_z);
        }
    }
    CTextDeflater(const CTextDeflater&) = delete;
    CTextDeflater& operator=(const CTextDeflater&) = delete;

    // The deflated bytes, or false when they would be no shorter.
    bool Deflate(const std::string& in, std::string& out) {
        if (!m_ready || deflateReset(&m_z) != Z_OK) {
            return false;
        }
        m_scratch.resize(deflateBound(&m_z, static_cast<uLong>(in.size())));
        m_z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        m_z.avail_in = static_cast<uInt>(in.size());
        m_z.next_out = reinterpret_cast<Bytef*>(m_scratch.data());
        m_z.avail_out = static_cast<uInt>(m_scratch.size());
        if (deflate(&m_z, Z_FINISH) != Z_STREAM_END || m_z.total_out >= in.size()) {
            return false;
        }
        out.assign(m_scratch.data(), m_z.total_out);
        return true;
    }

private:
    z_stream m_z{};
    bool m_ready = false;
    std::string m_scratch;
};

CTextDeflater& Deflater() {
    static CTextDeflater deflater;
    return deflater;
}

bool Inflate(const std::string& in, size_t bytes, std::string& out) {
    z_stream z{};
    if (inflateInit2(&z, kWindowBits) != Z_OK) {
        return false;
    }
    out.resize(bytes);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&z, Z_FINISH);
    const bool whole = result == Z_STREAM_END && z.total_out == bytes;
    inflateEnd(&z);
    return whole;
}

}  // namespace

CPackedText::CPackedText(const std::u16string& text) : m_units(text.size()) {
    const int units = static_cast<int>(text.size());
    const int bytes =
        units > 0 && !HasLoneSurrogate(text)
            ? platform::WideCharToMultiByte(platform::CP_UTF8, text.data(), units, nullptr, 0)
            : 0;
    if (units > 0 && bytes <= 0) {
        m_form = Form::Wide;
        m_bytes.assign(reinterpret_cast<const char*>(text.data()), text.size() * 2);
        return;
    }
    std::string utf8(static_cast<size_t>(bytes), '\0');
    if (bytes > 0) {
        platform::WideCharToMultiByte(platform::CP_UTF8, text.data(), units, utf8.data(), bytes);
    }
    if (utf8.size() >= kDeflateFrom && Deflater().Deflate(utf8, m_bytes)) {
        m_form = Form::Deflated;
        m_utf8Bytes = utf8.size();
        return;
    }
    // Letters beyond Latin take three bytes in UTF-8, two as they came.
    if (utf8.size() > text.size() * 2) {
        m_form = Form::Wide;
        m_bytes.assign(reinterpret_cast<const char*>(text.data()), text.size() * 2);
        return;
    }
    m_form = Form::Utf8;
    m_bytes = std::move(utf8);
    m_bytes.shrink_to_fit();
}

std::u16string CPackedText::Unpack() const {
    std::u16string text;
    if (m_form == Form::Wide) {
        text.resize(m_bytes.size() / 2);
        std::memcpy(text.data(), m_bytes.data(), text.size() * 2);
        return text;
    }
    std::string inflated;
    if (m_form == Form::Deflated && !Inflate(m_bytes, m_utf8Bytes, inflated)) {
        return text;
    }
    const std::string& utf8 = m_form == Form::Deflated ? inflated : m_bytes;
    if (utf8.empty()) {
        return text;
    }
    text.resize(m_units);
    const int units =
        platform::MultiByteToWideChar(platform::CP_UTF8, utf8.data(), static_cast<int>(utf8.size()),
                                      text.data(), static_cast<int>(m_units));
    text.resize(static_cast<size_t>(std::max(units, 0)));
    return text;
}
