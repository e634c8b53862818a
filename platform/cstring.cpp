/*
 * Builds, searches, cuts and edits a text held in one std::wstring. Narrow input is converted to
 * wide on the way in and goes back to bytes only in ToNarrow. Methods that take a part of the text
 * return a new string, while the editing ones change the held text in place; the trimming and case
 * methods return the object so that calls can be chained. A caller that writes through GetBuffer
 * has to finish with ReleaseBuffer, which sets the length to the text written.
 */
#include "platform/cstring.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "platform/cp1252.h"
#include "platform/tchar.h"

namespace {

// The range holds tab, line feed, vertical tab, form feed and carriage return. The no-break space
// 0xA0 is not in it, so Trim leaves that character.
bool IsSpace(wchar_t c) {
    return c == L' ' || (c >= L'\t' && c <= L'\r');
}

// wcschr also finds the terminating zero of the set, so a zero character inside the text is ruled
// out first. A null set contains nothing: SpanIncluding then gives an empty string and
// SpanExcluding the whole text.
bool InSet(wchar_t c, const wchar_t* set) {
    return set && c != 0 && std::wcschr(set, c) != nullptr;
}

// Negative values are caught before the cast, which would turn them into huge positions.
std::size_t Clamp(int v, std::size_t hi) {
    if (v < 0)
        return 0;
    return std::min(static_cast<std::size_t>(v), hi);
}

}  // namespace

// wcsnlen stops at the first zero or after len characters, so s needs no terminator when it holds
// at least len characters.
CString::CString(const wchar_t* s, int len) {
    if (s && len > 0)
        s_.assign(s, wcsnlen(s, static_cast<std::size_t>(len)));
}

CString::CString(const char* s) {
    if (s)
        s_ = Cp1252ToWide(s);
}

CString::CString(const char* s, int len) {
    if (s && len > 0)
        s_ = Cp1252ToWide(std::string_view(s, strnlen(s, static_cast<std::size_t>(len))));
}

CString::CString(wchar_t ch, int repeat) {
    if (repeat > 0)
        s_.assign(static_cast<std::size_t>(repeat), ch);
}

CString::CString(const std::string& s) : s_(Cp1252ToWide(s)) {}

CString& CString::operator=(const wchar_t* s) {
    s_ = s ? s : L"";
    return *this;
}
CString& CString::operator=(const char* s) {
    s_ = s ? Cp1252ToWide(s) : std::wstring();
    return *this;
}
CString& CString::operator=(wchar_t ch) {
    s_.assign(1, ch);
    return *this;
}
CString& CString::operator=(const std::wstring& s) {
    s_ = s;
    return *this;
}

std::string CString::ToNarrow() const {
    return WideToCp1252(s_);
}

wchar_t CString::GetAt(int i) const {
    if (i < 0 || i >= GetLength())
        return 0;
    return s_[static_cast<std::size_t>(i)];
}

void CString::SetAt(int i, wchar_t ch) {
    if (i >= 0 && i < GetLength())
        s_[static_cast<std::size_t>(i)] = ch;
}

CString& CString::operator+=(const CString& s) {
    s_ += s.s_;
    return *this;
}
CString& CString::operator+=(const wchar_t* s) {
    if (s)
        s_ += s;
    return *this;
}
CString& CString::operator+=(const char* s) {
    if (s)
        s_ += Cp1252ToWide(s);
    return *this;
}
CString& CString::operator+=(wchar_t ch) {
    s_.push_back(ch);
    return *this;
}
CString& CString::operator+=(char ch) {
    s_.push_back(Cp1252ToWideChar(static_cast<unsigned char>(ch)));
    return *this;
}
void CString::Append(const wchar_t* s, int len) {
    if (s && len > 0)
        s_.append(s, wcsnlen(s, static_cast<std::size_t>(len)));
}

// Compares by character value up to the first zero in either text; a null s counts as empty.
int CString::Compare(const wchar_t* s) const {
    return std::wcscmp(s_.c_str(), s ? s : L"");
}

int CString::CompareNoCase(const wchar_t* s) const {
    return _tcsicmp(s_.c_str(), s);
}

CString CString::Left(int n) const {
    return CString(s_.substr(0, Clamp(n, s_.size())));
}

CString CString::Mid(int first) const {
    return CString(s_.substr(Clamp(first, s_.size())));
}

// The count is limited to what remains after the clamped start: on "abcdef", Mid(4, 5) starts at
// 4, cuts the count to 2 and gives "ef".
CString CString::Mid(int first, int n) const {
    const std::size_t f = Clamp(first, s_.size());
    return CString(s_.substr(f, Clamp(n, s_.size() - f)));
}

CString CString::Right(int n) const {
    const std::size_t k = Clamp(n, s_.size());
    return CString(s_.substr(s_.size() - k));
}

CString CString::SpanIncluding(const wchar_t* set) const {
    std::size_t i = 0;
    while (i < s_.size() && InSet(s_[i], set))
        ++i;
    return CString(s_.substr(0, i));
}

CString CString::SpanExcluding(const wchar_t* set) const {
    std::size_t i = 0;
    while (i < s_.size() && !InSet(s_[i], set))
        ++i;
    return CString(s_.substr(0, i));
}

// Skips leading delimiters, so several in a row give no empty tokens. On "a,,b" with "," and pos 0
// it returns "a" and sets pos to 2; the next call skips the second comma, returns "b" and sets pos
// to 4. The last token leaves pos at or before the length, so only the call after it finds
// nothing, returns an empty string and sets pos to -1.
CString CString::Tokenize(const wchar_t* delimiters, int& pos) const {
    if (pos < 0)
        return CString();
    std::size_t i = static_cast<std::size_t>(pos);
    while (i < s_.size() && InSet(s_[i], delimiters))
        ++i;
    if (i >= s_.size()) {
        pos = -1;
        return CString();
    }
    std::size_t j = i;
    while (j < s_.size() && !InSet(s_[j], delimiters))
        ++j;
    pos = static_cast<int>(j < s_.size() ? j + 1 : j);
    return CString(s_.substr(i, j - i));
}

int CString::Find(wchar_t ch, int start) const {
    if (start < 0 || start >= GetLength())
        return -1;
    const auto r = s_.find(ch, static_cast<std::size_t>(start));
    return r == std::wstring::npos ? -1 : static_cast<int>(r);
}

// Unlike in the character search, start may equal the length, where only an empty sub is found.
int CString::Find(const wchar_t* sub, int start) const {
    if (!sub || start < 0 || start > GetLength())
        return -1;
    const auto r = s_.find(sub, static_cast<std::size_t>(start));
    return r == std::wstring::npos ? -1 : static_cast<int>(r);
}

int CString::ReverseFind(wchar_t ch) const {
    const auto r = s_.rfind(ch);
    return r == std::wstring::npos ? -1 : static_cast<int>(r);
}

int CString::FindOneOf(const wchar_t* set) const {
    for (std::size_t i = 0; i < s_.size(); ++i)
        if (InSet(s_[i], set))
            return static_cast<int>(i);
    return -1;
}

int CString::Replace(wchar_t oldCh, wchar_t newCh) {
    int n = 0;
    for (auto& c : s_)
        if (c == oldCh) {
            c = newCh;
            ++n;
        }
    return n;
}

// Each search resumes after the text just matched, so the replacement is never searched again:
// replacing "aa" by "a" in "aaa" gives "aa" and returns 1.
int CString::Replace(const wchar_t* oldText, const wchar_t* newText) {
    if (!oldText || !*oldText)
        return 0;
    const std::wstring_view from(oldText);
    const std::wstring_view to(newText ? newText : L"");
    std::wstring out;
    int n = 0;
    std::size_t i = 0;
    for (;;) {
        const auto r = s_.find(from, i);
        if (r == std::wstring::npos)
            break;
        out.append(s_, i, r - i);
        out.append(to);
        i = r + from.size();
        ++n;
    }
    // s_ changes only now, so oldText and newText may point into this string, and without a match
    // it stays untouched.
    if (n) {
        out.append(s_, i);
        s_ = std::move(out);
    }
    return n;
}

int CString::Remove(wchar_t ch) {
    const auto before = s_.size();
    std::erase(s_, ch);
    return static_cast<int>(before - s_.size());
}

// A negative position inserts at the front, one past the end appends.
int CString::Insert(int i, wchar_t ch) {
    s_.insert(Clamp(i, s_.size()), 1, ch);
    return GetLength();
}

int CString::Insert(int i, const wchar_t* s) {
    if (s)
        s_.insert(Clamp(i, s_.size()), s);
    return GetLength();
}

int CString::Delete(int i, int count) {
    if (i >= 0 && count > 0 && i < GetLength())
        s_.erase(static_cast<std::size_t>(i), static_cast<std::size_t>(count));
    return GetLength();
}

CString& CString::MakeUpper() {
    for (auto& c : s_)
        c = UpperWide(c);
    return *this;
}
CString& CString::MakeLower() {
    for (auto& c : s_)
        c = LowerWide(c);
    return *this;
}
CString& CString::MakeReverse() {
    std::reverse(s_.begin(), s_.end());
    return *this;
}

CString& CString::TrimLeft() {
    std::size_t i = 0;
    while (i < s_.size() && IsSpace(s_[i]))
        ++i;
    s_.erase(0, i);
    return *this;
}
CString& CString::TrimLeft(wchar_t ch) {
    std::size_t i = 0;
    while (i < s_.size() && s_[i] == ch)
        ++i;
    s_.erase(0, i);
    return *this;
}
CString& CString::TrimLeft(const wchar_t* set) {
    std::size_t i = 0;
    while (i < s_.size() && InSet(s_[i], set))
        ++i;
    s_.erase(0, i);
    return *this;
}
CString& CString::TrimRight() {
    while (!s_.empty() && IsSpace(s_.back()))
        s_.pop_back();
    return *this;
}
CString& CString::TrimRight(wchar_t ch) {
    while (!s_.empty() && s_.back() == ch)
        s_.pop_back();
    return *this;
}
CString& CString::TrimRight(const wchar_t* set) {
    while (!s_.empty() && InSet(s_.back(), set))
        s_.pop_back();
    return *this;
}
CString& CString::Trim() {
    return TrimRight().TrimLeft();
}
CString& CString::Trim(wchar_t ch) {
    return TrimRight(ch).TrimLeft(ch);
}
CString& CString::Trim(const wchar_t* set) {
    return TrimRight(set).TrimLeft(set);
}

void CString::FormatV(const wchar_t* fmt, va_list ap) {
    std::wstring out;
    AppendFormatWideV(out, fmt, ap);
    s_ = std::move(out);
}

void CString::AppendFormatV(const wchar_t* fmt, va_list ap) {
    AppendFormatWideV(s_, fmt, ap);
}

// Only ever lengthens the text. The added characters are zero, so ReleaseBuffer can find the end
// of what was written among them. The pointer holds only until the string next changes.
wchar_t* CString::GetBuffer(int n) {
    if (n > 0 && static_cast<std::size_t>(n) > s_.size())
        s_.resize(static_cast<std::size_t>(n));
    return s_.data();
}

wchar_t* CString::GetBufferSetLength(int n) {
    s_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return s_.data();
}

// A negative len looks for the first zero no further than the present size; a given len can
// shorten the text but not lengthen it.
void CString::ReleaseBuffer(int len) {
    if (len < 0)
        s_.resize(wcsnlen(s_.c_str(), s_.size()));
    else
        s_.resize(std::min(static_cast<std::size_t>(len), s_.size()));
}

CString operator+(const CString& a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(const CString& a, const wchar_t* b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(const wchar_t* a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(const CString& a, wchar_t b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(wchar_t a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}
