/*
 * Checks the string class by its visible results: building and comparing, cutting pieces,
 * searching and editing, case and trimming, direct buffer access and formatting. Positions and
 * counts beyond the text are clamped or ignored instead of failing. Several tests edit one string
 * step by step, so each expected value depends on the calls before it.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/cstring.h"

namespace {

TEST(CString, ConstructAndCompare) {
    CString a("caf\xE9");  // narrow text is Windows-1252
    EXPECT_EQ(a, L"caf\xE9");
    EXPECT_EQ(a.GetLength(), 4);
    EXPECT_EQ(CString(L'x', 3), L"xxx");
    EXPECT_EQ(CString(L"abcdef", 3), L"abc");
    EXPECT_TRUE(CString().IsEmpty());
    EXPECT_EQ(CString(static_cast<const wchar_t*>(nullptr)), L"");
    EXPECT_NE(a, L"cafe");
    EXPECT_EQ(CString(L"ABC\xC9").CompareNoCase(L"abc\xE9"), 0);
    EXPECT_LT(CString(L"a").Compare(L"b"), 0);
    EXPECT_GT(CString(L"b").CompareNoCase(L"A"), 0);
    std::map<CString, int> m{{L"b", 2}, {L"a", 1}};
    EXPECT_EQ(m.begin()->second, 1);
    EXPECT_EQ(a.ToNarrow(), "caf\xE9");
    const wchar_t* p = a;
    EXPECT_EQ(p[3], L'\xE9');
}

TEST(CString, PiecesClampToTheString) {
    const CString s(L"Hello");
    EXPECT_EQ(s.Left(2), L"He");
    EXPECT_EQ(s.Left(99), L"Hello");
    EXPECT_EQ(s.Left(-1), L"");
    EXPECT_EQ(s.Mid(1, 3), L"ell");
    EXPECT_EQ(s.Mid(4, 10), L"o");
    EXPECT_EQ(s.Mid(9), L"");
    EXPECT_EQ(s.Right(3), L"llo");
    EXPECT_EQ(s.Right(9), L"Hello");
    EXPECT_EQ(s.GetAt(9), 0);
    EXPECT_EQ(s[1], L'e');
    EXPECT_EQ(s.SpanIncluding(L"leH"), L"Hell");
    EXPECT_EQ(s.SpanExcluding(L"l"), L"He");
}

TEST(CString, FindAndEdit) {
    CString s(L"a,b,,c");
    EXPECT_EQ(s.Find(L','), 1);
    EXPECT_EQ(s.Find(L',', 2), 3);
    EXPECT_EQ(s.Find(L",,"), 3);
    EXPECT_EQ(s.Find(L"x"), -1);
    EXPECT_EQ(s.Find(L',', 99), -1);
    EXPECT_EQ(s.ReverseFind(L','), 4);
    EXPECT_EQ(s.FindOneOf(L"cb"), 2);
    int pos = 0;
    std::wstring toks;
    // Tokenize moves pos past each piece and makes it negative once none is left, which ends the
    // loop. The empty piece between the two commas is skipped, giving three tokens.
    for (CString t = s.Tokenize(L",", pos); pos >= 0; t = s.Tokenize(L",", pos))
        toks += t.str() + L"|";
    EXPECT_EQ(toks, L"a|b|c|");
    EXPECT_EQ(s.Replace(L",", L";;"), 3);
    EXPECT_EQ(s, L"a;;b;;;;c");
    EXPECT_EQ(s.Remove(L';'), 6);
    // Insert and Delete return the new length, here 3 + 2 = 5, while Replace and Remove return how
    // many places they changed.
    EXPECT_EQ(s.Insert(1, L"--"), 5);
    EXPECT_EQ(s.Insert(99, L'!'), 6);
    EXPECT_EQ(s, L"a--bc!");
    EXPECT_EQ(s.Delete(1, 2), 4);
    // Only one character lies at or after index 3, so the count of 50 is cut to 1 and three
    // characters remain.
    EXPECT_EQ(s.Delete(3, 50), 3);
    EXPECT_EQ(s, L"abc");
    s.SetAt(0, L'x');
    s.SetAt(7, L'y');
    EXPECT_EQ(s, L"xbc");
    EXPECT_EQ(s.Replace(L'c', L'd'), 1);
    EXPECT_EQ(CString(L"abc") + L"d" + CString(L"e") + L'f', L"abcdef");
    CString t;
    t += "n";
    t += L'w';
    t += 'x';
    EXPECT_EQ(t, L"nwx");
}

TEST(CString, CaseAndTrim) {
    CString s(L"  \t\xFF\x0161 abc\xE9 \r\n");
    s.Trim();
    EXPECT_EQ(s, L"\xFF\x0161 abc\xE9");
    s.MakeUpper();
    EXPECT_EQ(s, L"\x0178\x0160 ABC\xC9");
    s.MakeLower();
    EXPECT_EQ(s, L"\xFF\x0161 abc\xE9");
    CString x(L"xxaxx");
    EXPECT_EQ(CString(x).Trim(L'x'), L"a");
    EXPECT_EQ(CString(x).TrimLeft(L"x"), L"axx");
    EXPECT_EQ(CString(x).TrimRight(L'x'), L"xxa");
    EXPECT_EQ(CString(L"abc").MakeReverse(), L"cba");
}

TEST(CString, Buffers) {
    CString s(L"ab");
    wchar_t* b = s.GetBuffer(10);
    wcscpy(b, L"hello");
    // Without a length, the new end is found at the terminating zero that wcscpy wrote.
    s.ReleaseBuffer();
    EXPECT_EQ(s, L"hello");
    b = s.GetBufferSetLength(3);
    b[2] = L'X';
    s.ReleaseBuffer(3);
    EXPECT_EQ(s, L"heX");
    s.GetBuffer(4);
    // An explicit length cuts the text even though nothing was written to the buffer: heX becomes
    // he.
    s.ReleaseBuffer(2);
    EXPECT_EQ(s, L"he");
}

TEST(CString, FormatReplacesAndAppendFormatAppends) {
    CString s(L"old");
    s.Format(L"%d-%s", 1, L"x");
    EXPECT_EQ(s, L"1-x");
    // In a wide format, %S takes a narrow string.
    s.AppendFormat(L"+%S", "y");
    EXPECT_EQ(s, L"1-x+y");
    s.Format(L"%s", s);  // formatting a string into itself
    EXPECT_EQ(s, L"1-x+y");
}

}  // namespace
