// The main window's rules without a window: the stored sign-in, the start decisions, the sizes on
// a work area, the application pop-up's counter and area, the shared context-menu handler, the
// hide/show hot key, the page's keys, the clipboard list and the file drop target.

#include <gtest/gtest.h>

#include <json/reader.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <string>
#include <vector>

#include "base/config/hot_key_config.h"
#include "base/config/user_info_store.h"
#include "browser/context_menu/page_context_menu.h"
#include "app/shell/desktop_rules.h"
#include "app/shell/drop_target.h"
#include "app/shell/main_form_rules.h"
#include "platform/trace.h"
#include "tests/support/test_env.h"
#include "app/shell/child_processes.h"

namespace {

using shell::ScreenRect;
using shell::StartDecision;
using shell::WindowSize;

// The parse result is not looked at: a case gets whatever value the reader left. The default
// reader also takes arrays, texts and numbers as the root, which several tables here need.
Json::Value Parse(const std::string& text) {
    Json::Value v;
    Json::Reader reader;
    reader.parse(text, v);
    return v;
}

TEST(MainFormRules, SignInUsability) {
    // A missing key does no harm, but one of the wrong type or out of range does. 4294967296 is
    // 2^32, one more than 32 unsigned bits hold. Without "access_token" the other keys are not
    // looked at, so the id "x" passes there and "abc" fails beside a token.
    struct Case {
        const char* record;
        bool usable;
    } cases[] = {
        {R"({"access_token":"t","expiretime":1700000000,"id":7})", true},
        {R"({})", true},                                              // without the keys
        {R"({"access_token":"t"})", true},                            // no "expiretime"
        {R"({"expiretime":5,"id":"x"})", true},                       // no "access_token": not read
        {R"({"access_token":{"a":1},"expiretime":1,"id":1})", false},  // token an object
        {R"({"access_token":"t","expiretime":1,"id":"abc"})", false},  // id a text
        {R"({"access_token":"t","expiretime":"soon","id":1})", false},
        {R"({"access_token":"t","expiretime":1.5e30,"id":1})", false},   // beyond 64 bits
        {R"({"access_token":"t","expiretime":1,"id":4294967296})", false},  // beyond 32 bits
        {R"({"access_token":"t","expiretime":1})", true},               // a missing id reads as 0
        {R"([1,2,3])", false},                                          // not an object
        {R"("text")", false},
    };
    for (const Case& c : cases) EXPECT_EQ(shell::SignInUsable(Parse(c.record)), c.usable) << c.record;
    EXPECT_TRUE(shell::SignInUsable(Json::Value()));  // null: nothing to read
    // The signed-out record holds both keys with the right types.
    EXPECT_TRUE(shell::SignInUsable(UserInfoStore::signed_out_record()));
}

TEST(MainFormRules, StartDecisions) {
    // The main window stays hidden only when three things hold together: the sign-in is usable,
    // the program started with the system, and the autorun text is neither empty nor "0". The rows
    // change one of these at a time and the window shows again.
    struct Case {
        bool usable;
        bool with_windows;
        const char* autorun_tray;
        StartDecision want;
    } cases[] = {
        {true, true, "1", {true, false, false, false}},   // to the tray
        {true, true, "0", {true, true, false, false}},
        {true, true, "", {true, true, false, false}},
        {true, true, "2", {true, false, false, false}},   // any non-empty text other than "0"
        {true, false, "1", {true, true, false, false}},   // a start by hand always shows
        {false, true, "1", {false, true, true, true}},    // unusable: main and login shown
        {false, false, "", {false, true, true, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shell::DecideStart(c.usable, c.with_windows, c.autorun_tray), c.want)
            << c.usable << c.with_windows << "'" << c.autorun_tray << "'";
    // A megabyte of text is no "0" either.
    EXPECT_FALSE(shell::DecideStart(true, true, std::string(1 << 20, 'x')).show_main);
}

TEST(MainFormRules, Sizes) {
    // The full size is 1275 by 813. 768 is too low for it, so the height becomes 768 - 28 = 740
    // while the width still fits. With scaling on at 150 both grow by half: 1275 to 1912.5,
    // rounded to 1913, and 740 to 1110.
    EXPECT_EQ(shell::InitialSize({1366, 768}, false, 100), (WindowSize{1275, 740}));
    EXPECT_EQ(shell::InitialSize({1366, 768}, true, 100), (WindowSize{1275, 740}));
    EXPECT_EQ(shell::InitialSize({1366, 768}, true, 150), (WindowSize{1913, 1110}));
    EXPECT_EQ(shell::InitialSize({1366, 768}, false, 150), (WindowSize{1275, 740}));  // scaling off
    // The work area is compared with the unscaled 1275 by 813, so this one counts as large enough
    // even at 150. An empty size means that nothing needs changing; a work area of exactly 1275 by
    // 813 gives it too.
    EXPECT_EQ(shell::InitialSize({1920, 1040}, true, 150), (WindowSize{}));          // the skin's size
    EXPECT_EQ(shell::InitialSize({1275, 813}, false, 100), (WindowSize{}));
    // Only the side that is short gives way: 1024 - 28 = 996, while the height of 900 leaves room
    // for the full 813.
    EXPECT_EQ(shell::InitialSize({1024, 900}, false, 100), (WindowSize{996, 813}));
    EXPECT_EQ(shell::InitialSize({1280, 813}, false, 100), (WindowSize{}));

    // 1303 by 841 is 28 more each way than the full size. It comes down to 1275 by 813 where there
    // is room, and to a height of 768 on the lower work area. A smaller minimum is kept on a large
    // work area, yet on 800 by 600 the work area itself becomes the minimum, even for one of 0.
    EXPECT_EQ(shell::MinTrackSize({1366, 768}, {1303, 841}), (WindowSize{1275, 768}));
    EXPECT_EQ(shell::MinTrackSize({1920, 1040}, {1303, 841}), (WindowSize{1275, 813}));
    EXPECT_EQ(shell::MinTrackSize({1920, 1040}, {28, 28}), (WindowSize{28, 28}));  // the skin's stays
    EXPECT_EQ(shell::MinTrackSize({1275, 813}, {400, 300}), (WindowSize{400, 300}));
    EXPECT_EQ(shell::MinTrackSize({800, 600}, {0, 0}), (WindowSize{800, 600}));
}

TEST(MainFormRules, TheMainWindowStartsAtItsFinalSizeInsideTheWorkArea) {
    // The size is first raised to the minimum, then centred, then kept inside the work area. First
    // row: 740 rises to 768, the left edge is (1366 - 1275) / 2 = 45 with the half dropped, and
    // the right edge 45 + 1275 = 1320. In the third row the work area's own corner is added: 64 +
    // 322 = 386 and 32 + 133 = 165. In the last, 1024 by 768 is cut to 1000 by 700.
    const struct {
        WindowSize size, min_track;
        ScreenRect work, placed;
    } cases[] = {
        // Centred at 740 high it would grow to 768 and end 14 px below the screen.
        {{1275, 740}, {1275, 768}, {0, 0, 1366, 768}, {45, 0, 1320, 768}},
        {{1275, 813}, {1275, 813}, {0, 0, 1920, 1080}, {322, 133, 1597, 946}},
        // A work area beside a panel, and one smaller than the window can be.
        {{1275, 813}, {1275, 813}, {64, 32, 1984, 1112}, {386, 165, 1661, 978}},
        {{996, 740}, {1024, 768}, {0, 0, 1000, 700}, {0, 0, 1000, 700}},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::PlaceInWorkArea(c.size, c.min_track, c.work), c.placed) << c.work.right;
}

TEST(MainFormRules, QrPopupCounterAndArea) {
    // The window is in screen coordinates and the button in the window's own, so the expected top
    // is 50 + 32 = 82. The pop-up measures 335 by 280, and its right edge lies 18 inside the
    // window's 1375.
    const ScreenRect window{100, 50, 1375, 863};
    const ScreenRect button{400, 0, 440, 32};
    const ScreenRect area = shell::QrPopupArea(window, button);
    EXPECT_EQ(area, (ScreenRect{1022, 82, 1357, 362}));

    // The count rises by one at each real change between open and closed, so an odd count means
    // open and an even one closed. Each method returns true only when it made such a change;
    // repeated calls return false and leave the count alone.
    shell::QrPopupCounter c;
    EXPECT_TRUE(c.Enter());  // the pointer reaches the button: open
    EXPECT_EQ(c.count(), 1);
    EXPECT_FALSE(c.Click());  // a click while open changes nothing
    EXPECT_EQ(c.count(), 1);
    // The point (1100, 100) lies within 1022 to 1357 and 82 to 362, so the pointer is on its way
    // into the pop-up. Closing here would make the pop-up impossible to reach.
    EXPECT_FALSE(c.Leave(area, 1100, 100));  // leaving into the pop-up keeps it
    EXPECT_EQ(c.count(), 1);
    EXPECT_TRUE(c.Leave(area, 10, 10));  // leaving elsewhere closes it
    EXPECT_EQ(c.count(), 2);
    EXPECT_FALSE(c.Leave(area, 10, 10));
    EXPECT_TRUE(c.Click());  // a click while closed opens again
    EXPECT_EQ(c.count(), 3);
    EXPECT_TRUE(c.Close());
    EXPECT_FALSE(c.Close());
    EXPECT_EQ(c.count(), 4);
    EXPECT_FALSE(c.open());
}

TEST(PageContextMenu, ClearedForPagesAndFrames) {
    for (uint32_t flags : {0u, 1u, 2u, 3u, 4u, 5u}) {
        for (bool items : {false, true}) {
            vux_comp::ContextMenuParams params;
            params.type_flags = flags;
            vux_comp::ContextMenuModel model(items ? std::vector<std::string>{"Back", "Reload"}
                                                   : std::vector<std::string>{});
            ClearPageContextMenu(params, model);
            // Either of the two lowest flag bits clears the menu, whatever else is set: 5 is 4 + 1
            // and clears, 4 alone does not. An empty menu must not report a change, so `cleared`
            // also asks for items.
            const bool cleared = items && (flags & 3u) != 0;
            EXPECT_EQ(model.GetCount(), items && !cleared ? 2u : 0u) << flags << items;
            EXPECT_EQ(model.changed(), cleared) << flags << items;
        }
    }
}

// ---- the hide/show hot key

// The system's hot keys, recorded; a key can be made to fail with an errno.
struct FakeHotKeys : shell::GlobalHotKeys {
    // Follows the interface's rule for failures: return 0 and leave the reason in errno. The
    // 0xC001 of a success is the 49153 that the expected call texts show.
    uint16_t AddAtom(const std::string& name) override {
        calls.push_back("atom " + name);
        if (atom_error) {
            errno = atom_error;
            return 0;
        }
        return 0xC001;
    }
    bool Unregister(uint16_t id) override {
        calls.push_back("unregister " + std::to_string(id));
        return true;
    }
    bool Register(uint16_t id, uint32_t modifiers, int32_t key) override {
        // Recorded before the failure check, so that a refused grab shows up in `calls` as well.
        calls.push_back("register " + std::to_string(id) + " " + std::to_string(modifiers) + " " + std::to_string(key));
        if (register_error) {
            errno = register_error;
            return false;
        }
        return true;
    }
    std::vector<std::string> calls;
    // Zero lets the call succeed; any other value is the errno it fails with. Tests may change it
    // between two calls to Apply().
    int atom_error = 0;
    int register_error = 0;
};

HotKeyEntry HideShow(int32_t key, bool ctrl, bool alt) { return {key, ctrl, alt, "hide_or_show", true}; }

TEST(HideShowHotKey, RefusedSettingsAndFailures) {
    const std::string bad = "隐藏/显示主窗口热键的设置有误。";
    struct Case {
        const char* name;
        std::vector<HotKeyEntry> list;
        int atom_error, register_error;
        std::string error;
        std::vector<std::string> calls;
    };
    // The atom is made before the settings are checked, so it appears even in the cases refused
    // for their entry, and no grab follows there. In "register 49153 3 89" the 3 is Ctrl (2) plus
    // Alt (1), and 89 is 0x59. The error texts end in the errno.
    const Case cases[] = {
        {"no entry", {{0x59, true, true, "search", true}}, 0, 0, bad, {"atom AtomForHideOrShowMainWindowHotKey"}},
        {"no modifier", {HideShow(0x59, false, false)}, 0, 0, bad, {"atom AtomForHideOrShowMainWindowHotKey"}},
        {"key 0", {HideShow(0, true, true)}, 0, 0, bad, {"atom AtomForHideOrShowMainWindowHotKey"}},
        {"no atom", {HideShow(0x59, true, true)}, ENOSPC, 0,
         "在为“隐藏/显示主窗口热键”热键准备Atom时发生了错误" + std::to_string(ENOSPC),
         {"atom AtomForHideOrShowMainWindowHotKey"}},
        {"grab fails", {HideShow(0x59, true, true)}, 0, EBUSY,
         "在注册“隐藏/显示主窗口热键”热键时发生了错误" + std::to_string(EBUSY),
         {"atom AtomForHideOrShowMainWindowHotKey", "register 49153 3 89"}},
    };
    for (const Case& c : cases) {
        // A new key for each case: an object that already holds its atom does not ask for it
        // again, and the expected calls would differ.
        shell::HideShowHotKey key;
        FakeHotKeys keys;
        keys.atom_error = c.atom_error;
        keys.register_error = c.register_error;
        std::string error;
        EXPECT_FALSE(key.Apply(true, c.list, error, keys)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(keys.calls, c.calls) << c.name;
        EXPECT_FALSE(key.registered()) << c.name;
        EXPECT_FALSE(key.enabled()) << c.name;
    }
}

TEST(HideShowHotKey, SameKeysRegisterOnceAndDisablingKeepsTheGrab) {
    shell::HideShowHotKey key;
    FakeHotKeys keys;
    std::string error;
    // Catches the trace texts while it lives, so the exact message of the first grab can be
    // compared.
    platform::ScopedTraceCapture trace;
    ASSERT_TRUE(key.Apply(true, {HideShow(0x59, true, true)}, error, keys));
    EXPECT_EQ(trace.text(), "注册全局热键:0x3 - 0x59\n");
    ASSERT_TRUE(key.Apply(true, {HideShow(0x59, true, true)}, error, keys));
    // Two calls with the same keys, yet one atom and one grab: the second Apply() finds them
    // already registered.
    EXPECT_EQ(keys.calls, (std::vector<std::string>{"atom AtomForHideOrShowMainWindowHotKey", "register 49153 3 89"}));
    // Off: the grab stays, the key stops acting.
    ASSERT_TRUE(key.Apply(false, {}, error, keys));
    EXPECT_TRUE(key.registered());
    EXPECT_FALSE(key.enabled());
    EXPECT_EQ(keys.calls.size(), 2u);
    // Back on with the same keys: enabled again without a new grab.
    ASSERT_TRUE(key.Apply(true, {HideShow(0x59, true, true)}, error, keys));
    EXPECT_TRUE(key.enabled());
    EXPECT_EQ(keys.calls.size(), 2u);
    // New keys: the old grab goes first. Alt only.
    ASSERT_TRUE(key.Apply(true, {HideShow(0x48, false, true)}, error, keys));
    // The atom is kept and both grabs use the id 49153, so the old one has to be released before
    // the new one is made. Alt alone is 1, and 72 is 0x48.
    EXPECT_EQ(keys.calls, (std::vector<std::string>{"atom AtomForHideOrShowMainWindowHotKey", "register 49153 3 89",
                                                    "unregister 49153", "register 49153 1 72"}));
    EXPECT_TRUE(error.empty());
}

TEST(HideShowHotKey, TheSameKeysAfterAFailedGrabAreGrabbedAgain) {
    shell::HideShowHotKey key;
    FakeHotKeys keys;
    keys.register_error = EBUSY;
    std::string error;
    const std::string failed = "在注册“隐藏/显示主窗口热键”热键时发生了错误" + std::to_string(EBUSY);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Emptied before each try, so that the text compared below must come from this attempt and
        // not from the one before.
        error.clear();
        EXPECT_FALSE(key.Apply(true, {HideShow(0x59, true, true)}, error, keys)) << attempt;
        EXPECT_EQ(error, failed) << attempt;
    }
    keys.register_error = 0;
    EXPECT_TRUE(key.Apply(true, {HideShow(0x59, true, true)}, error, keys));
    // One atom but three grabs: the atom survives a failed grab, while the keys must not be
    // remembered as registered. Otherwise the second call would return true without trying.
    EXPECT_EQ(keys.calls, (std::vector<std::string>{"atom AtomForHideOrShowMainWindowHotKey", "register 49153 3 89",
                                                    "register 49153 3 89", "register 49153 3 89"}));
    EXPECT_TRUE(key.registered());
}

TEST(HideShowHotKey, HotKeyMessageBranches) {
    shell::HideShowHotKey key;
    FakeHotKeys keys;
    std::string error;
    platform::ScopedTraceCapture trace;
    // The id is the one the key would get, but nothing is registered yet, so the message is
    // refused with a trace.
    EXPECT_FALSE(key.OnHotKey(0xC001));
    EXPECT_EQ(trace.text(), "未设置热键或热键已注销，跳过后续执行步骤。\n");
    ASSERT_TRUE(key.Apply(true, {HideShow(0x59, true, true)}, error, keys));
    // Apply() traces its own registration; without clearing, that text would mix with the one
    // checked next.
    trace.clear();
    // Another id is passed over without a word, since it belongs to some other hot key. Only a
    // registered and enabled key with the matching id returns true.
    EXPECT_FALSE(key.OnHotKey(0xC002));
    EXPECT_EQ(trace.text(), "");
    EXPECT_TRUE(key.OnHotKey(0xC001));
    EXPECT_EQ(trace.text(), "触发隐藏/显示主窗口的全局热键。\n");
    ASSERT_TRUE(key.Apply(false, {}, error, keys));
    trace.clear();
    EXPECT_FALSE(key.OnHotKey(0xC001));
    EXPECT_EQ(trace.text(), "全局热键当前未被启用。\n");
}

// ---- keys before the page

TEST(PreKeyRules, HotKeysAndPaste) {
    // The hot key settings are shared by the whole process. Starting from the defaults and
    // enabling two entries makes the table below independent of earlier tests.
    HotKeyConfig::reset_to_defaults();
    HotKeyConfig::enable_only({"hide_or_show", "search"});
    // These are the bits of a key event's modifiers, Shift 2, Ctrl 4 and Alt 8; they are not the
    // values FakeHotKeys sees, where Alt is 1 and Ctrl 2.
    constexpr uint32_t kCtrl = 1u << 2, kAlt = 1u << 3, kShift = 1u << 1;
    using D = shell::PreKeyDecision;
    // An expected decision says whether the key is taken, which entry the page is told about, and
    // whether it is a paste. The window's own hide_or_show is taken even under the mask and with
    // no name for the page; other entries act only while no mask shows. A paste sets just the last
    // member, so the key itself goes on.
    struct Case {
        bool raw;
        uint32_t mods;
        int32_t key;
        bool mask;
        D expected;
    };
    const Case cases[] = {
        {true, kCtrl | kAlt, 0x59, false, {true, "", false}},    // hide_or_show: swallowed
        {true, kCtrl | kAlt, 0x59, true, {true, "", false}},
        {true, kCtrl, 0x46, false, {true, "search", false}},     // another entry: the page's key event
        {true, kCtrl, 0x46, true, {false, "", false}},           // not while the mask shows
        {true, kCtrl | kShift, 0x46, false, {true, "search", false}},  // Shift is not looked at
        {true, kCtrl, 0x4E, false, {false, "", false}},          // new_note is disabled
        {true, kCtrl, 86, false, {false, "", true}},             // Ctrl+V
        {true, kCtrl | kAlt, 86, false, {false, "", true}},
        {true, 0, 86, false, {false, "", false}},
        {false, kCtrl, 86, false, {false, "", false}},           // only raw key-downs
        {false, kCtrl | kAlt, 0x59, false, {false, "", false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shell::DecidePreKey(c.raw, c.mods, c.key, c.mask), c.expected)
            << c.raw << " " << c.mods << " " << c.key << " " << c.mask;
    }
    // Takes the changed settings away again, so that later tests in this process do not see only
    // two enabled entries. The checks above are not fatal, so this line is reached even when one
    // fails.
    HotKeyConfig::reset_for_testing();
}

// ---- the clipboard list

TEST(ClipboardRules, ALonePictureIsDeletedAtTheNextChange) {
    kesto::test::TempDir dir;
    // Creates a real file and returns its path, as these tests are about what remains on disk.
    auto make = [&](const std::string& name) {
        std::ofstream(dir / name) << "x";
        return (dir / name).string();
    };
    using Item = shell::ClipboardItem;
    std::vector<Item> one{{Item::kPicture, make("p.bmp"), 5}};
    // The picture's file is removed only when it is the list's single item; the list itself is
    // emptied in each case.
    shell::ClearClipboardList(one);
    EXPECT_TRUE(one.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "p.bmp"));
    // Files, or a picture among several items, stay on disk.
    std::vector<Item> files{{Item::kFile, make("a.txt"), 0}};
    std::vector<Item> mixed{{Item::kPicture, make("q.bmp"), 5}, {Item::kFile, make("b.txt"), 0}};
    shell::ClearClipboardList(files);
    shell::ClearClipboardList(mixed);
    EXPECT_TRUE(files.empty() && mixed.empty());
    for (const char* name : {"a.txt", "q.bmp", "b.txt"}) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
}

TEST(ClipboardRules, PicturePathNames) {
    // The time in the name is local, so the zone has to be fixed. Shanghai is 8 hours ahead of
    // UTC.
    kesto::test::ScopedTimeZone tz("Asia/Shanghai");
    // 2024-03-05 14:07:09 in Shanghai.
    EXPECT_EQ(shell::ClipboardPicturePath("/d/imgs/clipboard/", "0123456789abcdef0123456789abcdef", 1709618829),
              "/d/imgs/clipboard/0123456789abcdef0123456789abcdef_2024-03-05_14-07-09");
    // Time 0 is midnight UTC on 1 January 1970, which reads 08-00-00 in this zone.
    EXPECT_EQ(shell::ClipboardPicturePath("/c/", "id", 0), "/c/id_1970-01-01_08-00-00");
    const std::string made = shell::MakeClipboardPicturePath();
    // Appending "" adds a final slash, so the check below matches the whole folder name and not
    // just the beginning of a longer one. APPDATA must be set for this test.
    const std::string dir = (std::filesystem::path(getenv("APPDATA")) / "").string();
    EXPECT_EQ(made.rfind(dir, 0), 0u) << made;
    EXPECT_NE(made.find("/imgs/clipboard/"), std::string::npos) << made;
    const std::string name = std::filesystem::path(made).filename().string();
    // 32 hexadecimal digits, then "_2024-03-05_14-07-09" with 1 + 10 + 1 + 8 = 20 characters. The
    // next check finds the first character that is not a lower-case hexadecimal digit at 32, which
    // is the underscore.
    ASSERT_EQ(name.size(), 32u + 20u) << name;
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 32u) << name;
    // The folder has to exist when the path is returned, so that the caller can write the picture
    // straight away.
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(made).parent_path()));
}

// ---- the drop target

class Recorder : public WinCore::IDropTargetCallback {
public:
    int32_t OnDragEnter(int32_t x, int32_t y) override { return Log("enter", x, y); }
    int32_t OnDragOver(int32_t x, int32_t y) override { return Log("over", x, y); }
    // A leave brings no position, so the record shows 0,0.
    int32_t OnDragLeave() override { return Log("leave", 0, 0); }
    int32_t OnDrop(int32_t x, int32_t y) override { return Log("drop", x, y); }
    std::vector<std::string> events;

private:
    int32_t Log(const char* what, int32_t x, int32_t y) {
        events.push_back(std::string(what) + " " + std::to_string(x) + "," + std::to_string(y));
        // 7 is neither the 0 of the interface's defaults nor kDropFalse, so a 7 from the target
        // shows that it passed on the callback's own answer.
        return 7;
    }
};

TEST(DropTarget, AcceptedPaths) {
    kesto::test::TempDir dir;
    for (const char* name : {"a.txt", "b.PNG", "c.tx", "d.pn", "e.jpg", "nodot", "notes.TXT"})
        std::ofstream(dir / name) << "x";
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_directory(dir / "pics.png");
    // The path must exist, except in mode 0, tested below. Mode 1 looks at the name's extension,
    // even for a folder, which is why "pics.png" passes and "folder" does not; mode 2 lets the
    // folder in. A part of a listed extension is enough: ".tx" passes under ".txt;.png". "*.*"
    // anywhere in the filter admits each existing name, even one without a dot.
    struct Case {
        const char* name;
        int32_t mode;
        const char* filter;
        bool accepted;
    };
    const Case cases[] = {
        {"a.txt", 1, ".txt;.png", true},   {"b.PNG", 1, ".txt;.png", true},  {"c.tx", 1, ".txt;.png", true},
        {"d.pn", 1, ".txt;.png", true},    {"e.jpg", 1, ".txt;.png", false}, {"nodot", 1, ".txt;.png", false},
        {"notes.TXT", 1, ".TXT;.PNG", true}, {"missing.txt", 1, ".txt;.png", false},
        {"folder", 1, ".txt;.png", false}, {"folder", 2, ".txt;.png", true}, {"pics.png", 1, ".txt;.png", true},
        {"e.jpg", 1, "*.*", true},         {"nodot", 1, ".txt;*.*", true},   {"missing.txt", 1, "*.*", false},
    };
    for (const Case& c : cases) {
        WinCore::CDropTargetEx target;
        target.SetMode(c.mode);
        target.SetFilter(c.filter);
        EXPECT_EQ(target.IsAcceptedPath((dir / c.name).string()), c.accepted) << c.name << " " << c.mode;
    }
    WinCore::CDropTargetEx target;
    // The filter is kept in lower case, so ".TXT;.Png" and ".txt;.png" mean the same, and a file
    // named notes.TXT matches either.
    target.SetFilter(".TXT;.Png");
    EXPECT_EQ(target.filter(), ".txt;.png");
    EXPECT_FALSE(target.IsAcceptedPath(""));
    // "a.txt" exists, but a path with a NUL inside is refused as a whole. File functions would
    // stop at the NUL and see another path than the one given.
    EXPECT_FALSE(target.IsAcceptedPath((dir / "a.txt").string() + std::string(1, '\0') + "x"));
}

TEST(DropTarget, EffectsAndCallbacks) {
    kesto::test::TempDir dir;
    std::ofstream(dir / "notes.TXT") << "x";
    std::ofstream(dir / "photo.jpg") << "x";
    const std::string txt = (dir / "notes.TXT").string(), jpg = (dir / "photo.jpg").string();
    Recorder recorder;
    WinCore::CDropTargetEx target;
    target.SetCallback(&recorder);
    target.SetMode(1);
    target.SetFilter(".txt;.png");
    // A value that is neither of the expected effects, so the checks below pass only if the target
    // writes it.
    uint32_t effect = 9;
    // The data says whether there are files, lists them, then does the same for a text. The
    // picture is filtered out and one accepted path is enough for the copy effect.
    EXPECT_EQ(target.DragEnter({true, {jpg, txt}, false, ""}, 10, 20, &effect), 7);
    EXPECT_EQ(effect, WinCore::kDropEffectCopy);
    EXPECT_EQ(target.accepted_paths(), std::vector<std::string>{txt});
    EXPECT_EQ(target.DragOver(11, 21, &effect), 7);
    EXPECT_EQ(effect, WinCore::kDropEffectCopy);
    // A drop ends the drag: the accepted paths are emptied and the effect goes back to none, so
    // the next drag starts with nothing left over. The recorded events show that no leave follows
    // a drop.
    EXPECT_EQ(target.Drop(12, 22, &effect), 7);
    EXPECT_EQ(effect, WinCore::kDropEffectNone);
    EXPECT_TRUE(target.accepted_paths().empty());
    // The next drag: only a picture of the wrong kind, then a leave; a path as text counts too.
    target.DragEnter({true, {jpg}, false, ""}, 1, 2, &effect);
    EXPECT_EQ(effect, WinCore::kDropEffectNone);
    target.DragOver(1, 2, &effect);
    EXPECT_EQ(effect, WinCore::kDropEffectNone);
    target.DragLeave();
    target.DragEnter({false, {}, true, txt}, 3, 4, &effect);
    EXPECT_EQ(effect, WinCore::kDropEffectCopy);
    target.DragLeave();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"enter 10,20", "over 11,21", "drop 12,22", "enter 1,2",
                                                         "over 1,2", "leave 0,0", "enter 3,4", "leave 0,0"}));
    // Mode 0 takes every name unchecked; without a callback every call answers S_FALSE.
    WinCore::CDropTargetEx bare;
    // The filter is not asked either: "/no/such" does not exist and "x" has no extension, yet both
    // are accepted, with the text added after the files.
    bare.SetMode(0);
    EXPECT_EQ(bare.DragEnter({true, {"/no/such", "x"}, true, "text"}, 0, 0, &effect), WinCore::kDropFalse);
    EXPECT_EQ(effect, WinCore::kDropEffectCopy);
    EXPECT_EQ(bare.accepted_paths(), (std::vector<std::string>{"/no/such", "x", "text"}));
    EXPECT_EQ(bare.DragOver(0, 0, &effect), WinCore::kDropFalse);
    EXPECT_EQ(bare.DragLeave(), WinCore::kDropFalse);
    EXPECT_EQ(bare.Drop(0, 0, &effect), WinCore::kDropFalse);
    // The callback interface's own defaults.
    WinCore::IDropTargetCallback defaults;
    // The four answers are joined with "or", so 0 proves that each one of them is 0.
    EXPECT_EQ(defaults.OnDragEnter(0, 0) | defaults.OnDragOver(0, 0) | defaults.OnDragLeave() | defaults.OnDrop(0, 0), 0);
}

}  // namespace

namespace {

TEST(MainFormRules, LinePositionsAndTheirLayout) {
    using shell::LineLayout;
    struct Case {
        const char* layout;
        int32_t width;
        std::vector<int32_t> xs;
        LineLayout want;
    };
    // What each unusable list falls back to: -1 for the three numbers, and only the first flag of
    // the first group set.
    const LineLayout none{{-1, -1, -1}, {true, false, false}, {false, false, false}};
    // A "left" is the position itself; a "right" counts from the other edge, less the line's own
    // pixel: 1275 - 500 - 1 = 774. The layout holds the first position and then the gaps between
    // lines: 774 - 200 - 1 = 573. It takes three lines at most, so 90 is found but not used.
    // Entries with neither key are skipped, but one that cannot be read voids the whole list.
    const Case cases[] = {
        {R"([{"left":200},{"right":500}])", 1275, {200, 774}, {{200, 573, -1}, {true, true, false}, {true, true, false}}},
        {R"([{"left":700}])", 1000, {700}, none},  // beyond the width less 340
        {R"([{"left":660}])", 1000, {660}, {{660, -1, -1}, {true, false, false}, {true, false, false}}},
        {R"([{"top":5},{"left":10},{},{"left":20},{"left":40},{"left":90}])", 1000, {10, 20, 40, 90},
         {{10, 9, 19}, {true, true, true}, {true, true, true}}},
        {R"([{"left":-1}])", 1000, {-1}, none},
        {R"([])", 1000, {}, none},
        {R"({"left":10})", 1000, {}, none},    // not an array
        {R"(12)", 1000, {}, none},
        {R"([{"left":"abc"}])", 1000, {}, none},  // cannot be read
        {R"([{"left":10}, 7])", 1000, {}, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        // Two steps, checked apart: LinePositions() still returns 700 or -1, and it is
        // LayoutLines() that refuses them. At a width of 1000 the limit is 1000 - 340 = 660, and
        // 660 itself is allowed.
        const std::vector<int32_t> xs = shell::LinePositions(Parse(c.layout), c.width);
        EXPECT_EQ(xs, c.xs);
        EXPECT_EQ(shell::LayoutLines(xs, c.width), c.want);
    }
    EXPECT_TRUE(shell::LinePositions(Json::Value(), 1000).empty());
}

TEST(MainFormRules, RedirectAndSignIn) {
    EXPECT_EQ(shell::RedirectView("-todo -note"), "note");
    EXPECT_EQ(shell::RedirectView("-todo"), "todo");
    EXPECT_EQ(shell::RedirectView("-arn"), "");
    EXPECT_EQ(shell::RedirectView(""), "");

    // Only a whole number counts as a user id, and -100 is refused although it is one. A text of
    // digits, a fraction, null, a missing key or a record that is no object all mean no sign-in.
    struct SignIn {
        const char* record;
        bool signs_in;
    } records[] = {
        {R"({"user_id":12345})", true},  {R"({"user_id":-100})", false}, {R"({"user_id":"12345"})", false},
        {R"({"user_id":null})", false},  {R"({})", false},               {R"([1])", false},
        {R"("text")", false},            {R"({"user_id":1.5})", false},
    };
    for (const SignIn& r : records) EXPECT_EQ(shell::SignsIn(Parse(r.record)), r.signs_in) << r.record;
}

TEST(MainFormRules, ExtensionPayloadsAndCopyDataTexts) {
    // Two separate answers: `parsed` says that the payload is JSON, `has_message` that it is an
    // object whose "message" is a text. Valid JSON of another shape is therefore parsed without a
    // message. Bytes that are not UTF-8 come through unchanged.
    struct Case {
        std::string payload;
        bool parsed;
        bool has_message;
        std::string message;
    } cases[] = {
        {R"({"message":"abc"})", true, true, "abc"},
        {R"({"text":"abc"})", true, false, ""},
        {R"({"message":{"a":1}})", true, false, ""},
        {R"(["message"])", true, false, ""},
        {"", false, false, ""},
        {"{\"message\":", false, false, ""},
        {std::string(100000, '[') + std::string(100000, ']'), false, false, ""},  // deeper than allowed
        {"{\"message\":\"\xff\xfe\"}", true, true, "\xff\xfe"},
    };
    for (const Case& c : cases) {
        // Cut to 40 characters, as one payload is 200000 brackets long and would flood a failure's
        // output.
        SCOPED_TRACE(c.payload.substr(0, 40));
        const shell::ExtensionNote note = shell::ParseExtensionPayload(c.payload);
        EXPECT_EQ(note.parsed, c.parsed);
        EXPECT_EQ(note.has_message, c.has_message);
        EXPECT_EQ(note.message, c.message);
    }
    // The text ends at the first NUL, whatever the length says: 7 bytes go in and "abc" comes out.
    // Without a NUL all of it is taken, and a lone NUL gives an empty text.
    EXPECT_EQ(shell::CopyDataText(std::string("abc\0def", 7)), "abc");
    EXPECT_EQ(shell::CopyDataText("abc"), "abc");
    EXPECT_EQ(shell::CopyDataText(std::string("\0", 1)), "");
}

TEST(MainFormRules, NoticeClearReasons) {
    using shell::NoticeClear;
    // reason -> {with the pop-up, without it}
    const struct {
        int64_t reason;
        // Reasons 1 to 5 do something only with the pop-up: 1 and 2 set the first flag, 3 to 5
        // both. The others, 0, 6 and -1, set just the second flag, with the pop-up or without it.
        NoticeClear with, without;
    } cases[] = {
        {0, {false, true}, {false, true}}, {1, {true, false}, {false, false}}, {2, {true, false}, {false, false}},
        {3, {true, true}, {false, false}}, {4, {true, true}, {false, false}},  {5, {true, true}, {false, false}},
        {6, {false, true}, {false, true}}, {-1, {false, true}, {false, true}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell::DecideNoticeClear(c.reason, true), c.with) << c.reason;
        EXPECT_EQ(shell::DecideNoticeClear(c.reason, false), c.without) << c.reason;
    }
}

}  // namespace

namespace {

// Starts `program` (no arguments but a long sleep), as `uid` when it is not -1.
pid_t StartDummy(const std::string& program, uid_t uid = static_cast<uid_t>(-1)) {
    const pid_t pid = ::fork();
    // The child leaves through exec or _exit and never returns into gtest; _exit also skips the
    // exit handlers and buffered output copied from the parent. Code 3 means that the user could
    // not be changed, 4 that the program could not be started.
    if (pid == 0) {
        // The group goes first: once the user id is given up, the process may no longer change its
        // group.
        if (uid != static_cast<uid_t>(-1) && (::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(3);
        ::execl(program.c_str(), program.c_str(), "600", static_cast<char*>(nullptr));
        ::_exit(4);
    }
    return pid;
}

bool Running(pid_t pid) {
    int status = 0;
    // Works for this process's own children only. waitpid gives 0 while the child runs; when it
    // has ended, this call also reaps it, and a later waitpid for the same id fails.
    return ::waitpid(pid, &status, WNOHANG) == 0;
}

// A process of the same program that is not ours: started through a child that exits at once,
// so it belongs to init. Its id comes back through a pipe.
pid_t StartOrphan(const std::string& program) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t middle = ::fork();
    if (middle == 0) {
        // The dummy loses its parent when the middle process exits. The caller waits for that exit
        // before returning, so the dummy is already an orphan when the test sees its id.
        const pid_t pid = StartDummy(program);
        (void)!::write(fds[1], &pid, sizeof pid);
        ::_exit(0);
    }
    ::close(fds[1]);
    pid_t pid = -1;
    // The write end was closed just before, so if the fork failed this sees the end of the pipe
    // and does not wait forever. A short read also becomes -1.
    if (::read(fds[0], &pid, sizeof pid) != sizeof pid) pid = -1;
    ::close(fds[0]);
    ::waitpid(middle, nullptr, 0);
    return pid;
}

bool Alive(pid_t pid) {
    // Signal 0 sends nothing and only asks whether the process exists. A zombie still exists,
    // hence the look at its state below. Unlike Running(), this works for processes that are not
    // our children.
    if (::kill(pid, 0) != 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The line reads like "12 (name) S 1": the name may itself hold a bracket, so the last one
    // counts, and the state letter is two characters after it. An empty line, from a process that
    // has just gone, gives false.
    const size_t paren = line.rfind(')');
    return paren != std::string::npos && line.size() > paren + 2 && line[paren + 2] != 'Z';
}

TEST(ChildProcesses, OnlyTheCallersDescendantsEndNeverAnotherInstanceOfTheSameName) {
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X's.
    char folder[] = "/tmp/kesto-children-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    ::chmod(folder, 0755);
    // A private copy of sleep with this process's id in its name, so that the exe links checked
    // below cannot match a program from another run.
    const std::string program = std::string(folder) + "/kesto-dummy-" + std::to_string(::getpid());
    std::filesystem::copy_file("/bin/sleep", program);
    ::chmod(program.c_str(), 0755);

    // Two children, one of them with a child of its own; and another instance of the same name.
    const pid_t child = StartDummy(program);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // This child never calls exec and keeps running the test's own program. Counting it among the
    // ended ones shows that descent decides and not the program's name.
    const pid_t parent = ::fork();
    if (parent == 0) {
        const pid_t grandchild = StartDummy(program);
        (void)!::write(fds[1], &grandchild, sizeof grandchild);
        ::waitpid(grandchild, nullptr, 0);
        ::_exit(0);
    }
    ::close(fds[1]);
    pid_t grandchild = -1;
    // Waits until the parent has written the id, so the grandchild has been forked before anything
    // is ended.
    ASSERT_EQ(::read(fds[0], &grandchild, sizeof grandchild), static_cast<ssize_t>(sizeof grandchild));
    ::close(fds[0]);
    const pid_t other = StartOrphan(program);
    ASSERT_GT(other, 0);
    // Reads the link to the program a process runs. With the error code, a process that has gone
    // gives an empty path and no exception. The loops below also stop when a dummy dies early, so
    // a failed start ends in a failed check and not in a hang.
    const auto exe_is = [&](pid_t pid) {
        std::error_code ec;
        return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string() == program;
    };
    // Each dummy is the program once its exec has replaced the fork's image.
    while (!exe_is(child) && Running(child)) std::this_thread::yield();
    while (!exe_is(other) && Alive(other)) std::this_thread::yield();
    while (!exe_is(grandchild) && Alive(grandchild)) std::this_thread::yield();

    EXPECT_EQ(KillChildProcesses(), 3);  // the child, the parent and its grandchild
    int status = 0;
    // waitpid can return this id only if KillChildProcesses() ended the child without reaping it;
    // the same holds for the parent below.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // The parent has to be ended by the signal as well. Had the grandchild gone first with the
    // parent still running, the parent's own wait would have returned and it could have exited
    // with 0.
    ASSERT_EQ(::waitpid(parent, &status, 0), parent);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // Not our child, so it cannot be waited for here. Alive() takes a zombie as ended, so it does
    // not matter whether anyone has reaped it yet.
    EXPECT_FALSE(Alive(grandchild));
    EXPECT_TRUE(Alive(other)) << "another instance of the program was ended";
    // Both children are reaped and the orphan is no descendant, so a second call finds nothing to
    // end.
    EXPECT_EQ(KillChildProcesses(), 0);

    ::kill(other, SIGKILL);
    std::filesystem::remove_all(folder);
}

// The header's middle buttons (the developer tools, the widget switch, feedback, service,
// settings, menu) in the room a narrow window leaves: the middle ones give way first.
TEST(MainFormRules, HeaderMiddleGivesWayFromTheMiddle) {
    const std::vector<int32_t> widths{72, 96, 72, 72, 72, 72};  // 456 with a gap of 4 after each, 480
    struct Case {
        int32_t room;
        std::vector<bool> shown;
    };
    // Each button takes its width plus the gap, and they go in the order 2, 3, 1, 4, 0, 5, counted
    // from 0. Without button 2 the row needs 480 - 76 = 404, without 3 it needs 328, without 1
    // 228, then 152 and 76. So a room of 404 still holds five, 403 only four, and 75 is one short
    // of the last button.
    const Case cases[] = {
        {2000, {true, true, true, true, true, true}},
        {480, {true, true, true, true, true, true}},
        {479, {true, true, false, true, true, true}},
        {404, {true, true, false, true, true, true}},
        {403, {true, true, false, false, true, true}},
        {300, {true, false, false, false, true, true}},
        {100, {false, false, false, false, false, true}},
        {75, {false, false, false, false, false, false}},
        {0, {false, false, false, false, false, false}},
        {-50, {false, false, false, false, false, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(shell::HeaderMiddleShown(c.room, widths, 4), c.shown) << c.room;
    EXPECT_TRUE(shell::HeaderMiddleShown(10, {}, 4).empty());
    // The three need 76 + 34 + 76 = 186. Without the middle one it is still 152, more than 110, so
    // the right one goes too and 76 fits.
    EXPECT_EQ(shell::HeaderMiddleShown(110, {72, 30, 72}, 4), (std::vector<bool>{true, false, false}))
        << "an odd count: the middle one, then the one right of it";
}

}  // namespace
