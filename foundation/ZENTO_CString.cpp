#include "foundation/ZENTO_CString.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string_view>

#include "foundation/WideFormat.h"
#include "platform/CaseFold.h"
#include "platform/Clipboard.h"
#include "platform/CodePage.h"
#include "platform/StringTable.h"

// Shared characters: the header is followed by capacity + 1 units.
struct ZENTO_CString::Data {
    std::atomic<int> refs;
    int length;
    int capacity;
    char16_t* chars() { return reinterpret_cast<char16_t*>(this + 1); }
};

namespace {

int UnitLength(const char16_t* text) {
    int n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// Units up to and including the first zero of a text that has one at
// `length`.
int UnitsThroughZero(const char16_t* text, int length) {
    return platform::FirstZeroUnit(text, length) + 1;
}

bool Contains(const char16_t* set, int setLength, char16_t ch) {
    for (int i = 0; i < setLength; ++i) {
        if (set[i] == ch)
            return true;
    }
    return false;
}

bool IsBlank(char16_t ch) {
    return ch == u' ' || (ch >= 9 && ch <= 13);
}

}  // namespace

// ---- construction and assignment ----

ZENTO_CString::ZENTO_CString(const ZENTO_CString& other) : data_(other.data_) {
    if (data_)
        data_->refs.fetch_add(1, std::memory_order_relaxed);
}

ZENTO_CString::ZENTO_CString(const char16_t* text) {
    if (text)
        SetText(text, UnitLength(text));
}

ZENTO_CString::ZENTO_CString(const char16_t* text, int length) {
    if (text && length > 0)
        SetText(text, length);
}

ZENTO_CString::ZENTO_CString(const char* ansiText) {
    *this = ansiText;
}

ZENTO_CString::ZENTO_CString(char16_t ch, int repeat) {
    if (repeat <= 0)
        return;
    char16_t* p = MakeUnique(repeat);
    std::fill(p, p + repeat, ch);
    p[repeat] = 0;
    data_->length = repeat;
}

ZENTO_CString::ZENTO_CString(ZENTO_ResourceId id) {
    const char16_t* text = platform::LoadStringResource(id.value);
    if (text)
        SetText(text, UnitLength(text));
}

ZENTO_CString::ZENTO_CString(const std::u16string& text) {
    SetText(text.data(), static_cast<int>(text.size()));
}

ZENTO_CString& ZENTO_CString::operator=(const ZENTO_CString& other) {
    if (other.data_ == data_)
        return *this;
    if (other.data_)
        other.data_->refs.fetch_add(1, std::memory_order_relaxed);
    Release();
    data_ = other.data_;
    return *this;
}

ZENTO_CString& ZENTO_CString::operator=(ZENTO_CString&& other) noexcept {
    if (this == &other)
        return *this;
    Release();
    data_ = other.data_;
    other.data_ = nullptr;
    return *this;
}

ZENTO_CString& ZENTO_CString::operator=(const char16_t* text) {
    if (text == nullptr) {
        Empty();
    } else {
        SetText(text, UnitLength(text));
    }
    return *this;
}

ZENTO_CString& ZENTO_CString::operator=(const char* ansiText) {
    if (ansiText == nullptr) {
        Empty();
        return *this;
    }
    *this = FromCodePage(platform::CP_ACP, ansiText);
    return *this;
}

ZENTO_CString& ZENTO_CString::operator+=(const ZENTO_CString& other) {
    Append(other);
    return *this;
}

ZENTO_CString& ZENTO_CString::operator+=(const char16_t* text) {
    Append(text);
    return *this;
}

ZENTO_CString& ZENTO_CString::operator+=(const char* ansiText) {
    if (ansiText == nullptr)
        return *this;
    const ZENTO_CString units = FromCodePage(platform::CP_ACP, ansiText);
    AppendUnits(units.GetText(), units.GetLength());
    return *this;
}

ZENTO_CString& ZENTO_CString::operator+=(char16_t ch) {
    AppendChar(ch);
    return *this;
}

void ZENTO_CString::Append(const char16_t* text) {
    if (text)
        AppendUnits(text, UnitLength(text));
}

void ZENTO_CString::Append(const char16_t* text, int length) {
    if (text && length > 0)
        AppendUnits(text, length);
}

void ZENTO_CString::Append(const ZENTO_CString& other) {
    if (other.IsEmpty())
        return;
    if (IsEmpty()) {
        *this = other;
        return;
    }
    // The other may be this very string: keep its characters alive.
    ZENTO_CString keep(other);
    AppendUnits(keep.GetText(), keep.GetLength());
}

void ZENTO_CString::AppendChar(char16_t ch) {
    AppendUnits(&ch, 1);
}

int ZENTO_CString::Insert(int index, const char16_t* text) {
    if (text == nullptr || *text == 0)
        return GetLength();
    int len = GetLength();
    index = std::clamp(index, 0, len);
    std::u16string result(GetText(), len);
    result.insert(index, text);
    SetText(result.data(), static_cast<int>(result.size()));
    return GetLength();
}

int ZENTO_CString::Insert(int index, char16_t ch) {
    char16_t one[2] = {ch, 0};
    if (ch == 0)
        return GetLength();
    return Insert(index, one);
}

// ---- storage ----

void ZENTO_CString::Release() {
    if (data_ == nullptr)
        return;
    if (data_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        data_->~Data();
        std::free(data_);
    }
    data_ = nullptr;
}

// Gives this string characters of its own with room for capacity units
// (plus terminator), keeping the current text.
char16_t* ZENTO_CString::MakeUnique(int capacity) {
    int len = GetLength();
    capacity = std::max(capacity, len);
    if (data_ && data_->refs.load(std::memory_order_acquire) == 1 && data_->capacity >= capacity) {
        return data_->chars();
    }
    void* block =
        std::malloc(sizeof(Data) + (static_cast<size_t>(capacity) + 1) * sizeof(char16_t));
    if (block == nullptr)
        std::abort();  // running out of memory is fatal here
    Data* fresh = new (block) Data{{1}, len, capacity};
    if (len > 0)
        std::memcpy(fresh->chars(), data_->chars(), len * sizeof(char16_t));
    fresh->chars()[len] = 0;
    Release();
    data_ = fresh;
    return fresh->chars();
}

void ZENTO_CString::SetText(const char16_t* text, int length) {
    if (length <= 0) {
        Empty();
        return;
    }
    // The source may live inside our own characters: then it is copied
    // first, otherwise it goes straight into the new block.
    if (IsOwnCharacter(text)) {
        std::u16string copy(text, length);
        SetText(copy.data(), length);
        return;
    }
    Release();
    char16_t* p = MakeUnique(length);
    std::memcpy(p, text, length * sizeof(char16_t));
    p[length] = 0;
    data_->length = length;
}

// No code page makes more units than bytes, so the text is converted once,
// straight into characters sized by its byte count.
ZENTO_CString ZENTO_CString::FromCodePage(int codePage, const char* bytes) {
    ZENTO_CString text;
    const size_t length = std::strlen(bytes);
    if (length == 0 || length > static_cast<size_t>(INT32_MAX)) {
        return text;
    }
    const int n = static_cast<int>(length);
    char16_t* p = text.GetBufferSetLength(n);
    const int units = platform::MultiByteToWideChar(codePage, bytes, n, p, n);
    if (units < 1) {
        text.Empty();
        return text;
    }
    text.ReleaseBuffer(units);
    text.FitCapacity();
    return text;
}

void ZENTO_CString::FitCapacity() {
    // Only a block of its own, and only when it is well over the length:
    // a small slack is not worth a reallocation.
    if (data_ == nullptr || data_->refs.load(std::memory_order_acquire) != 1 ||
        data_->capacity - data_->length < 32 + data_->length / 4) {
        return;
    }
    const int length = data_->length;
    void* block = std::realloc(data_, sizeof(Data) + (static_cast<size_t>(length) + 1) * 2);
    if (block == nullptr) {
        return;  // the larger block stays as it is
    }
    // The header moved with the block; it is made anew in its place (the
    // only reference is this one).
    data_ = new (block) Data{{1}, length, length};
}

bool ZENTO_CString::IsOwnCharacter(const char16_t* text) const {
    if (data_ == nullptr) {
        return false;
    }
    const char16_t* first = data_->chars();
    const char16_t* end = first + data_->capacity + 1;
    return !std::less<const char16_t*>()(text, first) && std::less<const char16_t*>()(text, end);
}

void ZENTO_CString::AppendUnits(const char16_t* text, int length) {
    if (length <= 0)
        return;
    std::u16string copy(text, length);
    int len = GetLength();
    int want = len + length;
    int capacity = want;
    if (data_ && data_->capacity < want)
        capacity = std::max(want, data_->capacity * 2);
    char16_t* p = MakeUnique(capacity);
    std::memcpy(p + len, copy.data(), length * sizeof(char16_t));
    p[want] = 0;
    data_->length = want;
}

void ZENTO_CString::FreeCache() {
    std::free(cache_);
    cache_ = nullptr;
    cacheBytes_ = 0;
}

// ---- accessors ----

int ZENTO_CString::GetLength() const {
    return data_ ? data_->length : 0;
}

const char16_t* ZENTO_CString::GetText() const {
    return data_ ? data_->chars() : u"";
}

char16_t ZENTO_CString::GetAt(int index) const {
    return (index >= 0 && index < GetLength()) ? GetText()[index] : 0;
}

void ZENTO_CString::SetAt(int index, char16_t ch) {
    if (index < 0 || index >= GetLength() || ch == 0)
        return;
    MakeUnique(GetLength())[index] = ch;
}

std::u16string ZENTO_CString::ToStdString() const {
    return std::u16string(GetText(), GetLength());
}

ZENTO_CString ZENTO_CString::Mid(int first) const {
    return Mid(first, GetLength());
}

ZENTO_CString ZENTO_CString::Mid(int first, int count) const {
    int len = GetLength();
    first = std::clamp(first, 0, len);
    count = std::clamp(count, 0, len - first);
    if (first == 0 && count == len)
        return *this;
    return ZENTO_CString(GetText() + first, count);
}

ZENTO_CString ZENTO_CString::Left(int count) const {
    return Mid(0, count);
}

ZENTO_CString ZENTO_CString::Right(int count) const {
    count = std::clamp(count, 0, GetLength());
    return Mid(GetLength() - count, count);
}

int ZENTO_CString::Find(char16_t ch, int start) const {
    if (start < 0 || start >= GetLength())
        return -1;
    const char16_t* t = GetText();
    for (int i = start; i < GetLength(); ++i) {
        if (t[i] == ch)
            return i;
    }
    return -1;
}

int ZENTO_CString::Find(const char16_t* pattern, int start) const {
    if (pattern == nullptr || start < 0 || start > GetLength())
        return -1;
    std::u16string_view hay(GetText(), GetLength());
    size_t at = hay.find(pattern, start);
    return at == std::u16string_view::npos ? -1 : static_cast<int>(at);
}

int ZENTO_CString::ReverseFind(char16_t ch) const {
    if (ch == 0)
        return GetLength();
    const char16_t* t = GetText();
    for (int i = GetLength() - 1; i >= 0; --i) {
        if (t[i] == ch)
            return i;
    }
    return -1;
}

int ZENTO_CString::FindNoCase(const ZENTO_CString& pattern, int start) const {
    if (start < 0 || start >= GetLength())
        return -1;
    ZENTO_CString text(*this);
    ZENTO_CString pat(pattern);
    text.MakeUpper();
    pat.MakeUpper();
    return text.Find(pat.GetText(), start);
}

// ---- trimming and editing ----

ZENTO_CString ZENTO_CString::Trim(const ZENTO_CString& characters, int side) const {
    if (side < -1 || side > 1)
        return *this;
    const char16_t* t = GetText();
    const char16_t* set = characters.GetText();
    int setLen = characters.GetLength();
    int first = 0;
    int end = GetLength();
    if (side <= 0) {
        while (first < end && Contains(set, setLen, t[first])) ++first;
    }
    if (side >= 0) {
        while (end > first && Contains(set, setLen, t[end - 1])) --end;
    }
    return Mid(first, end - first);
}

ZENTO_CString& ZENTO_CString::TrimLeft() {
    const char16_t* t = GetText();
    int first = 0;
    while (first < GetLength() && IsBlank(t[first])) ++first;
    if (first > 0)
        *this = Mid(first);
    return *this;
}

ZENTO_CString& ZENTO_CString::TrimLeft(const char16_t* characters) {
    if (characters)
        *this = Trim(ZENTO_CString(characters), -1);
    return *this;
}

ZENTO_CString& ZENTO_CString::TrimRight() {
    const char16_t* t = GetText();
    int end = GetLength();
    while (end > 0 && IsBlank(t[end - 1])) --end;
    if (end < GetLength())
        Truncate(end);
    return *this;
}

ZENTO_CString& ZENTO_CString::TrimRight(const char16_t* characters) {
    if (characters)
        *this = Trim(ZENTO_CString(characters), 1);
    return *this;
}

void ZENTO_CString::Truncate(int length) {
    if (length <= 0) {
        Empty();
        return;
    }
    if (length >= GetLength())
        return;
    char16_t* p = MakeUnique(GetLength());
    p[length] = 0;
    data_->length = length;
}

void ZENTO_CString::Empty() {
    Release();
}

void ZENTO_CString::MakeLower() {
    if (IsEmpty())
        return;
    platform::ToLowerBuffer(MakeUnique(GetLength()), GetLength());
}

void ZENTO_CString::MakeUpper() {
    if (IsEmpty())
        return;
    platform::ToUpperBuffer(MakeUnique(GetLength()), GetLength());
}

int ZENTO_CString::Replace(const char16_t* find, const char16_t* replacement) {
    if (find == nullptr || *find == 0)
        return 0;
    std::u16string_view f(find);
    std::u16string_view r(replacement ? replacement : u"");
    std::u16string text = ToStdString();
    int count = 0;
    for (size_t at = text.find(f); at != std::u16string::npos; at = text.find(f, at + r.size())) {
        text.replace(at, f.size(), r);
        ++count;
    }
    if (count > 0)
        SetText(text.data(), static_cast<int>(text.size()));
    return count;
}

// ---- formatting ----

void ZENTO_CString::FormatRaw(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void ZENTO_CString::FormatV(const char16_t* format, va_list args) {
    std::u16string out;
    FormatWideV(out, format, args);
    SetText(out.data(), static_cast<int>(out.size()));
}

void ZENTO_CString::AppendFormatRaw(const char16_t* format, ...) {
    std::u16string out;
    va_list args;
    va_start(args, format);
    FormatWideV(out, format, args);
    va_end(args);
    AppendUnits(out.data(), static_cast<int>(out.size()));
}

// ---- direct buffer ----

char16_t* ZENTO_CString::GetBuffer(int minLength) {
    return MakeUnique(std::max(minLength, 0));
}

char16_t* ZENTO_CString::GetBufferSetLength(int length) {
    length = std::max(length, 0);
    char16_t* p = MakeUnique(length);
    p[length] = 0;
    data_->length = length;
    return p;
}

void ZENTO_CString::ReleaseBuffer(int newLength) {
    if (data_ == nullptr)
        return;
    char16_t* p = data_->chars();
    if (newLength < 0) {
        newLength = 0;
        while (newLength < data_->capacity && p[newLength] != 0) ++newLength;
    }
    newLength = std::min(newLength, data_->capacity);
    p[newLength] = 0;
    data_->length = newLength;
    if (newLength == 0)
        Release();
}

// ---- conversions out ----

int ZENTO_CString::GetMultiByteLength(int codePage) const {
    if (IsEmpty())
        return 0;
    return platform::WideCharToMultiByte(codePage, GetText(), GetLength(), nullptr, 0);
}

// UTF-8 without counting first: converted into the block the last
// conversion left when the bytes fit there (texts of about one length
// converted again and again keep one block), else into room for the longest
// result (three bytes a unit), and the block then cut to what was written.
// As the other code pages, the text ends at its first zero unit, with a
// spare zero byte behind.
const char* ZENTO_CString::GetUtf8() {
    const int length = GetLength();
    if (length >= INT32_MAX / 3) {
        return nullptr;
    }
    // The bytes end in the zero unit's zero byte; the spare one follows.
    int written = 0;
    if (cache_ != nullptr && cacheBytes_ > static_cast<size_t>(length) + 1) {
        written = platform::WideToUtf8ThroughZero(GetText(), length, cache_,
                                                  static_cast<int>(cacheBytes_ - 1));
    }
    // At most three bytes a unit and one for the zero: the spare fits too.
    const size_t room = (static_cast<size_t>(length) + 1) * 3;
    if (written < 1) {
        if (cache_ == nullptr || cacheBytes_ < room) {
            // A new block rather than the old one grown: the old bytes are
            // not wanted, and growing may move them.
            FreeCache();
            cache_ = static_cast<char*>(std::malloc(room));
            if (cache_ == nullptr)
                std::abort();  // running out of memory is fatal here
            cacheBytes_ = room;
        }
        written = platform::WideToUtf8ThroughZero(GetText(), length, cache_,
                                                  static_cast<int>(cacheBytes_));
    }
    if (written < 1) {
        cache_[0] = 0;  // a failure: an empty text
        written = 1;
    }
    const size_t used = static_cast<size_t>(written) + 1;
    cache_[used - 1] = 0;
    // A long text's spare room is given back (in place: nothing is copied).
    if (cacheBytes_ - used > 64 + used / 4) {
        if (char* cut = static_cast<char*>(std::realloc(cache_, used))) {
            cache_ = cut;
            cacheBytes_ = used;
        }
    }
    return cache_;
}

const char* ZENTO_CString::GetMultiByte(int codePage) {
    if (codePage == platform::CP_UTF8) {
        if (const char* utf8 = GetUtf8()) {
            return utf8;
        }
    }
    // In code page 1251 no unit makes more than one byte (a surrogate pair
    // makes one for two): there the text is converted once into room for as
    // many bytes as units, and the block is cut after a pair; other code
    // pages are counted first (UTF-8 in the same pass that finds the zero).
    const bool bytePerUnit =
        codePage == platform::CP_1251 ||
        (codePage == platform::CP_ACP && platform::GetACP() == platform::CP_1251);
    int units = 0;
    int count = 0;
    if (codePage == platform::CP_UTF8) {
        count = platform::Utf8BytesThroughZero(GetText(), GetLength(), units);
    } else {
        units = UnitsThroughZero(GetText(), GetLength());
        count = bytePerUnit ? units
                            : platform::WideCharToMultiByte(codePage, GetText(), units, nullptr, 0);
    }
    if (count < 1) {
        FreeCache();
        cache_ = static_cast<char*>(std::calloc(1, 1));
        cacheBytes_ = 1;
        return cache_;
    }
    // The old block is resized rather than freed and another taken: texts of
    // about one length converted again and again keep one block.
    char* block = static_cast<char*>(std::realloc(cache_, static_cast<size_t>(count) + 1));
    if (block == nullptr)
        std::abort();  // running out of memory is fatal here
    cache_ = block;
    const int written = platform::WideCharToMultiByte(codePage, GetText(), units, cache_, count);
    if (bytePerUnit && written > 0 && written < count) {
        count = written;
        if (char* cut = static_cast<char*>(std::realloc(cache_, static_cast<size_t>(count) + 1))) {
            cache_ = cut;
        }
    } else if (written != count) {
        std::memset(cache_, 0, count);
    }
    // Every byte up to count is written (the text ends in its zero); only
    // the spare one after it needs setting.
    cache_[count] = 0;
    cacheBytes_ = static_cast<size_t>(count) + 1;
    return cache_;
}

const char* ZENTO_CString::GetUtf16BE() {
    FreeCache();
    int len = GetLength();
    cacheBytes_ = 2 * static_cast<size_t>(len) + 2;
    cache_ = static_cast<char*>(std::calloc(cacheBytes_, 1));
    const char16_t* t = GetText();
    for (int i = 0; i < len; ++i) {
        cache_[2 * i] = static_cast<char>(t[i] >> 8);
        cache_[2 * i + 1] = static_cast<char>(t[i] & 0xFF);
    }
    return cache_;
}

// ---- conversions in ----

void ZENTO_CString::SetUtf8(const char* bytes, int length) {
    if (bytes == nullptr) {
        Empty();
        return;
    }
    if (length < 0) {
        *this = bytes;  // no length: the system ANSI code page, up to the zero
        return;
    }
    // Checked and converted in one pass, into characters of this string's
    // own when they have room (nothing allocated, nothing counted first),
    // else into a block of the exact size.
    if (ConvertUtf8InPlace(bytes, length)) {
        return;
    }
    const int units = platform::Utf8UnitCount(bytes, length);
    ZENTO_CString text;
    char16_t* p = units > 0 ? text.GetBufferSetLength(units) : nullptr;
    const int count = platform::Utf8ToWideValid(bytes, length, p, units);
    if (count < 0) {
        *this = bytes;  // not UTF-8: the system ANSI code page, up to the zero
        return;
    }
    if (count < 1) {
        Empty();
        return;
    }
    text.ReleaseBuffer(count);
    *this = std::move(text);
}

bool ZENTO_CString::ConvertUtf8InPlace(const char* bytes, int length) {
    // No text of length bytes makes fewer units than a third of them: a
    // smaller block is not tried.
    if (data_ == nullptr || data_->refs.load(std::memory_order_acquire) != 1 ||
        data_->capacity < length / 3 || IsOwnCharacter(reinterpret_cast<const char16_t*>(bytes))) {
        return false;
    }
    char16_t* p = data_->chars();
    const int count = platform::Utf8ToWideValidInto(bytes, length, p, data_->capacity);
    if (count == -2) {
        return false;  // the characters are overwritten: the caller sets them all
    }
    if (count < 0) {
        *this = bytes;  // not UTF-8: the system ANSI code page, up to the zero
    } else if (count == 0) {
        Empty();
    } else {
        p[count] = 0;
        data_->length = count;
    }
    return true;
}

void ZENTO_CString::SetUtf16BE(const char* bytes, int count) {
    if (bytes == nullptr || count <= 0) {
        Empty();
        return;
    }
    std::u16string units;
    for (int i = 0; i < count; ++i) {
        auto hi = static_cast<unsigned char>(bytes[2 * i]);
        auto lo = static_cast<unsigned char>(bytes[2 * i + 1]);
        char16_t u = static_cast<char16_t>((hi << 8) | lo);
        if (u == 0)
            break;
        units += u;
    }
    SetText(units.data(), static_cast<int>(units.size()));
}

// ---- scratch buffers ----

char* ZENTO_CString::GetMultiByteBuffer(int bytes) {
    if (bytes < 1)
        return nullptr;
    FreeCache();
    // One spare zero unit behind the caller's bytes: a buffer filled to the
    // brim still ends in a terminator when it is taken back.
    cache_ = static_cast<char*>(std::calloc(static_cast<size_t>(bytes) + 2, 1));
    cacheBytes_ = static_cast<size_t>(bytes);
    return cache_;
}

void ZENTO_CString::ReleaseMultiByteBuffer(int codePage) {
    if (cache_ == nullptr)
        return;
    *this = FromCodePage(codePage, cache_);
    FreeCache();
}

char16_t* ZENTO_CString::GetUnicodeBuffer(int bytes) {
    if (bytes < 1)
        return nullptr;
    FreeCache();
    // Whole units, an odd last byte included, and a zero unit behind them:
    // the release reads up to a terminator that always lies inside the block.
    const size_t units = (static_cast<size_t>(bytes) + 1) / 2 + 1;
    cache_ = static_cast<char*>(std::calloc(units, sizeof(char16_t)));
    cacheBytes_ = static_cast<size_t>(bytes);
    return reinterpret_cast<char16_t*>(cache_);
}

void ZENTO_CString::ReleaseUnicodeBuffer() {
    if (cache_ == nullptr) {
        Empty();
        return;
    }
    *this = reinterpret_cast<const char16_t*>(cache_);
    FreeCache();
}

void ZENTO_CString::TerminateMultiByteBuffer(int index) {
    if (cache_ && index >= 0 && static_cast<size_t>(index) < cacheBytes_)
        cache_[index] = 0;
}

void ZENTO_CString::TerminateUnicodeBuffer(int index) {
    if (cache_ && index >= 0 && (static_cast<size_t>(index) + 1) * 2 <= cacheBytes_) {
        reinterpret_cast<char16_t*>(cache_)[index] = 0;
    }
}

// ---- clipboard ----

int ZENTO_CString::CopyToClipboard(ZENTO_CString text, void* window) {
    if (!platform::OpenClipboard(window))
        return 0;
    platform::EmptyClipboard();
    platform::SetClipboardData(platform::CF_UNICODETEXT, text.GetText(),
                               (static_cast<size_t>(text.GetLength()) + 1) * 2);
    const char* ansi = text.GetMultiByte(platform::CP_ACP);
    platform::SetClipboardData(platform::CF_TEXT, ansi, std::strlen(ansi) + 1);
    platform::CloseClipboard();
    return 1;
}

int ZENTO_CString::GetFromClipboard(void* window) {
    if (!platform::OpenClipboard(window))
        return 0;
    int taken = 0;
    if (platform::IsClipboardFormatAvailable(platform::CF_UNICODETEXT)) {
        std::string block = platform::GetClipboardData(platform::CF_UNICODETEXT);
        if (block.size() >= 2) {
            std::u16string units(block.size() / 2, u'\0');
            std::memcpy(units.data(), block.data(), units.size() * 2);
            *this = units.c_str();
            taken = 1;
        }
    } else if (platform::IsClipboardFormatAvailable(platform::CF_TEXT)) {
        std::string block = platform::GetClipboardData(platform::CF_TEXT);
        if (!block.empty()) {
            *this = block.c_str();
            taken = 1;
        }
    }
    platform::CloseClipboard();
    return taken;
}

// ---- addresses ----

int ZENTO_CString::SplitAddress(ZENTO_CString& user, ZENTO_CString& domain) const {
    int at = Find(u'@');
    if (at < 0) {
        ZENTO_CString whole(*this);
        user = whole;
        domain.Empty();
        return 1;
    }
    ZENTO_CString u = Left(at);
    ZENTO_CString d = Mid(at + 1);
    user = u;
    domain = d;
    return 1;
}

// ---- comparison and concatenation ----

bool operator==(const ZENTO_CString& a, const ZENTO_CString& b) {
    if (a.data_ == b.data_)
        return true;
    return a.GetLength() == b.GetLength() &&
           std::memcmp(a.GetText(), b.GetText(), a.GetLength() * sizeof(char16_t)) == 0;
}

bool operator==(const ZENTO_CString& a, const char16_t* b) {
    if (b == nullptr)
        return a.IsEmpty();
    return std::u16string_view(a.GetText(), a.GetLength()) == std::u16string_view(b);
}

bool operator<(const ZENTO_CString& a, const ZENTO_CString& b) {
    return std::u16string_view(a.GetText(), a.GetLength()) <
           std::u16string_view(b.GetText(), b.GetLength());
}

ZENTO_CString operator+(const ZENTO_CString& a, const ZENTO_CString& b) {
    ZENTO_CString r(a);
    r.Append(b);
    return r;
}

ZENTO_CString operator+(const ZENTO_CString& a, const char16_t* b) {
    ZENTO_CString r(a);
    r.Append(b);
    return r;
}

ZENTO_CString operator+(const char16_t* a, const ZENTO_CString& b) {
    ZENTO_CString r(a);
    r.Append(b);
    return r;
}

ZENTO_CString operator+(const ZENTO_CString& a, char16_t b) {
    ZENTO_CString r(a);
    r.AppendChar(b);
    return r;
}

size_t ZENTO_CStringHash::operator()(const ZENTO_CString& s) const {
    return std::hash<std::u16string_view>()(std::u16string_view(s.GetText(), s.GetLength()));
}

// ---- code-page helpers ----

int IsCp1251Text(const char16_t* text) {
    if (text == nullptr)
        return 0;
    ZENTO_CString original(text);
    ZENTO_CString probe(text);
    const char* bytes = probe.GetMultiByte(platform::CP_1251);
    std::string copy(bytes);
    char* scratch = probe.GetMultiByteBuffer(static_cast<int>(copy.size()) + 1);
    std::memcpy(scratch, copy.c_str(), copy.size() + 1);
    probe.ReleaseMultiByteBuffer(platform::CP_1251);
    return probe == original ? 1 : 0;
}

std::string WStringToString(std::u16string text, int codePage) {
    if (text.empty())
        return {};
    int count = platform::WideCharToMultiByte(codePage, text.c_str(), static_cast<int>(text.size()),
                                              nullptr, 0);
    std::string buffer(static_cast<size_t>(std::max(count, 0)) + 1, '\0');
    // Only the size follows codePage; the bytes are code page 1251 (see header).
    platform::WideCharToMultiByte(
        platform::CP_1251, text.c_str(), static_cast<int>(text.size()), buffer.data(),
        static_cast<int>(buffer.size()) - 1 > 0 ? static_cast<int>(buffer.size()) - 1 : 0);
    return buffer.substr(0, buffer.find('\0'));
}

std::u16string StringToWString(std::string text, int codePage) {
    if (text.empty())
        return {};
    int count = platform::MultiByteToWideChar(codePage, text.c_str(), static_cast<int>(text.size()),
                                              nullptr, 0);
    if (count < 1)
        return {};
    std::u16string buffer(count + 1, u'\0');
    platform::MultiByteToWideChar(codePage, text.c_str(), static_cast<int>(text.size()),
                                  buffer.data(), count);
    return buffer.substr(0, buffer.find(u'\0'));
}
