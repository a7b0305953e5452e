// Who has the keyboard: a table of what users did to our windows, with a window manager that may
// answer late or move the keyboard on its own, and where the keys went then.

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <string>

#include "platform/window/keyboard_rule.h"
#include "platform/window/services.h"
#include "tests/platform/window/window_test_util.h"

namespace kesto::test {
namespace {

using namespace platform;

// The main window, the desktop widget, the reminder pop-up (owned by the main window, takes no
// keyboard) and a dialog of the main window, shown by the rows that need it. The procedure does
// what the toolkit's windows do: a press asks for the keyboard, a close hands it on.
class Keyboard : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        main = Make({0, 0, 800, 600});
        widget = Make({820, 0, 1000, 400}, u"Plain", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW);
        popup = Make({820, 450, 1000, 600}, u"Plain", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE,
                     main);
        dialog = Make({200, 150, 500, 400}, u"Plain", WS_POPUP | WS_CAPTION, 0, main);
        ShowWindow(popup, SW_SHOWNOACTIVATE);
        rec().handler = [this](const Msg& m) -> std::optional<LResult> {
            if (m.message == WM_CHAR) typed[m.window] += static_cast<char>(m.wparam);
            if (m.message == WM_LBUTTONDOWN) TakeKeyboardForPress(m.window);
            if (m.message == WM_CLOSE) PassKeyboardOn(m.window);
            return std::nullopt;
        };
        fake.RunUntilIdle();
        // Another program has the keyboard as each row starts.
        fake.FocusToOtherProgram();
        ASSERT_FALSE(GetFocus());
    }
    void TearDown() override {
        fake.while_box_up = nullptr;
        WindowTest::TearDown();
    }

public:
    FakeBackend& Fake() { return fake; }
    // A window the main window owns that keeps its own place on the screen (a toast), shown.
    WindowHandle Toast() {
        return Make({600, 500, 780, 580}, u"Plain", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, main);
    }

    // The user types `word`: the server sends it to the window that has its keyboard; with none of
    // ours, another program's.
    void Type(const std::string& word) {
        for (char c : word) {
            if (fake.native_focus())
                fake.Key(fake.native_focus(), static_cast<uint32_t>(c));
            else
                typed[WindowHandle()] += c;
        }
        fake.RunUntilIdle();
    }
    void OpenDialog(bool modal) {
        ShowWindow(dialog, SW_SHOW);
        if (modal) {
            EnableWindow(main, false);
            SetWindowModal(dialog, true);
        }
        fake.RunUntilIdle();
    }
    std::string Name(WindowHandle h) const {
        if (!h) return "none";
        if (h == main) return "main";
        if (h == widget) return "widget";
        if (h == popup) return "popup";
        if (h == dialog) return "dialog";
        return "?";
    }
    // Where the word went: the window that got it, "other" for another program.
    std::string WhereTyped(const std::string& word) {
        for (auto& [h, text] : typed)
            if (text.find(word) != std::string::npos) return h ? Name(h) : "other";
        return "lost";
    }

    WindowHandle main, widget, popup, dialog;
    std::map<WindowHandle, std::string> typed;
};

// A row's name as a test's: its words joined.
std::string TestName(const char* name) {
    std::string out;
    bool up = true;
    for (const char* c = name; *c; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) {
            out += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
            up = false;
        } else {
            up = true;
        }
    }
    return out;
}

struct KeyboardCase {
    const char* name;
    std::function<void(Keyboard&)> steps;  // ends with the word "later" typed
    const char* layer;                     // the layer's focus after the steps
    const char* native;                    // the server's
    const char* keys;                      // where "later" went
};

class KeyboardTable : public Keyboard, public ::testing::WithParamInterface<KeyboardCase> {};

TEST_P(KeyboardTable, TheKeysLandWhereTheUserTypes) {
    const KeyboardCase& c = GetParam();
    c.steps(*this);
    EXPECT_EQ(Name(GetFocus()), c.layer) << c.name;
    EXPECT_EQ(Name(fake.native_focus()), c.native) << c.name;
    EXPECT_EQ(WhereTyped("later"), c.keys) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, KeyboardTable,
    ::testing::Values(
        KeyboardCase{"typing in the widget, a click on the pop-up's body",
                     [](Keyboard& k) {
                         SetFocus(k.widget);
                         k.Type("now");
                         k.Fake().Click(k.popup, {20, 20});
                         k.Type("later");
                     },
                     "widget", "widget", "widget"},
        KeyboardCase{"typing in the widget, a pop-up shown beside it focuses a control of its own",
                     [](Keyboard& k) {
                         SetFocus(k.widget);
                         ShowWindow(k.popup, SW_SHOW);
                         SetFocus(k.popup);
                         k.Type("later");
                     },
                     "widget", "widget", "widget"},
        KeyboardCase{"another program typing, a click on the pop-up and on its close",
                     [](Keyboard& k) {
                         SetFocus(k.main);
                         k.Fake().FocusToOtherProgram();
                         k.Fake().Click(k.popup, {20, 20});
                         SendMessage(k.popup, WM_CLOSE, 0, 0);
                         k.Fake().RunUntilIdle();
                         k.Type("later");
                     },
                     "none", "none", "other"},
        // The manager did not give the dialog the keyboard the program asked for (or not yet): the
        // layer has it, another program holds the server's.
        KeyboardCase{"a dialog closes holding our focus while another program holds the keyboard",
                     [](Keyboard& k) {
                         k.Fake().AnswerFocusLate(true);
                         k.OpenDialog(false);
                         SetFocus(k.dialog);
                         SendMessage(k.dialog, WM_CLOSE, 0, 0);
                         k.Fake().AnswerFocusRequests();
                         k.Type("later");
                     },
                     "none", "none", "other"},
        KeyboardCase{"a dialog hides holding our focus while another program holds the keyboard",
                     [](Keyboard& k) {
                         k.Fake().AnswerFocusLate(true);
                         k.OpenDialog(false);
                         SetFocus(k.dialog);
                         ShowWindow(k.dialog, SW_HIDE);
                         k.Fake().AnswerFocusRequests();
                         k.Type("later");
                     },
                     "none", "none", "other"},
        KeyboardCase{"a dialog minimised holding our focus while another program holds the keyboard",
                     [](Keyboard& k) {
                         k.Fake().AnswerFocusLate(true);
                         k.OpenDialog(false);
                         SetFocus(k.dialog);
                         ShowWindow(k.dialog, SW_MINIMIZE);
                         k.Fake().AnswerFocusRequests();
                         k.Type("later");
                     },
                     "none", "none", "other"},
        KeyboardCase{"a dialog that holds the keyboard hands it to its owner as it closes",
                     [](Keyboard& k) {
                         k.OpenDialog(false);
                         SetFocus(k.dialog);
                         SendMessage(k.dialog, WM_CLOSE, 0, 0);
                         k.Fake().RunUntilIdle();
                         k.Type("later");
                     },
                     "main", "main", "main"},
        KeyboardCase{"a dialog that holds the keyboard keeps it from an owner that cannot take it",
                     [](Keyboard& k) {
                         k.OpenDialog(false);
                         SetFocus(k.dialog);
                         EnableWindow(k.main, false);
                         ShowWindow(k.dialog, SW_HIDE);
                         k.Type("later");
                     },
                     "none", "none", "other"},
        KeyboardCase{"a window that holds the keyboard keeps it from a minimised owner",
                     [](Keyboard& k) {
                         k.OpenDialog(false);
                         ShowWindow(k.main, SW_MINIMIZE);
                         SetFocus(k.dialog);
                         ShowWindow(k.dialog, SW_HIDE);
                         k.Type("later");
                     },
                     "none", "none", "other"},
        KeyboardCase{"a window that holds the keyboard keeps it from a hidden owner",
                     [](Keyboard& k) {
                         ShowWindow(k.main, SW_HIDE);
                         const WindowHandle toast = k.Toast();
                         SetFocus(toast);
                         ShowWindow(toast, SW_HIDE);
                         k.Type("later");
                     },
                     "none", "none", "other"},
        KeyboardCase{"a dialog that still holds the keyboard on the server hides after the program gave it on",
                     [](Keyboard& k) {
                         k.OpenDialog(false);
                         SetFocus(k.dialog);
                         k.Fake().AnswerFocusLate(true);
                         SetFocus(k.widget);
                         ShowWindow(k.dialog, SW_HIDE);
                         k.Fake().AnswerFocusRequests();
                         k.Type("later");
                     },
                     "widget", "widget", "widget"},
        KeyboardCase{"a click on a disabled owner brings its dialog the keyboard",
                     [](Keyboard& k) {
                         k.OpenDialog(true);
                         SetFocus(k.widget);
                         k.Fake().Click(k.main, {20, 20});
                         k.Type("later");
                     },
                     "dialog", "dialog", "dialog"},
        KeyboardCase{"a message box waits: a click on the waiting owner leaves it the keyboard",
                     [](Keyboard& k) {
                         k.OpenDialog(true);
                         SetFocus(k.dialog);
                         k.Fake().while_box_up = [&k] {
                             k.Fake().FocusToOtherProgram();  // the box took it
                             k.Fake().Click(k.main, {20, 20});
                             k.Type("later");
                         };
                         MessageBox(k.main, u"skin", u"Kesto", MB_OK);
                     },
                     "none", "none", "other"},
        KeyboardCase{"a click on the widget while the dialog waits gives the widget the keyboard",
                     [](Keyboard& k) {
                         k.OpenDialog(true);
                         SetFocus(k.dialog);
                         k.Fake().Click(k.widget, {20, 20});
                         k.Type("later");
                     },
                     "widget", "widget", "widget"}),
    [](const ::testing::TestParamInfo<KeyboardCase>& info) { return TestName(info.param.name); });

// The manager took the keyboard from the widget for the binding dialog as we raised the dialog, and
// the keyboard went back to the widget: that raises the dialog no more, or the manager would take
// it once more (xfwm4, with a reminder up). The manager's own focus-in still does.
TEST_F(Keyboard, TheKeyboardGivenBackRaisesNoDialogAgain) {
    const WindowHandle reminded = Toast();
    OpenDialog(true);
    SetWindowPos(dialog, HWND_TOP, 820, 100, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);  // over the widget
    Fake().Click(widget, {20, 20});
    ASSERT_EQ(GetFocus(), widget);
    Fake().FocusOut(widget);
    Fake().FocusIn(dialog);
    Fake().RunUntilIdle();
    const auto dialog_raised = [&] {
        for (const std::string& call : Fake().calls())
            if (call.rfind("restack " + std::to_string(dialog.id), 0) == 0) return true;
        return false;
    };
    for (const bool raised : {false, true}) {
        SCOPED_TRACE(raised ? "the manager's focus-in" : "the keyboard given back");
        Fake().ClearCalls();
        Fake().FocusOut(dialog);
        Fake().FocusIn(widget, raised);
        Fake().RunUntilIdle();
        EXPECT_EQ(GetFocus(), widget);
        EXPECT_EQ(dialog_raised(), raised);
        Fake().FocusOut(widget);
        Fake().FocusIn(dialog);
    }
    DestroyWindow(reminded);
}

// ---- The give-back: the manager's own move right after our raise, and the user's.

constexpr int64_t kMs = 1000;

struct GiveBackCase {
    const char* name;
    bool user_keys;        // the user pressed a key (Alt of Alt+Tab) after the raise
    int64_t manager_at;    // when the keyboard came to the dialog, in ms after the raise
    const char* over;      // the window under the pointer: "holder", "popup" (takes none) or "main"
    bool to_waits;         // the window given it is the dialog or waits for it
    const char* layer;     // the layer's focus then: "holder", "none" or "main"
    bool holder_can_take;  // the holder still shown and enabled
    int answers;           // how often the manager moved it to the dialog
    bool given_back;       // the last move was answered with a give-back
};

class GiveBackTable : public ::testing::TestWithParam<GiveBackCase> {};

TEST_P(GiveBackTable, AnswersOnlyTheManagersOwnMove) {
    const GiveBackCase& c = GetParam();
    const WindowHandle widget(1), main(3), popup(4);
    const auto window = [&](const std::string& name) {
        return name == "holder" ? widget : name == "popup" ? popup : name == "main" ? main : WindowHandle();
    };
    keyboard::GiveBack give_back;
    give_back.UserActed();  // the press on the widget
    give_back.Raised(widget, 0);
    if (c.user_keys) {
        give_back.UserTyped();
        // The manager's grab for Alt+Tab ends with the widget focused again, and we raise the
        // dialog over it again before the manager moves the keyboard on.
        give_back.Raised(widget, 10 * kMs);
    }
    WindowHandle back;
    for (int i = 0; i < c.answers; ++i) {
        const KeyboardWindow pointer_over{window(c.over), true, true, false, std::string(c.over) == "popup"};
        back = give_back.Answer(c.to_waits, pointer_over, window(c.layer), c.holder_can_take, c.manager_at * kMs);
        give_back.Raised(widget, c.manager_at * kMs);  // our answer raises the dialog again
    }
    EXPECT_EQ(back == widget, c.given_back) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, GiveBackTable,
    ::testing::Values(
        GiveBackCase{"the manager hands the dialog the keyboard as it is raised", false, 30, "holder", true, "holder",
                     true, 1, true},
        GiveBackCase{"the same once the layer heard of the keyboard leaving", false, 30, "holder", true, "none", true, 1,
                     true},
        GiveBackCase{"the same after a click on the pop-up, which takes none", false, 30, "popup", true, "holder", true,
                     1, true},
        GiveBackCase{"the user's Alt+Tab within half a second", true, 120, "holder", true, "holder", true, 1, false},
        GiveBackCase{"the manager's move after half a second", false, 600, "holder", true, "holder", true, 1, false},
        GiveBackCase{"the user's click on another window of ours", false, 30, "main", true, "holder", true, 1, false},
        GiveBackCase{"the keyboard to a window that waits for nothing", false, 30, "holder", false, "holder", true, 1,
                     false},
        GiveBackCase{"the layer gave the keyboard to another window since", false, 30, "holder", true, "main", true, 1,
                     false},
        GiveBackCase{"the holder hid meanwhile", false, 30, "holder", true, "holder", false, 1, false},
        GiveBackCase{"a manager that answers every raise so", false, 30, "holder", true, "holder", true, 2, false}),
    [](const ::testing::TestParamInfo<GiveBackCase>& info) { return TestName(info.param.name); });

// Once the user pressed again, the next raise may need its give-back again, keys typed before or not.
TEST(GiveBack, EachPressAllowsOneGiveBack) {
    const WindowHandle widget(1);
    const KeyboardWindow over{widget, true, true, false, false};
    keyboard::GiveBack give_back;
    for (int press = 0; press < 2; ++press) {
        give_back.UserActed();
        give_back.Raised(widget, press * 1000 * kMs);
        EXPECT_EQ(give_back.Answer(true, over, widget, true, press * 1000 * kMs + 30 * kMs), widget);
        EXPECT_EQ(give_back.Answer(true, over, widget, true, press * 1000 * kMs + 60 * kMs), WindowHandle());
        give_back.UserTyped();  // the user types before pressing again
    }
}

// A press gives the keyboard to a window that is enabled and takes it, and to no other.
TEST(PressGivesIt, OnlyToAnEnabledWindowThatTakesTheKeyboard) {
    EXPECT_TRUE(keyboard::PressGivesIt({WindowHandle(1), true, true, false, false}));
    EXPECT_FALSE(keyboard::PressGivesIt({WindowHandle(1), true, false, false, false}));
    EXPECT_FALSE(keyboard::PressGivesIt({WindowHandle(1), true, true, false, true}));
}

// ---- Keys the server sends to a window of ours.

TEST(KeysGoTo, TheKeysGoWhereTheLayerGaveTheKeyboard) {
    const WindowHandle owner(1), dialog(2), widget(3), main(4);
    for (bool follows : {false, true}) {
        // A window that waits for its dialog, clicked: the dialog has the keyboard.
        EXPECT_EQ(keyboard::KeysGoTo(owner, false, dialog, follows), dialog);
        EXPECT_EQ(keyboard::KeysGoTo(owner, false, owner, follows), WindowHandle());
        EXPECT_EQ(keyboard::KeysGoTo(owner, false, WindowHandle(), follows), WindowHandle());
        EXPECT_EQ(keyboard::KeysGoTo(dialog, true, dialog, follows), dialog);
        EXPECT_EQ(keyboard::KeysGoTo(widget, true, WindowHandle(), follows), widget);
    }
    // The widget had the keyboard, and the server still sends it the keys typed after that click.
    EXPECT_EQ(keyboard::KeysGoTo(widget, true, dialog, true), dialog);
    // The widget shown, the program's keyboard on it, the server's on the main window where the
    // user types: a widget takes the server's keyboard only when clicked.
    EXPECT_EQ(keyboard::KeysGoTo(main, true, widget, false), main);
}

// ---- Late focus reports of the server.

TEST(FocusEchoes, ALateReportOfAnEarlierRequestIsNotNewsAndAnotherProgramsMoveIs) {
    const WindowHandle a(1), b(2);
    keyboard::FocusEchoes echoes;
    echoes.Asked(a, 0);
    echoes.Asked(b, 10 * kMs);
    // The server's answers to both, late: the focus-in of a is overtaken by the request for b.
    EXPECT_TRUE(echoes.IsEcho(a, true, b, 20 * kMs));
    EXPECT_TRUE(echoes.IsEcho(b, true, b, 30 * kMs));
    // The user clicks into another program: its focus-out of b is news.
    EXPECT_FALSE(echoes.IsEcho(b, false, b, 100 * kMs));
    // A focus-out of a window asked for again since is of the earlier change.
    echoes.Asked(a, 200 * kMs);
    EXPECT_TRUE(echoes.IsEcho(a, false, a, 210 * kMs));
    // A request the server never answers stops counting.
    EXPECT_FALSE(echoes.IsEcho(a, false, a, 900 * kMs));
    // Someone else moved the focus (to c): a late report of our earlier request is news again.
    const WindowHandle c(3);
    echoes.Asked(a, 1000 * kMs);
    echoes.Asked(b, 1010 * kMs);
    EXPECT_FALSE(echoes.IsEcho(c, true, b, 1020 * kMs));
    EXPECT_FALSE(echoes.IsEcho(a, true, c, 1030 * kMs));
}

}  // namespace
}  // namespace kesto::test
