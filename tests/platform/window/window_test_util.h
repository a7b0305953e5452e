/*
 * Routes the messages of test windows through one recording procedure, so that a test can inspect
 * them or answer them itself. The fixture empties the shared Recorder and registers two window
 * classes that use Recorder::Proc, and Make creates windows of them. Each message then passes
 * through Proc into the log and on to the handler or the default procedure. The log and handler
 * are static and outlive a single test, which is why SetUp resets them.
 */
#pragma once
// A recording window procedure and a fixture with the fake backend installed.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/fake/fake_backend.h"
#include "platform/window/window.h"

namespace kesto::test {

struct Msg {
    platform::WindowHandle window;
    uint32_t message = 0;
    platform::WParam wparam = 0;
    platform::LParam lparam = 0;
    void* native = nullptr;
};

// Every message any window of the recording class gets; a handler may answer instead of
// DefWindowProc.
struct Recorder {
    std::vector<Msg> log;
    std::function<std::optional<platform::LResult>(const Msg&)> handler;

    static Recorder& Get() {
        static Recorder r;
        return r;
    }

    static platform::LResult Proc(platform::WindowHandle h, uint32_t m, platform::WParam w,
                                  platform::LParam l) {
        Msg msg{h, m, w, l, platform::CurrentNativeEvent()};
        // Logged before the handler runs, so answered messages are recorded too, and messages sent
        // from inside a handler follow the one that caused them.
        Get().log.push_back(msg);
        if (Get().handler) {
            auto handler = Get().handler;  // a handler may replace itself
            // An empty optional means the handler has no answer and the message goes on to
            // DefWindowProc. A returned 0 is an answer and stops there.
            if (auto r = handler(msg)) return *r;
        }
        return platform::DefWindowProc(h, m, w, l);
    }

    // The messages of `window` among `only` (all when empty), in order.
    std::vector<uint32_t> Messages(platform::WindowHandle window, std::vector<uint32_t> only = {}) const {
        std::vector<uint32_t> out;
        for (const Msg& m : log) {
            if (m.window != window) continue;
            if (!only.empty() && std::find(only.begin(), only.end(), m.message) == only.end()) continue;
            out.push_back(m.message);
        }
        return out;
    }
    std::vector<Msg> Find(platform::WindowHandle window, uint32_t message) const {
        std::vector<Msg> out;
        for (const Msg& m : log)
            if (m.window == window && m.message == message) out.push_back(m);
        return out;
    }
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        Recorder::Get().log.clear();
        Recorder::Get().handler = nullptr;
        Register(u"Plain", 0);
        Register(u"Dbl", platform::CS_DBLCLKS);
    }
    void TearDown() override {
        // Handlers usually capture locals of the test body, which are gone by now. The fake
        // backend is destroyed only after TearDown, so a late message must not find the old
        // handler.
        Recorder::Get().handler = nullptr;
        platform::SetDropHook(nullptr);
    }

    static void Register(const std::u16string& name, uint32_t style) {
        platform::WindowClass c;
        c.name = name;
        c.style = style;
        c.procedure = &Recorder::Proc;
        // A failed assertion here leaves only Register, not SetUp, which goes on to its next
        // statement.
        ASSERT_TRUE(platform::RegisterClass(c));
    }

    platform::WindowHandle Make(platform::Rect r = {100, 100, 300, 250}, const std::u16string& cls = u"Plain",
                                uint32_t style = platform::WS_POPUP | platform::WS_VISIBLE, uint32_t ex = 0,
                                platform::WindowHandle owner = {}) {
        return platform::CreateWindowEx(ex, cls, u"t", style, r.left, r.top, r.width(), r.height(), owner,
                                        nullptr);
    }

    Recorder& rec() { return Recorder::Get(); }
    void Clear() { Recorder::Get().log.clear(); }

    // As a member it is constructed before SetUp registers the classes and destroyed after
    // TearDown has removed the hooks.
    platform::ScopedFakeBackend fake;
};

}  // namespace kesto::test
