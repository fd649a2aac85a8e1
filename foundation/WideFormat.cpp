/*
 * Expands a printf-style UTF-16 format and appends the result to a string. FormatWideV copies
 * plain text and, at each '%', has ParseDirective fill a fresh Directive, then reads an argument
 * according to the conversion character. Integers pass through EmitInteger, and integers,
 * characters and strings all end in Emit, which pads them to the width. One argument list is
 * shared by reference among the readers, so arguments are consumed in format order and each must
 * have the type its directive names.
 */
#include "foundation/WideFormat.h"

#include <cstdint>
#include <cstring>

#include "platform/CodePage.h"

namespace {

enum class Size { Int, Char, Short, Long, LongLong, Int64 };

struct Directive {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool zero = false;
    bool alt = false;
    int width = 0;
    // -1 means no precision was given. That differs from 0, which prints no characters of a string
    // and no digits for the number zero.
    int precision = -1;
    Size size = Size::Int;
};

void Pad(std::u16string& out, int count, char16_t ch) {
    if (count > 0)
        out.append(static_cast<size_t>(count), ch);
}

// Places body (sign/prefix separate) into out honouring width and flags.
void Emit(std::u16string& out, const Directive& dir, const std::u16string& prefix,
          const std::u16string& body, bool numeric) {
    int len = static_cast<int>(prefix.size() + body.size());
    int fill = dir.width - len;
    // Zeros go between prefix and digits, spaces before the prefix: -5 with "%05d" gives "-0005".
    // A '-' flag or a precision turns zero padding off, so 5 with "%05.2d" gives three spaces and
    // "05".
    bool zeroPad = dir.zero && !dir.left && numeric && dir.precision < 0;
    if (!dir.left && !zeroPad)
        Pad(out, fill, u' ');
    out += prefix;
    if (zeroPad)
        Pad(out, fill, u'0');
    out += body;
    if (dir.left)
        Pad(out, fill, u' ');
}

std::u16string Digits(uint64_t v, unsigned base, bool upper) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::u16string d;
    // The body runs at least once, so 0 gives "0". Digits come out lowest first and are therefore
    // put in at the front.
    do {
        d.insert(d.begin(), static_cast<char16_t>(set[v % base]));
        v /= base;
    } while (v != 0);
    return d;
}

void EmitInteger(std::u16string& out, const Directive& dir, char16_t conv, uint64_t magnitude,
                 bool negative) {
    unsigned base = (conv == u'x' || conv == u'X') ? 16 : (conv == u'o' ? 8 : 10);
    std::u16string body = Digits(magnitude, base, conv == u'X');
    if (dir.precision == 0 && magnitude == 0)
        body.clear();
    // Precision is a minimum number of digits, without the sign: -7 with "%.3d" gives "-007".
    if (dir.precision > static_cast<int>(body.size()))
        body.insert(0, dir.precision - body.size(), u'0');
    std::u16string prefix;
    if (negative) {
        prefix = u"-";
    } else if ((conv == u'd' || conv == u'i') && dir.plus) {
        prefix = u"+";
    } else if ((conv == u'd' || conv == u'i') && dir.space) {
        prefix = u" ";
    }
    if (dir.alt && magnitude != 0 && base == 16)
        prefix += conv == u'X' ? u"0X" : u"0x";
    // Done after the precision zeros, because one leading zero is enough: 8 is "10" in octal,
    // "%#o" makes it "010", and "%#.3o" already has "010" and adds nothing.
    if (dir.alt && base == 8 && (body.empty() || body[0] != u'0'))
        body.insert(0, 1, u'0');
    Emit(out, dir, prefix, body, true);
}

// Variadic calls promote char and short to int, so those sizes are read as int and then narrowed:
// 65535 with "%hd" gives -1 where short has 16 bits.
int64_t SignedArg(const Directive& dir, va_list& args) {
    switch (dir.size) {
        case Size::LongLong:
        case Size::Int64:
            return va_arg(args, long long);
        case Size::Long:
            return va_arg(args, long);
        case Size::Short:
            return static_cast<short>(va_arg(args, int));
        case Size::Char:
            return static_cast<signed char>(va_arg(args, int));
        default:
            return va_arg(args, int);
    }
}

uint64_t UnsignedArg(const Directive& dir, va_list& args) {
    switch (dir.size) {
        case Size::LongLong:
        case Size::Int64:
            return va_arg(args, unsigned long long);
        case Size::Long:
            return va_arg(args, unsigned long);
        case Size::Short:
            return static_cast<unsigned short>(va_arg(args, unsigned));
        case Size::Char:
            return static_cast<unsigned char>(va_arg(args, unsigned));
        default:
            return va_arg(args, unsigned);
    }
}

std::u16string StringArg(const Directive& dir, va_list& args, bool narrow) {
    std::u16string s;
    if (narrow) {
        const char* p = va_arg(args, const char*);
        // The placeholder is returned whole; the precision does not shorten it.
        if (p == nullptr)
            return u"(null)";
        size_t n = std::strlen(p);
        // For narrow text the precision counts bytes before conversion, not UTF-16 units.
        if (dir.precision >= 0 && n > static_cast<size_t>(dir.precision))
            n = dir.precision;
        s.resize(n);
        int got = platform::MultiByteToWideChar(platform::CP_ACP, p, static_cast<int>(n), s.data(),
                                                static_cast<int>(n));
        // A multi-byte code page can give fewer units than bytes, so the string shrinks to what
        // was written.
        s.resize(got);
        return s;
    }
    const char16_t* p = va_arg(args, const char16_t*);
    if (p == nullptr)
        return u"(null)";
    for (size_t i = 0; p[i] != 0 && (dir.precision < 0 || i < static_cast<size_t>(dir.precision));
         ++i)
        s += p[i];
    return s;
}

// Reads flags, width, precision and size at f; returns the position of the
// conversion character.
const char16_t* ParseDirective(const char16_t* f, Directive& dir, va_list& args) {
    // Flags may come in any order and repeat. A '0' met here is a flag, not a width digit: "%08d"
    // sets zero and leaves 8 for the width.
    for (;; ++f) {
        if (*f == u'-')
            dir.left = true;
        else if (*f == u'+')
            dir.plus = true;
        else if (*f == u' ')
            dir.space = true;
        else if (*f == u'0')
            dir.zero = true;
        else if (*f == u'#')
            dir.alt = true;
        else
            break;
    }
    if (*f == u'*') {
        dir.width = va_arg(args, int);
        // A negative width from the argument list means left alignment: -8 acts like "%-8".
        if (dir.width < 0)
            dir.left = true, dir.width = -dir.width;
        ++f;
    }
    while (*f >= u'0' && *f <= u'9') dir.width = dir.width * 10 + (*f++ - u'0');
    if (*f == u'.') {
        ++f;
        dir.precision = 0;
        if (*f == u'*') {
            dir.precision = va_arg(args, int);
            // A negative precision argument counts as none given.
            if (dir.precision < 0)
                dir.precision = -1;
            ++f;
        }
        while (*f >= u'0' && *f <= u'9') dir.precision = dir.precision * 10 + (*f++ - u'0');
    }
    // The two-letter sizes are tested before 'l' and 'h'; otherwise the second letter would be
    // taken for the conversion character.
    if (f[0] == u'I' && f[1] == u'6' && f[2] == u'4') {
        dir.size = Size::Int64;
        f += 3;
    } else if (f[0] == u'l' && f[1] == u'l') {
        dir.size = Size::LongLong;
        f += 2;
    } else if (f[0] == u'h' && f[1] == u'h') {
        dir.size = Size::Char;
        f += 2;
    } else if (*f == u'l') {
        dir.size = Size::Long;
        ++f;
    } else if (*f == u'h') {
        dir.size = Size::Short;
        ++f;
    }
    return f;
}

}  // namespace

void FormatWideV(std::u16string& out, const char16_t* format, va_list args) {
    if (format == nullptr)
        return;
    va_list ap;
    // Reading from a copy leaves the caller's list where it was. It also gives a true va_list to
    // pass by reference, which a parameter is not on platforms where va_list is an array type.
    va_copy(ap, args);
    for (const char16_t* f = format; *f != 0; ++f) {
        if (*f != u'%') {
            out += *f;
            continue;
        }
        const char16_t* start = f;
        Directive dir;
        // f is left on the conversion character, and the loop's own step then moves past it.
        f = ParseDirective(f + 1, dir, ap);
        char16_t conv = *f;
        switch (conv) {
            case u'%':
                out += u'%';
                break;
            case u'd':
            case u'i': {
                int64_t v = SignedArg(dir, ap);
                // Negated as unsigned, because the lowest 64-bit value has no positive counterpart
                // and -v would overflow.
                uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
                EmitInteger(out, dir, conv, mag, v < 0);
                break;
            }
            case u'u':
            case u'x':
            case u'X':
            case u'o':
                EmitInteger(out, dir, conv, UnsignedArg(dir, ap), false);
                break;
            case u'c':
                Emit(out, dir, u"", std::u16string(1, static_cast<char16_t>(va_arg(ap, int))),
                     false);
                break;
            case u's':
            case u'S':
                // 's' and 'S' both read UTF-16 text; the 'h' size alone selects a narrow string,
                // as in "%hs".
                Emit(out, dir, u"", StringArg(dir, ap, dir.size == Size::Short), false);
                break;
            default:
                // Unknown or cut-off conversion: keep the text as written.
                out.append(start, f - start + (conv != 0 ? 1 : 0));
                // The format ended inside the directive. Stepping back lets the loop's step land
                // on the terminator instead of past it, so "50%" comes out unchanged.
                if (conv == 0)
                    --f;
                break;
        }
    }
    va_end(ap);
}
