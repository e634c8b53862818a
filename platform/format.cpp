/*
 * Expands a printf-style format into narrow or wide text with one shared loop, Run. For each
 * conversion Run has ParseSpec fill a FieldSpec, pulls any star values and then the value itself
 * from an ArgSource, and passes it to a Put function that writes through Out. Arguments come
 * either from a typed Arg array, where a mismatch can be detected, or from a va_list, where the
 * format alone decides what is read. Out enforces the size limit, so the Put functions need no
 * bounds checks of their own. The public functions at the end only pair an Out with an ArgSource.
 */
#include "platform/format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/cp1252.h"

namespace fmtdetail {
namespace {

// Where the characters go: a fixed buffer or a growing string, both bounded.
template <class Ch> class Out {
public:
    // One cell is held back for the terminator: n = 8 gives a cap of 7. With n = 0 the pointer is
    // dropped too, so Finish writes nothing.
    Out(Ch* buf, std::size_t n) : buf_(n ? buf : nullptr), cap_(n ? n - 1 : 0) {}
    // The limit covers the whole string, so text already in it reduces the room left for this
    // call.
    explicit Out(std::basic_string<Ch>* str)
        : str_(str), cap_(str->size() < kMaxFormattedLength ? kMaxFormattedLength - str->size() : 0) {}

    void Put(Ch c) {
        // Excess text is dropped silently while the caller carries on, so len_ counts what was
        // stored and not, as snprintf does, what would have been needed.
        if (len_ >= cap_)
            return;
        if (str_)
            str_->push_back(c);
        else
            buf_[len_] = c;
        ++len_;
    }
    void Pad(Ch c, int n) {
        for (int i = 0; i < n; ++i)
            Put(c);
    }
    void Finish() {
        // A string keeps its own terminator. For a buffer len_ is at most n - 1, so this index is
        // in range.
        if (buf_)
            buf_[len_] = 0;
    }
    std::size_t Length() const { return len_; }

private:
    Ch* buf_ = nullptr;
    std::basic_string<Ch>* str_ = nullptr;
    std::size_t cap_;
    std::size_t len_ = 0;
};

// Supplies the arguments one conversion at a time.
class ArgSource {
public:
    virtual ~ArgSource() = default;
    // The wanted type matters to a va_list, which cannot be read without it; an array ignores it.
    virtual Arg Next(Want w) = 0;
};

class ArrayArgs final : public ArgSource {
public:
    ArrayArgs(const Arg* a, std::size_t n) : a_(a), n_(n) {}
    // Past the end the default Arg has class Missing, which Fits refuses, so Run prints the
    // bad-argument mark instead of reading beyond the array.
    Arg Next(Want) override { return i_ < n_ ? a_[i_++] : Arg(); }

private:
    const Arg* a_;
    std::size_t n_;
    std::size_t i_ = 0;
};

class VaArgs final : public ArgSource {
public:
    // Works on a copy, so the caller's list is not advanced and the caller still has to end it;
    // the destructor ends the copy.
    explicit VaArgs(va_list ap) { va_copy(ap_, ap); }
    ~VaArgs() override { va_end(ap_); }
    // The class is set from w, not from what was really passed, so Fits cannot catch a wrong
    // argument here. Reading the wrong type is undefined behaviour.
    Arg Next(Want w) override {
        Arg a;
        switch (w) {
        case Want::Int:
        case Want::NChar:
            a.cls = ArgClass::Int;
            // A char or short passed through an ellipsis is promoted to int, so it has to be read
            // as int.
            a.i = va_arg(ap_, int);
            break;
        case Want::WChar:
            a.cls = ArgClass::Int;
            a.i = static_cast<std::int64_t>(va_arg(ap_, wint_t));
            break;
        case Want::Int64:
            a.cls = ArgClass::Int;
            a.i = va_arg(ap_, long long);
            break;
        case Want::Float:
            a.cls = ArgClass::Float;
            a.d = va_arg(ap_, double);
            break;
        case Want::NStr:
            a.ns = va_arg(ap_, const char*);
            a.cls = a.ns ? ArgClass::NStr : ArgClass::Null;
            break;
        case Want::WStr:
            a.ws = va_arg(ap_, const wchar_t*);
            a.cls = a.ws ? ArgClass::WStr : ArgClass::Null;
            break;
        case Want::Ptr:
            a.cls = ArgClass::Ptr;
            a.p = va_arg(ap_, const void*);
            break;
        case Want::None:
            break;
        }
        return a;
    }

private:
    va_list ap_;
};

template <class Ch> void PutAscii(Out<Ch>& out, const char* s) {
    // Going through unsigned char keeps a byte above 127 from being sign-extended in wide output.
    for (; *s; ++s)
        out.Put(static_cast<Ch>(static_cast<unsigned char>(*s)));
}

template <class Ch> Ch FromNarrow(char c) {
    if constexpr (sizeof(Ch) == 1)
        return c;
    else
        return Cp1252ToWideChar(static_cast<unsigned char>(c));
}
template <class Ch> Ch FromWide(wchar_t c) {
    if constexpr (sizeof(Ch) == 1)
        return WideCharToCp1252(c);
    else
        return c;
}

// The padding is worked out before body runs, so body must write exactly len characters: width 8
// and len 5 give three spaces.
template <class Ch> void PutField(Out<Ch>& out, const FieldSpec& s, int len, auto&& body) {
    const int pad = s.width > len ? s.width - len : 0;
    if (!s.left)
        out.Pad(' ', pad);
    body();
    if (s.left)
        out.Pad(' ', pad);
}

template <class Ch> void PutString(Out<Ch>& out, const FieldSpec& s, const Arg& a) {
    // Without a precision the limit is 4096 * 256 = 1048576, which keeps the length within int.
    // With one, no more than that many characters are examined, so the text needs no terminator
    // within them.
    const int limit = s.prec >= 0 ? s.prec : kMaxField * 256;
    if (a.cls == ArgClass::Null || (a.cls == ArgClass::NStr && !a.ns) || (a.cls == ArgClass::WStr && !a.ws)) {
        const char* nul = "(null)";
        // A precision cuts this text as well: "%.3s" prints "(nu".
        const int len = std::min(limit, 6);
        PutField(out, s, len, [&] {
            for (int i = 0; i < len; ++i)
                out.Put(static_cast<Ch>(nul[i]));
        });
        return;
    }
    if (a.cls == ArgClass::NStr) {
        const int len = static_cast<int>(strnlen(a.ns, static_cast<std::size_t>(limit)));
        PutField(out, s, len, [&] {
            for (int i = 0; i < len; ++i)
                out.Put(FromNarrow<Ch>(a.ns[i]));
        });
    } else {
        const int len = static_cast<int>(wcsnlen(a.ws, static_cast<std::size_t>(limit)));
        PutField(out, s, len, [&] {
            for (int i = 0; i < len; ++i)
                out.Put(FromWide<Ch>(a.ws[i]));
        });
    }
}

template <class Ch> void PutInteger(Out<Ch>& out, FieldSpec s, std::int64_t raw) {
    const char c = s.conv;
    const bool isSigned = c == 'd' || c == 'i';
    bool neg = false;
    std::uint64_t mag;
    // The value is first narrowed to the size the modifier names, so 300 under %hhd prints 44 and
    // -1 under %hhu prints 255.
    switch (s.len) {
    case Len::LL:
        mag = static_cast<std::uint64_t>(raw);
        if (isSigned && raw < 0) {
            neg = true;
            // Negating as unsigned also works for the smallest 64-bit value, whose magnitude does
            // not fit a signed one.
            mag = 0 - mag;
        }
        break;
    case Len::HH:
        if (isSigned) {
            const auto v = static_cast<std::int8_t>(raw);
            neg = v < 0;
            mag = static_cast<std::uint64_t>(neg ? -static_cast<int>(v) : v);
        } else {
            mag = static_cast<std::uint8_t>(raw);
        }
        break;
    case Len::H:
        if (isSigned) {
            const auto v = static_cast<std::int16_t>(raw);
            neg = v < 0;
            mag = static_cast<std::uint64_t>(neg ? -static_cast<int>(v) : v);
        } else {
            mag = static_cast<std::uint16_t>(raw);
        }
        break;
    default:
        if (isSigned) {
            const auto v = static_cast<std::int32_t>(raw);
            neg = v < 0;
            // Widened before negation, because the magnitude of INT32_MIN, 2147483648, does not
            // fit 32 signed bits.
            mag = neg ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(v)) : static_cast<std::uint64_t>(v);
        } else {
            mag = static_cast<std::uint32_t>(raw);
        }
        break;
    }
    const unsigned base = (c == 'x' || c == 'X') ? 16 : c == 'o' ? 8 : 10;
    const char* digitsSet = c == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    // Digits are stored lowest first. The longest case, 64 bits in octal, takes 22.
    char digits[32];
    int nd = 0;
    for (std::uint64_t v = mag; v; v /= base)
        digits[nd++] = digitsSet[v % base];
    // Zero yields no digits in the loop above; it gets one here unless the precision is explicitly
    // 0, which prints none.
    if (nd == 0 && s.prec != 0)
        digits[nd++] = '0';
    int zeros = s.prec > nd ? s.prec - nd : 0;
    // The octal '#' form needs a leading zero, added only if precision has not supplied one: 8
    // prints as 010.
    if (base == 8 && s.alt && zeros == 0 && (nd == 0 || digits[nd - 1] != '0'))
        zeros = 1;
    char prefix[3] = {};
    int np = 0;
    if (isSigned) {
        if (neg)
            prefix[np++] = '-';
        else if (s.plus)
            prefix[np++] = '+';
        else if (s.space)
            prefix[np++] = ' ';
    }
    if (base == 16 && s.alt && mag != 0) {
        prefix[np++] = '0';
        prefix[np++] = c;
    }
    int len = np + zeros + nd;
    // Zero padding goes between sign and digits, and gives way to '-' or a precision. For "%06d"
    // and -42, len is 3, so three zeros make -00042 and PutField has nothing left to pad.
    if (s.zero && !s.left && s.prec < 0 && s.width > len) {
        zeros += s.width - len;
        len = s.width;
    }
    PutField(out, s, len, [&] {
        for (int i = 0; i < np; ++i)
            out.Put(static_cast<Ch>(prefix[i]));
        out.Pad('0', zeros);
        while (nd)
            out.Put(static_cast<Ch>(digits[--nd]));
    });
}

template <class Ch> void PutFloat(Out<Ch>& out, const FieldSpec& s, double v) {
    // The digits come from the C library (the process never changes its
    // numeric locale); the field is padded here unless zeros pad it.
    const bool zeroPad = s.zero && !s.left;
    // At most ten cells are used: the percent sign, four flags, "*.*", the conversion and the
    // terminator.
    char convBuf[16];
    int k = 0;
    convBuf[k++] = '%';
    if (s.plus)
        convBuf[k++] = '+';
    if (s.space)
        convBuf[k++] = ' ';
    if (s.alt)
        convBuf[k++] = '#';
    if (zeroPad)
        convBuf[k++] = '0';
    convBuf[k++] = '*';
    convBuf[k++] = '.';
    convBuf[k++] = '*';
    convBuf[k++] = s.conv;
    convBuf[k] = 0;
    // Zeros must follow the sign, so snprintf does that padding, up to 400; PutField fills a wider
    // field with spaces.
    const int width = zeroPad ? std::min(s.width, 400) : 0;
    // The cap keeps the result inside tmp: the largest double under %f takes a sign, 309 digits, a
    // point and 100 decimals, 411 characters.
    const int prec = std::min(s.prec < 0 ? 6 : s.prec, 100);
    char tmp[1024];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int len = std::snprintf(tmp, sizeof tmp, convBuf, width, prec, v);
#pragma GCC diagnostic pop
    PutField(out, s, std::clamp(len, 0, static_cast<int>(sizeof tmp) - 1), [&] { PutAscii(out, tmp); });
}

template <class Ch> void PutPointer(Out<Ch>& out, const FieldSpec& s, const void* p) {
    auto v = reinterpret_cast<std::uintptr_t>(p);
    char digits[2 * sizeof(v)];
    const int nd = static_cast<int>(sizeof digits);
    // Filled from the right, four bits at a time, so the number has a fixed width with leading
    // zeros; a null pointer prints as all zeros.
    for (int i = nd - 1; i >= 0; --i, v >>= 4)
        digits[i] = "0123456789ABCDEF"[v & 15];
    PutField(out, s, nd, [&] {
        for (int i = 0; i < nd; ++i)
            out.Put(static_cast<Ch>(digits[i]));
    });
}

template <class Ch> void PutBad(Out<Ch>& out) {
    PutAscii(out, "<?>");
}

template <class Ch> void Run(Out<Ch>& out, const Ch* fmt, ArgSource& args) {
    if (!fmt) {
        PutAscii(out, "(null)");
        out.Finish();
        return;
    }
    for (const Ch* p = fmt; *p;) {
        if (*p != '%') {
            out.Put(*p++);
            continue;
        }
        FieldSpec s;
        const Ch* q = ParseSpec(p + 1, s);
        // No argument is consumed here. The character that stopped the parser is copied too,
        // unless it is the terminator: "%5y" comes out unchanged.
        if (s.conv == 0) {
            // Not a conversion: the text is written as it stands.
            while (p < q)
                out.Put(*p++);
            if (*p)
                out.Put(*p++);
            continue;
        }
        p = q;
        // Tested before the stars, so "%*%" takes no argument; CheckFormat counts the same way,
        // and the two must agree.
        if (s.conv == '%') {
            out.Put('%');
            continue;
        }
        if (s.widthStar) {
            const Arg w = args.Next(Want::Int);
            int v = w.cls == ArgClass::Int ? static_cast<int>(w.i) : 0;
            if (v < 0) {
                s.left = true;
                // A negative star width means left-aligned. INT32_MIN cannot be negated in an int,
                // so it goes straight to the maximum.
                v = v == INT32_MIN ? kMaxField : -v;
            }
            s.width = std::min(v, kMaxField);
        }
        if (s.precStar) {
            const Arg pr = args.Next(Want::Int);
            const int v = pr.cls == ArgClass::Int ? static_cast<int>(pr.i) : -1;
            // A negative star precision counts as none given, which differs from 0.
            s.prec = v < 0 ? -1 : std::min(v, kMaxField);
        }
        const Want w = WantOf<Ch>(s);
        const Arg a = args.Next(w);
        // The misfit has already been consumed, so the conversions after it still get their own
        // arguments.
        if (!Fits(w, a.cls)) {
            PutBad(out);
            continue;
        }
        switch (w) {
        case Want::Int:
        case Want::Int64:
            PutInteger(out, s, a.i);
            break;
        case Want::NChar: {
            const Ch ch = FromNarrow<Ch>(static_cast<char>(a.i));
            PutField(out, s, 1, [&] { out.Put(ch); });
            break;
        }
        case Want::WChar: {
            const Ch ch = FromWide<Ch>(static_cast<wchar_t>(a.i));
            PutField(out, s, 1, [&] { out.Put(ch); });
            break;
        }
        case Want::NStr:
        case Want::WStr:
            PutString(out, s, a);
            break;
        case Want::Float:
            PutFloat(out, s, a.d);
            break;
        case Want::Ptr:
            PutPointer(out, s, a.p);
            break;
        case Want::None:
            break;
        }
    }
    out.Finish();
}

}  // namespace

int FormatArgs(char* buf, std::size_t n, const char* fmt, const Arg* args, std::size_t count) {
    Out<char> out(buf, n);
    ArrayArgs src(args, count);
    Run(out, fmt, src);
    return static_cast<int>(out.Length());
}
int FormatArgs(wchar_t* buf, std::size_t n, const wchar_t* fmt, const Arg* args, std::size_t count) {
    Out<wchar_t> out(buf, n);
    ArrayArgs src(args, count);
    Run(out, fmt, src);
    return static_cast<int>(out.Length());
}
// Appends after the existing text. No argument may point into str, since growth can move its
// storage while the argument is still being read.
void AppendArgs(std::string& str, const char* fmt, const Arg* args, std::size_t count) {
    Out<char> out(&str);
    ArrayArgs src(args, count);
    Run(out, fmt, src);
}
void AppendArgs(std::wstring& str, const wchar_t* fmt, const Arg* args, std::size_t count) {
    Out<wchar_t> out(&str);
    ArrayArgs src(args, count);
    Run(out, fmt, src);
}

}  // namespace fmtdetail

// Nothing verifies the arguments on this path: fmt must match what ap holds in both type and
// order.
int FormatNarrowV(char* buf, std::size_t n, const char* fmt, va_list ap) {
    fmtdetail::Out<char> out(buf, n);
    fmtdetail::VaArgs src(ap);
    fmtdetail::Run(out, fmt, src);
    return static_cast<int>(out.Length());
}
int FormatWideV(wchar_t* buf, std::size_t n, const wchar_t* fmt, va_list ap) {
    fmtdetail::Out<wchar_t> out(buf, n);
    fmtdetail::VaArgs src(ap);
    fmtdetail::Run(out, fmt, src);
    return static_cast<int>(out.Length());
}
void AppendFormatNarrowV(std::string& str, const char* fmt, va_list ap) {
    fmtdetail::Out<char> out(&str);
    fmtdetail::VaArgs src(ap);
    fmtdetail::Run(out, fmt, src);
}
void AppendFormatWideV(std::wstring& str, const wchar_t* fmt, va_list ap) {
    fmtdetail::Out<wchar_t> out(&str);
    fmtdetail::VaArgs src(ap);
    fmtdetail::Run(out, fmt, src);
}
