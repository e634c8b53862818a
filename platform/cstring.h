// CString: a wide (wchar_t) text string with the members the panel code uses.
// Narrow text converts through Windows-1252. Positions and counts are int and
// are clamped to the string, so an out-of-range index never reads past it.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>

#include "platform/format.h"
#include "platform/types.h"

// Wraps one std::wstring and adds int positions and tolerance of null text in its constructors and
// assignments. Zero characters may sit inside the text: GetLength and the comparison of two
// CStrings count them, while Compare and the == with a const wchar_t* stop at the first.
class CString {
public:
    CString() = default;
    CString(const wchar_t* s) : s_(s ? s : L"") {}
    CString(const wchar_t* s, int len);
    CString(const char* s);
    CString(const char* s, int len);
    // The default repeat lets a single wide character convert to a CString by itself; a repeat of
    // zero or less gives an empty string.
    CString(wchar_t ch, int repeat = 1);
    CString(const std::wstring& s) : s_(s) {}
    CString(std::wstring&& s) : s_(std::move(s)) {}
    CString(std::wstring_view s) : s_(s) {}
    CString(const std::string& s);

    CString& operator=(const wchar_t* s);
    CString& operator=(const char* s);
    CString& operator=(wchar_t ch);
    CString& operator=(const std::wstring& s);

    // Positions and lengths are int, so the text has to stay below 2^31 characters for them to
    // hold.
    int GetLength() const { return static_cast<int>(s_.size()); }
    bool IsEmpty() const { return s_.empty(); }
    void Empty() { s_.clear(); }
    const wchar_t* GetString() const { return s_.c_str(); }
    // Lets a CString be passed where a const wchar_t* is taken. The pointer belongs to this string
    // and must not be used after its next change or its destruction.
    operator const wchar_t*() const { return s_.c_str(); }
    const std::wstring& str() const { return s_; }
    std::wstring_view view() const { return s_; }
    // The text as Windows-1252 bytes.
    std::string ToNarrow() const;

    wchar_t GetAt(int i) const;
    void SetAt(int i, wchar_t ch);
    // Gives a copy of the character, or 0 outside the text; writing goes through SetAt, which
    // ignores an index out of range.
    wchar_t operator[](int i) const { return GetAt(i); }

    CString& operator+=(const CString& s);
    CString& operator+=(const wchar_t* s);
    CString& operator+=(const char* s);
    CString& operator+=(wchar_t ch);
    // Converts the byte through Windows-1252, so byte 0x80 appends 0x20AC and not a character of
    // value 0x80.
    CString& operator+=(char ch);
    void Append(const wchar_t* s, int len);
    void AppendChar(wchar_t ch) { s_.push_back(ch); }

    int Compare(const wchar_t* s) const;
    int CompareNoCase(const wchar_t* s) const;

    // The cutting methods leave this string as it is. A negative count gives an empty string, a
    // count past the end the whole text.
    CString Left(int n) const;
    CString Mid(int first) const;
    CString Mid(int first, int n) const;
    CString Right(int n) const;
    CString SpanIncluding(const wchar_t* set) const;
    CString SpanExcluding(const wchar_t* set) const;
    // Next token after pos, split at any of the delimiters; pos becomes -1 at the end.
    CString Tokenize(const wchar_t* delimiters, int& pos) const;

    // The searches give a zero-based position, or -1 when nothing is found.
    int Find(wchar_t ch, int start = 0) const;
    int Find(const wchar_t* sub, int start = 0) const;
    int ReverseFind(wchar_t ch) const;
    int FindOneOf(const wchar_t* set) const;

    int Replace(wchar_t oldCh, wchar_t newCh);
    int Replace(const wchar_t* oldText, const wchar_t* newText);
    int Remove(wchar_t ch);
    int Insert(int i, wchar_t ch);
    int Insert(int i, const wchar_t* s);
    int Delete(int i, int count = 1);

    CString& MakeUpper();
    CString& MakeLower();
    CString& MakeReverse();
    CString& Trim();
    CString& Trim(wchar_t ch);
    CString& Trim(const wchar_t* set);
    CString& TrimLeft();
    CString& TrimLeft(wchar_t ch);
    CString& TrimLeft(const wchar_t* set);
    CString& TrimRight();
    CString& TrimRight(wchar_t ch);
    CString& TrimRight(const wchar_t* set);

    // Formats checked while compiling (see platform/format.h).
    template <class... Args> void Format(WideFormat<Args...> fmt, const Args&... args) {
        // The extra empty Arg keeps the array from having zero elements when no arguments are
        // given; the count passed on leaves it out.
        const fmtdetail::Arg a[] = {fmtdetail::MakeArg(args)..., fmtdetail::Arg()};
        std::wstring out;
        fmtdetail::AppendArgs(out, fmt.str, a, sizeof...(Args));
        // The old text is replaced only after formatting, so an argument may be this string
        // itself.
        s_ = std::move(out);
    }
    template <class... Args> void AppendFormat(WideFormat<Args...> fmt, const Args&... args) {
        const fmtdetail::Arg a[] = {fmtdetail::MakeArg(args)..., fmtdetail::Arg()};
        fmtdetail::AppendArgs(s_, fmt.str, a, sizeof...(Args));
    }
    // A format built at run time (for example a catalogue text).
    template <class... Args> void FormatRuntime(const wchar_t* fmt, const Args&... args) {
        const fmtdetail::Arg a[] = {fmtdetail::MakeArg(args)..., fmtdetail::Arg()};
        std::wstring out;
        fmtdetail::AppendArgs(out, fmt, a, sizeof...(Args));
        s_ = std::move(out);
    }
    void FormatV(const wchar_t* fmt, va_list ap);
    void AppendFormatV(const wchar_t* fmt, va_list ap);

    // Room for at least n characters; ReleaseBuffer sets the length (-1: up to
    // the first zero).
    wchar_t* GetBuffer(int n = 0);
    // Sets the length to exactly n, cutting the text or filling it with zeros; zero or less
    // empties it.
    wchar_t* GetBufferSetLength(int n);
    void ReleaseBuffer(int len = -1);

    friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
    // Goes through Compare, so a null b equals an empty string.
    friend bool operator==(const CString& a, const wchar_t* b) { return a.Compare(b) == 0; }
    // Orders by character value, so "Z" comes before "a"; the three operators below rest on the
    // same comparison.
    friend bool operator<(const CString& a, const CString& b) { return a.s_ < b.s_; }
    friend bool operator>(const CString& a, const CString& b) { return b.s_ < a.s_; }
    friend bool operator<=(const CString& a, const CString& b) { return !(b.s_ < a.s_); }
    friend bool operator>=(const CString& a, const CString& b) { return !(a.s_ < b.s_); }

private:
    std::wstring s_;
};

// Turns the operands round, so both orders follow the same rule for null and for zero characters.
inline bool operator==(const wchar_t* a, const CString& b) {
    return b == a;
}
inline bool operator!=(const CString& a, const CString& b) {
    return !(a == b);
}
inline bool operator!=(const CString& a, const wchar_t* b) {
    return !(a == b);
}
inline bool operator!=(const wchar_t* a, const CString& b) {
    return !(b == a);
}

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, const wchar_t* b);
CString operator+(const wchar_t* a, const CString& b);
CString operator+(const CString& a, wchar_t b);
CString operator+(wchar_t a, const CString& b);

// Hashes the whole text, zeros included, just as == between two CStrings compares it, so equal
// strings hash alike and a CString can be the key of an unordered container.
template <> struct std::hash<CString> {
    std::size_t operator()(const CString& s) const noexcept { return std::hash<std::wstring>()(s.str()); }
};
