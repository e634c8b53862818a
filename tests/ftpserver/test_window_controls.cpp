// The window layer's pieces that the server's window is the first to use:
// the edit control, menus and the notification area, on the test's own thread.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/ui/edit.h"
#include "platform/ui/menu.h"
#include "platform/ui/tray.h"

namespace {

// Keeps each message from WM_USER up with both its parameters, in order of arrival, and still
// hands every message to the class procedure, so recording leaves the window's behaviour as it
// was.
struct Recorder : WindowHandler {
    std::vector<std::pair<UINT, std::pair<WPARAM, LPARAM>>> got;
    LRESULT HandleMessage(HWND h, UINT msg, WPARAM w, LPARAM l) override {
        if (msg >= WM_USER)
            got.push_back({msg, {w, l}});
        return CallClassProc(h, msg, w, l);
    }
};

// Owns the top-level window that the edit controls are children of and that the tray icons report
// to. The manual clock is set up before the window is made, so a test moves time itself with
// AdvanceClock.
struct Host {
    Recorder rec;
    HWND hwnd;
    Host() {
        ui::InitClock(true);
        hwnd = CreateWindowEx(0, L"", L"host", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, 0, nullptr);
        SetWindowHandler(hwnd, &rec);
    }
    ~Host() {
        // The handler is detached first: destroying the window sends it messages, and those should
        // no longer reach the recorder.
        SetWindowHandler(hwnd, nullptr);
        DestroyWindow(hwnd);
    }
    HWND Edit(DWORD style, int h = 200) {
        return CreateWindowEx(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | style, 10, 10, 200, h, hwnd, 7, nullptr);
    }
};

std::wstring TextOf(HWND w) {
    return std::wstring(static_cast<LPCTSTR>(GetWindowTextString(w)));
}

// The text "ab\r\ncde\r\n" counts both characters of a line end: 'a' is at 0, 'c' at 4, and the
// end of the text at 9. The break at the end opens a third, empty line.
TEST(EditControl, LinesSelectionAndReplacement) {
    Host host;
    HWND e = host.Edit(ES_MULTILINE | ES_READONLY);
    SetWindowText(e, L"ab\r\ncde\r\n");
    EXPECT_EQ(SendMessage(e, EM_GETLINECOUNT, 0, 0), 3);
    struct Case {
        int line, index, length;
    };
    for (const Case c : {Case{0, 0, 2}, Case{1, 4, 3}, Case{2, 9, 0}}) {
        EXPECT_EQ(SendMessage(e, EM_LINEINDEX, static_cast<WPARAM>(c.line), 0), c.index) << c.line;
        // EM_LINELENGTH takes a character index and not a line number, so the start of the line is
        // passed.
        EXPECT_EQ(SendMessage(e, EM_LINELENGTH, static_cast<WPARAM>(c.index), 0), c.length) << c.line;
    }
    EXPECT_EQ(SendMessage(e, EM_LINEINDEX, 3, 0), -1);

    SendMessage(e, EM_SETSEL, 9, 9);
    // Read-only holds back the user's typing, not the program: the replacement goes in at the
    // empty selection at 9, and the caret ends up behind the "f" at 10.
    SendMessage(e, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(L"f"));
    EXPECT_EQ(TextOf(e), L"ab\r\ncde\r\nf");
    DWORD s = 0, t = 0;
    SendMessage(e, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&t));
    EXPECT_EQ(s, 10u);
    EXPECT_EQ(t, 10u);
    SendMessage(e, EM_SETSEL, 0, 4);  // the first line and its line end
    SendMessage(e, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(L""));
    EXPECT_EQ(TextOf(e), L"cde\r\nf");
    SendMessage(e, EM_SETSEL, 2, -1);  // to the end
    SendMessage(e, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&t));
    EXPECT_EQ(s, 2u);
    EXPECT_EQ(t, 6u);
    // The caret was at the end of the previous selection, so start and end both become 6, the
    // length of "cde\r\nf".
    SendMessage(e, EM_SETSEL, static_cast<WPARAM>(-1), 0);  // deselect: the caret stays
    SendMessage(e, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&t));
    EXPECT_EQ(s, 6u);
    EXPECT_EQ(t, 6u);
    SendMessage(e, EM_SETSEL, 100, 200);  // clamped
    SendMessage(e, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&t));
    EXPECT_EQ(t, 6u);
}

TEST(EditControl, ScrollsTheCaretIntoView) {
    Host host;
    HWND e = host.Edit(ES_MULTILINE | ES_READONLY | WS_VSCROLL, 60);
    std::wstring text;
    // Each round puts its line break in front, so 30 rounds give 31 lines: an empty one, then 30
    // with text.
    for (int i = 0; i < 30; ++i)
        text += L"\r\nline";
    SetWindowText(e, text.c_str());
    EXPECT_EQ(SendMessage(e, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    const int end = GetWindowTextLength(e);
    SendMessage(e, EM_SETSEL, static_cast<WPARAM>(end), end);
    SendMessage(e, EM_SCROLLCARET, 0, 0);
    const LRESULT first = SendMessage(e, EM_GETFIRSTVISIBLELINE, 0, 0);
    // The last line has index 30 and must be visible in a control 60 high. The loose bound of 20
    // leaves room for different font heights.
    EXPECT_GT(first, 20);
    SendMessage(e, EM_LINESCROLL, 0, 100);
    EXPECT_EQ(SendMessage(e, EM_GETFIRSTVISIBLELINE, 0, 0), first) << "never past the last line";
    SendMessage(e, EM_LINESCROLL, 0, -100);
    EXPECT_EQ(SendMessage(e, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
}

TEST(EditControl, TypingDigitsOnlyAndNothingWhenReadOnly) {
    Host host;
    HWND digits = host.Edit(ES_NUMBER, 24);
    SetFocus(digits);
    // The keys trace as "2", then 'A' is refused, then "21", backspace leaves "2", and 5 makes
    // "25". Backspace must work although it is no digit.
    for (UINT vk : {UINT('2'), UINT('A'), UINT('1'), VK_BACK, UINT('5')}) {
        ui::InjectKey(vk, true);
        ui::InjectKey(vk, false);
    }
    ui::PumpPending();
    EXPECT_EQ(TextOf(digits), L"25");

    HWND ro = host.Edit(ES_READONLY, 24);
    // Setting the text from the program works on a read-only control; only the key that follows is
    // ignored.
    SetWindowText(ro, L"x");
    SetFocus(ro);
    ui::InjectKey('7', true);
    ui::PumpPending();
    EXPECT_EQ(TextOf(ro), L"x");
}

TEST(Menu, ResourcesPopupsAndDestruction) {
    // The template has one popup at the top level, and the popup holds two commands with a
    // separator between them. The separator takes a position of its own, so "Quit" is at position
    // 2.
    RegisterMenuTemplate(4711, {{L"File", 0, {{L"Open", 11}, {L"", 0, {}, MF_SEPARATOR}, {L"Quit", 12}}}});
    EXPECT_EQ(LoadMenu(nullptr, 4712), nullptr);
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(4711));
    EXPECT_EQ(menu.GetMenuItemCount(), 1);
    EXPECT_EQ(menu.GetMenuItemID(0), 0xFFFFFFFFu) << "a popup";
    CMenu* file = menu.GetSubMenu(0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(menu.GetSubMenu(0), file) << "one object per popup";
    EXPECT_EQ(file->GetMenuItemCount(), 3);
    EXPECT_EQ(file->GetMenuItemID(0), 11u);
    EXPECT_EQ(file->GetMenuItemID(2), 12u);
    wchar_t text[16];
    // The result is the number of characters copied without the closing null, 4 for "Quit".
    EXPECT_EQ(GetMenuString(*file, 12, text, 16, MF_BYCOMMAND), 4);
    EXPECT_EQ(std::wstring(text), L"Quit");
    // The raw handle is copied before the menu is destroyed, because afterwards the popup's object
    // holds a null handle and could no longer be used to ask about it.
    HMENU sub = *file;
    EXPECT_TRUE(menu.DestroyMenu());
    EXPECT_FALSE(IsMenu(sub)) << "popups go with their menu";
    EXPECT_EQ(file->m_hMenu, nullptr);
}

TEST(Tray, IconsAddModifyDeleteAndTouches) {
    Host host;
    NOTIFYICONDATA a;
    a.hWnd = host.hwnd;
    a.uID = 1;
    a.uFlags = NIF_MESSAGE | NIF_TIP;
    a.uCallbackMessage = WM_USER + 5;
    wcscpy(a.szTip, L"one");
    NOTIFYICONDATA b = a;
    // Window and id together identify an icon, so the copy with id 2 is a second icon and not a
    // repeated one.
    b.uID = 2;
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &a));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, &a)) << "already there";
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &b));
    auto icons = ui::TrayIcons();
    ASSERT_EQ(icons.size(), 2u);
    EXPECT_EQ(icons[0].rect.right, SCREEN_WIDTH - 2);
    EXPECT_EQ(icons[0].rect.bottom, SCREEN_HEIGHT - 2);
    EXPECT_LT(icons[1].rect.right, icons[0].rect.left) << "the newer one to its left";

    wcscpy(b.szTip, L"two");
    // Only the tip is flagged as valid here. The callback message set when the icon was added must
    // stay, which the recorded messages below confirm.
    b.uFlags = NIF_TIP;
    EXPECT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &b));
    EXPECT_TRUE(Shell_NotifyIcon(NIM_DELETE, &a));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_DELETE, &a));
    icons = ui::TrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].tip, L"two");
    EXPECT_EQ(icons[0].rect.right, SCREEN_WIDTH - 2) << "moved into the freed place";

    // The centre is taken from the list read after the first icon was deleted, since the remaining
    // icon has moved.
    const int x = (icons[0].rect.left + icons[0].rect.right) / 2, y = (icons[0].rect.top + icons[0].rect.bottom) / 2;
    ui::InjectPointer(ui::Pointer::Down, x, y);
    ui::InjectPointer(ui::Pointer::Up, x, y);
    ui::PumpPending();
    ui::PumpPending();
    ui::InjectPointer(ui::Pointer::Down, x, y);
    ui::PumpPending();
    // The pointer is still down while the clock moves on by the hold time, which turns the touch
    // into a request for the context menu.
    ui::AdvanceClock(ui::kTrayHoldMs);
    ui::PumpPending();
    ui::InjectPointer(ui::Pointer::Up, x, y);
    ui::PumpPending();
    ui::PumpPending();
    std::vector<LPARAM> mouse;
    for (auto& m : host.rec.got) {
        EXPECT_EQ(m.first, WM_USER + 5);
        EXPECT_EQ(m.second.first, 2u) << "the icon id";
        mouse.push_back(m.second.second);
    }
    // The short touch gives button down and up. The long one gives button down and then the
    // context menu; its release adds no button up.
    EXPECT_EQ(mouse, (std::vector<LPARAM>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_CONTEXTMENU}));
    EXPECT_TRUE(Shell_NotifyIcon(NIM_DELETE, &b));
    EXPECT_TRUE(ui::TrayIcons().empty());
}

}  // namespace
