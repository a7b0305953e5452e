// Window creation and destruction, handles, classes, longs and properties.

#include <gtest/gtest.h>

#include "tests/platform/window/window_test_util.h"

namespace kesto::test {
namespace {

using namespace platform;

using Lifecycle = WindowTest;

// Creation messages arrive before CreateWindowEx returns, so the handler is installed first and
// collects the parameter from both. Other messages are left alone because their lparam is no
// CreateStruct.
TEST_F(Lifecycle, CreationSendsNcCreateThenCreateWithTheCreateParameter) {
    int tag = 0;
    std::vector<void*> params;
    rec().handler = [&](const Msg& m) -> std::optional<LResult> {
        if (m.message == WM_NCCREATE || m.message == WM_CREATE)
            params.push_back(reinterpret_cast<CreateStruct*>(m.lparam)->create_params);
        return std::nullopt;
    };
    const WindowHandle h = CreateWindowEx(0, u"plain", u"title", WS_POPUP, 10, 20, 200, 100, {}, &tag);
    ASSERT_TRUE(h);
    EXPECT_TRUE(IsWindow(h));
    const auto seq = rec().Messages(h);
    // Stops the test before the indexing below could run past the end. Only the first four
    // messages are pinned; more may follow them.
    ASSERT_GE(seq.size(), 4u);
    EXPECT_EQ(seq[0], WM_NCCREATE);
    EXPECT_EQ(seq[1], WM_CREATE);
    EXPECT_EQ(seq[2], WM_SIZE);
    EXPECT_EQ(seq[3], WM_MOVE);
    // Comparing with a vector of exactly two addresses also proves that each message came once.
    EXPECT_EQ(params, (std::vector<void*>{&tag, &tag}));
    EXPECT_FALSE(IsWindowVisible(h));  // no WS_VISIBLE
    Rect r;
    ASSERT_TRUE(GetWindowRect(h, &r));
    // The call takes a size, the rectangle holds edges: right is 10 + 200 = 210, bottom is 20 +
    // 100 = 120.
    EXPECT_EQ(r, (Rect{10, 20, 210, 120}));
    EXPECT_EQ(GetWindowText(h), u"title");
    // The window was created as "plain", yet the class name comes back in the spelling it was
    // registered with.
    EXPECT_EQ(GetClassName(h), u"Plain");
}

TEST_F(Lifecycle, CreateAnsweringMinusOneGivesNoWindow) {
    // Taken from inside WM_CREATE, since the failed call returns no handle to ask about.
    WindowHandle seen;
    rec().handler = [&](const Msg& m) -> std::optional<LResult> {
        if (m.message == WM_CREATE) {
            seen = m.window;
            return -1;
        }
        return std::nullopt;
    };
    EXPECT_FALSE(Make());
    ASSERT_TRUE(seen);
    EXPECT_FALSE(IsWindow(seen));
    // By WM_CREATE the window already exists, so refusing there takes it down with both destroy
    // messages. A refusal at WM_NCCREATE, in the next test, skips WM_DESTROY.
    EXPECT_EQ(rec().Messages(seen), (std::vector<uint32_t>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_EQ(fake.window(seen)->destroyed, true);
    EXPECT_FALSE(GetTopWindow());
}

TEST_F(Lifecycle, NcCreateAnsweringZeroGivesNoWindow) {
    rec().handler = [&](const Msg& m) -> std::optional<LResult> {
        if (m.message == WM_NCCREATE) return 0;
        return std::nullopt;
    };
    EXPECT_FALSE(Make());
    ASSERT_FALSE(rec().log.empty());
    // Make returned nothing, so the handle comes from the first logged message; the assertion
    // above keeps log[0] valid.
    EXPECT_EQ(rec().Messages(rec().log[0].window), (std::vector<uint32_t>{WM_NCCREATE, WM_NCDESTROY}));
}

TEST_F(Lifecycle, UnknownClassCreatesNothing) {
    EXPECT_FALSE(Make({0, 0, 10, 10}, u"NoSuchClass"));
    // With no message and no backend call logged, the class lookup must fail before anything is
    // built that would need undoing.
    EXPECT_TRUE(rec().log.empty());
    EXPECT_TRUE(fake.calls().empty());
}

TEST_F(Lifecycle, RegisteringTwiceSucceedsAndKeepsTheFirst) {
    WindowClass c;
    c.name = u"PLAIN";
    // A procedure other than the recorder's, so the lookup below can tell which registration won.
    // The name differs from the first only in case and still counts as the same class.
    c.procedure = [](WindowHandle, uint32_t, WParam, LParam) -> LResult { return 0; };
    EXPECT_TRUE(RegisterClass(c));
    WindowClass found;
    ASSERT_TRUE(GetClassInfo(u"plain", &found));
    EXPECT_EQ(found.procedure, &Recorder::Proc);
    EXPECT_FALSE(RegisterClass(WindowClass{}));
}

TEST_F(Lifecycle, DestructionSendsDestroyThenNcDestroyAndKillsTheHandle) {
    const WindowHandle h = Make();
    ASSERT_TRUE(h);
    // Starts false, so the test also fails if WM_NCDESTROY never comes. The handle must still be
    // valid during that message and dies only after it.
    bool alive_in_ncdestroy = false;
    rec().handler = [&](const Msg& m) -> std::optional<LResult> {
        if (m.message == WM_NCDESTROY) alive_in_ncdestroy = IsWindow(m.window);
        return std::nullopt;
    };
    Clear();
    EXPECT_TRUE(DestroyWindow(h));
    const auto seq = rec().Messages(h);
    ASSERT_GE(seq.size(), 2u);
    EXPECT_EQ(seq[seq.size() - 2], WM_DESTROY);
    EXPECT_EQ(seq.back(), WM_NCDESTROY);
    EXPECT_TRUE(alive_in_ncdestroy);
    EXPECT_FALSE(IsWindow(h));
    // A dead handle is harmless to use: posting and destroying report false, sending answers 0.
    EXPECT_FALSE(PostMessage(h, WM_USER, 1, 2));
    EXPECT_FALSE(DestroyWindow(h));
    EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 0);
    // Ids are never reused.
    const WindowHandle next = Make();
    // Greater, not just different: ids only grow here, so a stale handle cannot come to name a
    // newer window.
    EXPECT_GT(next.id, h.id);
}

TEST_F(Lifecycle, AMessageQueuedForAWindowThatDiesReachesTheDropHookOnce) {
    const WindowHandle h = Make();
    const WindowHandle other = Make();
    std::vector<Msg> dropped;
    SetDropHook([&](WindowHandle w, uint32_t m, WParam wp, LParam lp) { dropped.push_back({w, m, wp, lp}); });
    int payload = 7;
    ASSERT_TRUE(PostMessage(h, WM_USER + 5, 42, reinterpret_cast<LParam>(&payload)));
    // The second window's message shows that the drop picks out the dead window's messages and
    // leaves the rest of the queue in place.
    ASSERT_TRUE(PostMessage(other, WM_USER + 6, 1, 1));
    DestroyWindow(h);
    Clear();
    fake.RunUntilIdle();
    // Counted after the queue has run, so the test holds whether the message is dropped at
    // destruction or when its turn comes.
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].window, h);
    EXPECT_EQ(dropped[0].message, WM_USER + 5);
    EXPECT_EQ(dropped[0].wparam, 42u);
    EXPECT_EQ(dropped[0].lparam, reinterpret_cast<LParam>(&payload));  // pointer-wide, whole
    // Never delivered anywhere else; the other window's message arrives.
    EXPECT_TRUE(rec().Find(h, WM_USER + 5).empty());
    EXPECT_TRUE(rec().Find(other, WM_USER + 5).empty());
    EXPECT_EQ(rec().Find(other, WM_USER + 6).size(), 1u);
}

TEST_F(Lifecycle, MessagesStillQueuedAtShutdownGoToTheDropHook) {
    int dropped = 0;
    {
        ScopedFakeBackend inner;  // replaces the fixture's backend for this block
        Register(u"Plain", 0);
        const WindowHandle h = Make();
        // Adds 1 for WM_USER and 0 for anything else, so other messages left in the queue cannot
        // disturb the count.
        SetDropHook([&](WindowHandle, uint32_t m, WParam, LParam) { dropped += m == WM_USER; });
        // No loop runs after this post, so the message is still queued when `inner` goes out of
        // scope, and that is what must hand it to the hook.
        PostMessage(h, WM_USER, 0, 0);
    }
    EXPECT_EQ(dropped, 1);
    InstallNativeBackend(&fake);
}

TEST_F(Lifecycle, DestroyingAnOwnerDestroysWhatItOwnsFirst) {
    const WindowHandle owner = Make();
    const WindowHandle owned = Make({0, 0, 10, 10}, u"Plain", WS_POPUP, WS_EX_TOOLWINDOW, owner);
    ASSERT_TRUE(owned);
    EXPECT_EQ(GetWindow(owned, GW_OWNER), owner);
    // The style bits given at creation must reach the backend as flags, and the owner with them.
    EXPECT_TRUE(fake.window(owned)->flags.popup);
    EXPECT_TRUE(fake.window(owned)->flags.tool);
    EXPECT_EQ(fake.window(owned)->flags.owner, owner);
    Clear();
    DestroyWindow(owner);
    std::vector<std::pair<uint64_t, uint32_t>> order;
    // WM_NCDESTROY is the last message a window gets, so the order of these is the order in which
    // the windows ended.
    for (const Msg& m : rec().log)
        if (m.message == WM_NCDESTROY) order.push_back({m.window.id, m.message});
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0].first, owned.id);
    EXPECT_EQ(order[1].first, owner.id);
}

TEST_F(Lifecycle, DestroyInsideDestroyIsRefused) {
    const WindowHandle h = Make();
    // Starts true, so a WM_DESTROY that never arrives fails the test as well.
    bool nested = true;
    rec().handler = [&](const Msg& m) -> std::optional<LResult> {
        if (m.message == WM_DESTROY) nested = DestroyWindow(m.window);
        return std::nullopt;
    };
    EXPECT_TRUE(DestroyWindow(h));
    EXPECT_FALSE(nested);
    // Exactly one: the refused inner call must not start a second teardown.
    EXPECT_EQ(rec().Find(h, WM_NCDESTROY).size(), 1u);
}

TEST_F(Lifecycle, LongsAndPropertiesKeepPointerWidthValues) {
    const WindowHandle h = Make();
    int object = 0;
    // The address of a local fills a whole pointer, so a store that kept only 32 bits would show
    // up on a 64-bit build.
    const intptr_t wide = reinterpret_cast<intptr_t>(&object);
    // The setter returns the previous value, which is 0 for a long not set before.
    EXPECT_EQ(SetWindowLongPtr(h, GWL_USERDATA, wide), 0);
    EXPECT_EQ(GetWindowLongPtr(h, GWL_USERDATA), wide);
    EXPECT_TRUE(SetProp(h, u"WndX", &object));
    EXPECT_EQ(GetProp(h, u"WndX"), &object);
    // Property names are matched by case, unlike class names.
    EXPECT_EQ(GetProp(h, u"wndx"), nullptr);
    EXPECT_EQ(RemoveProp(h, u"WndX"), &object);
    EXPECT_EQ(GetProp(h, u"WndX"), nullptr);

    // Styles: visibility stays the layer's; the caption bits can be dropped.
    const uint32_t style = static_cast<uint32_t>(GetWindowLong(h, GWL_STYLE));
    EXPECT_TRUE(style & WS_VISIBLE);
    // Tries to clear WS_VISIBLE while adding the caption; the window must stay visible all the
    // same.
    SetWindowLong(h, GWL_STYLE, static_cast<int32_t>((style | WS_CAPTION) & ~WS_VISIBLE));
    EXPECT_TRUE(IsWindowVisible(h));
    SetWindowLong(h, GWL_STYLE, GetWindowLong(h, GWL_STYLE) & ~static_cast<int32_t>(WS_CAPTION));
    EXPECT_EQ(static_cast<uint32_t>(GetWindowLong(h, GWL_STYLE)) & WS_CAPTION, 0u);

    SetWindowLong(h, GWL_EXSTYLE, static_cast<int32_t>(WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW));
    // The backend's flags follow the extended style at once, with no message loop in between.
    EXPECT_TRUE(fake.window(h)->flags.transparent);
    EXPECT_TRUE(fake.window(h)->flags.tool);
    EXPECT_EQ(GetWindowLongPtr(WindowHandle(12345), GWL_USERDATA), 0);
}

TEST_F(Lifecycle, FindWindowByClassInThisProcess) {
    const WindowHandle a = Make();
    const std::u16string title = u"t";
    EXPECT_EQ(FindWindow(u"PLAIN"), a);
    // The title is an optional second filter: without it any window of the class matches, with it
    // the text must match too.
    EXPECT_EQ(FindWindow(u"Plain", &title), a);
    const std::u16string other = u"x";
    EXPECT_FALSE(FindWindow(u"Plain", &other));
    EXPECT_FALSE(FindWindow(u"Dbl"));
    DestroyWindow(a);
    EXPECT_FALSE(FindWindow(u"Plain"));
}

TEST_F(Lifecycle, RegisteredMessagesAreStablePerName) {
    const uint32_t a = RegisterWindowMessage(u"KestoPing");
    // 0xC000 is where Win32 starts the numbers of registered messages, above WM_USER and the
    // application's own, so the two cannot collide.
    EXPECT_GE(a, 0xC000u);
    EXPECT_EQ(RegisterWindowMessage(u"kestoping"), a);
    EXPECT_NE(RegisterWindowMessage(u"KestoPong"), a);
    EXPECT_EQ(RegisterWindowMessage(u""), 0u);
}

}  // namespace
}  // namespace kesto::test
