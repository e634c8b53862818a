// Dialog templates: kept for the process's life, refused when they conflict.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/wndobjects.h"
#include "tests/support/emulation.h"

namespace {

// The caller's text pointers go into the template as they are, so the texts must live at least
// until it is registered.
DialogTemplate OneButton(UINT id, LPCTSTR cls, LPCTSTR caption) {
    DialogTemplate t;
    t.id = id;
    t.cx = 200, t.cy = 100;
    t.items = {{cls, 1, caption, WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 80, 30}};
    return t;
}

TEST(DialogTemplates, StoredCopyOutlivesTheCallersTexts) {
    const DialogTemplate* first = nullptr;
    {
        std::wstring caption = L"Start";
        std::wstring title = L"Built";
        DialogTemplate t = OneButton(9101, L"BUTTON", caption.c_str());
        t.title = title.c_str();
        RegisterDialogTemplate(t);
        first = FindDialogTemplate(9101);
        ASSERT_NE(first, nullptr);
        // The new texts are as long as the old ones and fit in the same buffers, so a stored
        // pointer to the caller's text would no longer read "Start" or "Built".
        caption.assign(L"XXXXX");
        title.assign(L"XXXXX");
    }
    EXPECT_STREQ(first->items[0].text, L"Start");
    EXPECT_STREQ(first->title, L"Built");
    // The same template again (a screen built twice) keeps the stored one.
    DialogTemplate again = OneButton(9101, L"button", L"Start");
    again.items[0].className = L"BUTTON";
    again.title = L"Built";
    RegisterDialogTemplate(again);
    // Comparing addresses shows that the entry was not replaced, so pointers handed out earlier
    // still hold.
    EXPECT_EQ(FindDialogTemplate(9101), first);
}

TEST(DialogTemplatesDeathTest, ConflictsEndTheProgramWithAMessage) {
    SKIP_UNDER_USER_EMULATION(testsupport::kReRunsItsOwnProgram);
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    struct Case {
        const char* name;
        DialogTemplate second;
        const char* message;
    };
    // The threadsafe style starts the test again in a child process for each death check, so this
    // registration is made there too, ahead of the conflicting one.
    RegisterDialogTemplate(OneButton(9102, L"BUTTON", L"One"));
    // The messages are regular expressions, hence the escaped parentheses.
    const Case cases[] = {
        {"another template under a registered id", OneButton(9102, L"BUTTON", L"Two"),
         "dialog template 9102 is registered twice with different contents"},
        {"a control of an unknown class", OneButton(9103, L"SCROLLBAR", L"One"),
         "dialog template 9103 names the unknown window class \"SCROLLBAR\" \\(control 1\\)"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(RegisterDialogTemplate(c.second), ::testing::ExitedWithCode(1), c.message) << c.name;
    }
    // The failing registrations ran in child processes; this process still has the first 9102 and
    // no 9103.
    EXPECT_STREQ(FindDialogTemplate(9102)->items[0].text, L"One") << "the first registration stands";
    EXPECT_EQ(FindDialogTemplate(9103), nullptr);
}

TEST(DialogTemplates, UnknownWindowClassMakesNoWindow) {
    EXPECT_EQ(::CreateWindowEx(0, L"LISTBOX", L"", WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr), nullptr);
    // The lower-case spelling counts as known too.
    EXPECT_TRUE(IsKnownWindowClass(L"static"));
    EXPECT_TRUE(IsKnownWindowClass(L""));
    EXPECT_FALSE(IsKnownWindowClass(L"COMBOBOX"));
}

}  // namespace
