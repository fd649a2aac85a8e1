// Every set of vector loops of the text converters the processor has against
// the portable code, on the same bytes read as UTF-8, as code page 1251 and
// as UTF-16: the same results and the same bytes written, nothing past the
// room given. Any difference aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "platform/CodePageVector.h"

namespace {

using platform::vec::Path;

// Results and written buffers in one string, as far as they are defined.
class Record {
public:
    void Value(int64_t v) { m_text.append(reinterpret_cast<const char*>(&v), sizeof v); }
    template <typename Unit>
    void Bytes(const std::vector<Unit>& buffer, size_t from, size_t to) {
        Value(static_cast<int64_t>(to - from));
        m_text.append(reinterpret_cast<const char*>(buffer.data() + from),
                      (to - from) * sizeof(Unit));
    }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

constexpr size_t kGuard = 64;

void AsBytes(const char* src, int n, Record& out) {
    const int count = platform::Utf8UnitCount(src, n);
    out.Value(count);
    for (int codePage : {platform::CP_UTF8, platform::CP_1251}) {
        const int needed = platform::MultiByteToWideChar(codePage, src, n, nullptr, 0);
        out.Value(needed);
        for (int room : {n, needed, needed - 1}) {
            if (room <= 0) {
                continue;
            }
            std::vector<char16_t> buffer(static_cast<size_t>(room) + kGuard, u'#');
            out.Value(platform::MultiByteToWideChar(codePage, src, n, buffer.data(), room));
            out.Bytes(buffer, 0, buffer.size());
        }
    }
    const size_t room = static_cast<size_t>(count);
    for (int scratch : {count, 0}) {
        std::vector<char16_t> buffer(room + kGuard, u'#');
        const int written = platform::Utf8ToWideValid(src, n, buffer.data(), scratch);
        out.Value(written);
        out.Bytes(buffer, written >= 0 ? 0 : room,
                  written >= 0 ? static_cast<size_t>(written) : room);
        out.Bytes(buffer, room, buffer.size());
    }
    for (int into : {count, count - 1, n}) {
        if (into < 0) {
            continue;
        }
        std::vector<char16_t> buffer(static_cast<size_t>(into) + kGuard, u'#');
        const int written = platform::Utf8ToWideValidInto(src, n, buffer.data(), into);
        // A bad text may be found bad or short of room first.
        out.Value(written < 0 ? -1 : written);
        if (written >= 0) {
            out.Bytes(buffer, 0, static_cast<size_t>(written));
        }
        out.Bytes(buffer, static_cast<size_t>(into), buffer.size());
    }
}

void AsWide(const std::u16string& text, Record& out) {
    const int n = static_cast<int>(text.size());
    out.Value(platform::FirstZeroUnit(text.c_str(), n));
    int units = 0;
    const int throughZero = platform::Utf8BytesThroughZero(text.c_str(), n, units);
    out.Value(throughZero);
    out.Value(units);
    // Through the first zero, into ample room and one byte short: the bytes
    // of a conversion that fits, nothing past the room either way.
    for (int room : {3 * n + 3, throughZero - 1}) {
        if (room <= 0) {
            continue;
        }
        std::vector<char> buffer(static_cast<size_t>(room) + kGuard, '#');
        const int written = platform::WideToUtf8ThroughZero(text.c_str(), n, buffer.data(), room);
        out.Value(written);
        out.Bytes(buffer, 0, static_cast<size_t>(written));
        out.Bytes(buffer, static_cast<size_t>(room), buffer.size());
    }
    if (n == 0) {
        return;
    }
    for (int codePage : {platform::CP_UTF8, platform::CP_1251}) {
        const int needed = platform::WideCharToMultiByte(codePage, text.data(), n, nullptr, 0);
        out.Value(needed);
        for (int room : {3 * n + 8, needed, needed - 1}) {
            if (room <= 0) {
                continue;
            }
            std::vector<char> buffer(static_cast<size_t>(room) + kGuard, '#');
            out.Value(platform::WideCharToMultiByte(codePage, text.data(), n, buffer.data(), room));
            out.Bytes(buffer, 0, buffer.size());
        }
    }
}

// Everything about the input on the set in force; the bytes start at an
// offset the input's first byte chooses, so that every alignment comes up.
std::string Everything(const uint8_t* data, size_t size) {
    const size_t offset = size > 0 ? data[0] % 8 : 0;
    std::string bytes(offset, 'x');
    bytes.append(reinterpret_cast<const char*>(data), size);
    Record out;
    AsBytes(bytes.data() + offset, static_cast<int>(size), out);
    std::u16string wide(size / 2, u'\0');
    std::memcpy(wide.data(), data, wide.size() * 2);
    AsWide(wide, out);
    return out.Text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::vec::LimitPath(Path::kPlain);
    const std::string portable = Everything(data, size);
    for (Path path : {Path::kSsse3, Path::kAvx2, Path::kAvx512}) {
        if (!platform::vec::HasPath(path)) {
            continue;
        }
        platform::vec::LimitPath(path);
        if (Everything(data, size) != portable) {
            std::abort();
        }
    }
    platform::vec::LimitPath(Path::kAvx512);
    return 0;
}
