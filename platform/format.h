// printf-style formatting with the panel's Windows conventions:
//   in a wide format  %s is wide,   %S narrow, %hs narrow, %ls / %ws wide;
//   in a narrow format %s is narrow, %S wide,  %hs narrow, %ls / %ws wide;
//   (%c / %C follow the same rule), `l` means 32 bits, %I64d / %I64u / %I64x
//   (and `ll`) 64 bits, flags "-+ #0", width, precision and `*`,
//   conversions d i u x X o c C s S f F e E g G a A p %.
// A null string prints "(null)". Output is always bounded and terminated.
//
// The checked fronts take the format as a compile-time constant and check it
// against the argument types while compiling: a wrong count or a wrong kind of
// argument does not build. Text that comes from outside always goes in as an
// argument, never as the format. The *Runtime fronts take a format built at run
// time (for example a catalogue text); they check each argument as they go and
// print "<?>" for an argument that does not fit its conversion.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace fmtdetail {

enum class ArgClass : std::uint8_t { Int, Float, NStr, WStr, Ptr, Null, Missing, Other };
enum class Want : std::uint8_t { None, Int, Int64, Float, NStr, WStr, NChar, WChar, Ptr };
enum class Len : std::uint8_t { None, HH, H, L, LL, W, Big };

struct FieldSpec {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    bool widthStar = false, precStar = false;
    int width = 0;
    int prec = -1;
    Len len = Len::None;
    char conv = 0;  // 0: malformed
};

constexpr int kMaxField = 4096;  // widths and precisions are cut to this

// Parses one conversion; p points just after the '%'. Returns the position after it.
template <class Ch> constexpr const Ch* ParseSpec(const Ch* p, FieldSpec& s) {
    for (;; ++p) {
        if (*p == '-')
            s.left = true;
        else if (*p == '+')
            s.plus = true;
        else if (*p == ' ')
            s.space = true;
        else if (*p == '#')
            s.alt = true;
        else if (*p == '0')
            s.zero = true;
        else
            break;
    }
    if (*p == '*') {
        s.widthStar = true;
        ++p;
    } else {
        while (*p >= '0' && *p <= '9') {
            if (s.width < kMaxField)
                s.width = s.width * 10 + (*p - '0');
            ++p;
        }
        if (s.width > kMaxField)
            s.width = kMaxField;
    }
    if (*p == '.') {
        ++p;
        s.prec = 0;
        if (*p == '*') {
            s.precStar = true;
            ++p;
        } else {
            while (*p >= '0' && *p <= '9') {
                if (s.prec < kMaxField)
                    s.prec = s.prec * 10 + (*p - '0');
                ++p;
            }
            if (s.prec > kMaxField)
                s.prec = kMaxField;
        }
    }
    if (*p == 'h') {
        ++p;
        s.len = Len::H;
        if (*p == 'h') {
            ++p;
            s.len = Len::HH;
        }
    } else if (*p == 'l') {
        ++p;
        s.len = Len::L;
        if (*p == 'l') {
            ++p;
            s.len = Len::LL;
        }
    } else if (*p == 'w') {
        ++p;
        s.len = Len::W;
    } else if (*p == 'L') {
        ++p;
        s.len = Len::Big;
    } else if (*p == 'I') {
        if (p[1] == '6' && p[2] == '4') {
            p += 3;
            s.len = Len::LL;
        } else if (p[1] == '3' && p[2] == '2') {
            p += 3;
            s.len = Len::L;
        } else {
            ++p;  // pointer-sized
            s.len = Len::LL;
        }
    }
    switch (*p) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
    case 'c':
    case 'C':
    case 's':
    case 'S':
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
    case 'p':
    case '%':
        s.conv = static_cast<char>(*p);
        return p + 1;
    default:
        s.conv = 0;
        return p;
    }
}

// What a conversion takes from the argument list.
template <class Ch> constexpr Want WantOf(const FieldSpec& s) {
    constexpr bool wide = sizeof(Ch) > 1;
    const bool longMod = s.len == Len::L || s.len == Len::W;
    const bool shortMod = s.len == Len::H || s.len == Len::HH;
    switch (s.conv) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        return s.len == Len::LL ? Want::Int64 : Want::Int;
    case 'c':
        return (wide ? !shortMod : longMod) ? Want::WChar : Want::NChar;
    case 'C':
        return (wide ? longMod : !shortMod) ? Want::WChar : Want::NChar;
    case 's':
        return (wide ? !shortMod : longMod) ? Want::WStr : Want::NStr;
    case 'S':
        return (wide ? longMod : !shortMod) ? Want::WStr : Want::NStr;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        return Want::Float;
    case 'p':
        return Want::Ptr;
    default:
        return Want::None;
    }
}

constexpr bool Fits(Want w, ArgClass c) {
    switch (w) {
    case Want::Int:
    case Want::Int64:
    case Want::NChar:
    case Want::WChar:
        return c == ArgClass::Int;
    case Want::Float:
        return c == ArgClass::Float;
    case Want::NStr:
        return c == ArgClass::NStr || c == ArgClass::Null;
    case Want::WStr:
        return c == ArgClass::WStr || c == ArgClass::Null;
    case Want::Ptr:
        return c == ArgClass::Ptr || c == ArgClass::NStr || c == ArgClass::WStr || c == ArgClass::Null;
    default:
        return false;
    }
}

template <class T>
concept WideStringObject = requires(const T& t) {
    { t.GetString() } -> std::convertible_to<const wchar_t*>;
};
template <class T>
concept StdString = std::is_same_v<T, std::string> || std::is_same_v<T, std::wstring>;

template <class T> constexpr ArgClass ClassOf() {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_array_v<U>) {
        using E = std::remove_cv_t<std::remove_extent_t<U>>;
        if constexpr (std::is_same_v<E, char>)
            return ArgClass::NStr;
        else if constexpr (std::is_same_v<E, wchar_t>)
            return ArgClass::WStr;
        else
            return ArgClass::Ptr;
    } else if constexpr (std::is_integral_v<U> || std::is_enum_v<U>) {
        return ArgClass::Int;
    } else if constexpr (std::is_floating_point_v<U>) {
        return ArgClass::Float;
    } else if constexpr (std::is_null_pointer_v<U>) {
        return ArgClass::Null;
    } else if constexpr (std::is_pointer_v<U>) {
        using E = std::remove_cv_t<std::remove_pointer_t<U>>;
        if constexpr (std::is_same_v<E, char>)
            return ArgClass::NStr;
        else if constexpr (std::is_same_v<E, wchar_t>)
            return ArgClass::WStr;
        else
            return ArgClass::Ptr;
    } else if constexpr (std::is_same_v<U, std::string>) {
        return ArgClass::NStr;
    } else if constexpr (std::is_same_v<U, std::wstring> || WideStringObject<U>) {
        return ArgClass::WStr;
    } else {
        return ArgClass::Other;
    }
}

// Reaching one of these while compiling names the fault in the error message.
void format_string_is_malformed();
void format_has_too_few_arguments();
void format_has_too_many_arguments();
void format_argument_does_not_fit_conversion();
void format_width_or_precision_star_needs_an_int();
void format_percent_n_is_not_supported();

template <class Ch> constexpr void CheckFormat(const Ch* f, const ArgClass* cls, std::size_t n) {
    std::size_t ai = 0;
    for (const Ch* p = f; *p;) {
        if (*p != '%') {
            ++p;
            continue;
        }
        FieldSpec s;
        const Ch* q = ParseSpec(p + 1, s);
        if (s.conv == 0) {
            if (*q == 'n')
                format_percent_n_is_not_supported();
            format_string_is_malformed();
        }
        p = q;
        if (s.conv == '%')
            continue;
        if (s.widthStar) {
            if (ai >= n)
                format_has_too_few_arguments();
            if (cls[ai++] != ArgClass::Int)
                format_width_or_precision_star_needs_an_int();
        }
        if (s.precStar) {
            if (ai >= n)
                format_has_too_few_arguments();
            if (cls[ai++] != ArgClass::Int)
                format_width_or_precision_star_needs_an_int();
        }
        if (ai >= n)
            format_has_too_few_arguments();
        if (!Fits(WantOf<Ch>(s), cls[ai++]))
            format_argument_does_not_fit_conversion();
    }
    if (ai != n)
        format_has_too_many_arguments();
}

// A format checked against Args while compiling.
template <class Ch, class... Args> struct BasicFormat {
    const Ch* str;
    template <class S>
    requires std::is_convertible_v<const S&, const Ch*>
    consteval BasicFormat(const S& s) : str(s) {
        const ArgClass cls[] = {ClassOf<Args>()..., ArgClass::Other};
        CheckFormat<Ch>(str, cls, sizeof...(Args));
    }
};

template <class... Args> using NarrowFormat = BasicFormat<char, std::type_identity_t<Args>...>;
template <class... Args> using WideFormat = BasicFormat<wchar_t, std::type_identity_t<Args>...>;

struct Arg {
    ArgClass cls = ArgClass::Missing;
    union {
        std::int64_t i;
        double d;
        const char* ns;
        const wchar_t* ws;
        const void* p;
    };
    Arg() : i(0) {}
};

template <class T> Arg MakeArg(const T& v) {
    using U = std::remove_cvref_t<T>;
    Arg a;
    a.cls = ClassOf<U>();
    if constexpr (std::is_array_v<U>) {
        using E = std::remove_cv_t<std::remove_extent_t<U>>;
        if constexpr (std::is_same_v<E, char>)
            a.ns = v;
        else if constexpr (std::is_same_v<E, wchar_t>)
            a.ws = v;
        else
            a.p = static_cast<const void*>(v);
    } else if constexpr (std::is_enum_v<U>) {
        a.i = static_cast<std::int64_t>(static_cast<std::underlying_type_t<U>>(v));
    } else if constexpr (std::is_integral_v<U>) {
        a.i = static_cast<std::int64_t>(v);
    } else if constexpr (std::is_floating_point_v<U>) {
        a.d = static_cast<double>(v);
    } else if constexpr (std::is_null_pointer_v<U>) {
        a.p = nullptr;
    } else if constexpr (std::is_pointer_v<U>) {
        using E = std::remove_cv_t<std::remove_pointer_t<U>>;
        if constexpr (std::is_same_v<E, char>)
            a.ns = v;
        else if constexpr (std::is_same_v<E, wchar_t>)
            a.ws = v;
        else
            a.p = static_cast<const void*>(v);
    } else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, std::wstring>) {
        if constexpr (std::is_same_v<U, std::string>)
            a.ns = v.c_str();
        else
            a.ws = v.c_str();
    } else if constexpr (WideStringObject<U>) {
        a.ws = v.GetString();
    } else {
        static_assert(sizeof(U) == 0, "this type cannot be formatted");
    }
    return a;
}

// Engine entry points. Buffer forms store at most n-1 characters plus the
// terminator (nothing when n is 0) and return the number stored.
int FormatArgs(char* buf, std::size_t n, const char* fmt, const Arg* args, std::size_t count);
int FormatArgs(wchar_t* buf, std::size_t n, const wchar_t* fmt, const Arg* args, std::size_t count);
void AppendArgs(std::string& out, const char* fmt, const Arg* args, std::size_t count);
void AppendArgs(std::wstring& out, const wchar_t* fmt, const Arg* args, std::size_t count);

}  // namespace fmtdetail

template <class... Args> using NarrowFormat = fmtdetail::NarrowFormat<Args...>;
template <class... Args> using WideFormat = fmtdetail::WideFormat<Args...>;

// Most characters a string-building format produces (longer results are cut).
constexpr std::size_t kMaxFormattedLength = 1u << 20;

// Narrow text into a buffer; returns the number of characters stored.
template <class... Args> int FormatNarrow(char* buf, std::size_t n, NarrowFormat<Args...> fmt, const Args&... args) {
    const fmtdetail::Arg a[] = {fmtdetail::MakeArg(args)..., fmtdetail::Arg()};
    return fmtdetail::FormatArgs(buf, n, fmt.str, a, sizeof...(Args));
}
template <class... Args> int FormatWide(wchar_t* buf, std::size_t n, WideFormat<Args...> fmt, const Args&... args) {
    const fmtdetail::Arg a[] = {fmtdetail::MakeArg(args)..., fmtdetail::Arg()};
    return fmtdetail::FormatArgs(buf, n, fmt.str, a, sizeof...(Args));
}
template <class... Args> std::string FormatNarrowString(NarrowFormat<Args...> fmt, const Args&... args) {
    const fmtdetail::Arg a[] = {fmtdetail::MakeArg(args)..., fmtdetail::Arg()};
    std::string out;
    fmtdetail::AppendArgs(out, fmt.str, a, sizeof...(Args));
    return out;
}

// Formats built at run time; each argument is checked against its conversion.
template <class... Args> int FormatNarrowRuntime(char* buf, std::size_t n, const char* fmt, const Args&... args) {
    const fmtdetail::Arg a[] = {fmtdetail::MakeArg(args)..., fmtdetail::Arg()};
    return fmtdetail::FormatArgs(buf, n, fmt, a, sizeof...(Args));
}
template <class... Args> int FormatWideRuntime(wchar_t* buf, std::size_t n, const wchar_t* fmt, const Args&... args) {
    const fmtdetail::Arg a[] = {fmtdetail::MakeArg(args)..., fmtdetail::Arg()};
    return fmtdetail::FormatArgs(buf, n, fmt, a, sizeof...(Args));
}

// va_list forms for callers that forward their own variable arguments. The
// arguments are read by the conversions, so they must match them exactly:
// `l` and no modifier read 32 bits, `ll` / I64 read 64 bits.
int FormatNarrowV(char* buf, std::size_t n, const char* fmt, va_list ap);
int FormatWideV(wchar_t* buf, std::size_t n, const wchar_t* fmt, va_list ap);
void AppendFormatNarrowV(std::string& out, const char* fmt, va_list ap);
void AppendFormatWideV(std::wstring& out, const wchar_t* fmt, va_list ap);
