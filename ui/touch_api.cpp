/*
 * Reports every touch and pointer call as unavailable, because each looks up a named entry point
 * whose address stays null. It also shows or hides the on-screen keyboard: ShowKeyboard records
 * the wish and posts Apply, which compares it with the keyboard window's real state and acts only
 * on a difference.
 */
#include "ui/touch_api.h"

#include <cstdlib>
#include <mutex>

#include "base/thread_registry.h"
#include "platform/trace.h"
#include "platform/window/window.h"

namespace ui {
namespace {

// The system's touch and pointer entry points, each resolved once. None exists here.
struct Entry {
    const char* name;
    void* address = nullptr;
};

// A name missing from the table gives null just like one without an address.
void* Resolve(const char* name) {
    static std::once_flag once;
    static Entry entries[] = {{"RegisterTouchWindow"}, {"UnregisterTouchWindow"}, {"GetTouchInputInfo"},
                              {"CloseTouchInputHandle"}, {"GetPointerType"}, {"GetPointerTouchInfo"},
                              {"GetPointerPenInfo"}};
    std::call_once(once, [] {
        // No system library offers these functions: every address stays empty.
    });
    for (const Entry& e : entries)
        if (std::string_view(e.name) == name) return e.address;
    return nullptr;
}

}  // namespace

// These methods only test for an entry point and leave their output parameters unwritten, so a
// caller must not read them after false.
bool TouchApi::RegisterTouchWindow(platform::WindowHandle) { return Resolve("RegisterTouchWindow") != nullptr; }
bool TouchApi::UnregisterTouchWindow(platform::WindowHandle) { return Resolve("UnregisterTouchWindow") != nullptr; }
bool TouchApi::GetTouchInputInfo(uintptr_t, uint32_t, TouchInput*) { return Resolve("GetTouchInputInfo") != nullptr; }
bool TouchApi::CloseTouchInputHandle(uintptr_t) { return Resolve("CloseTouchInputHandle") != nullptr; }
bool TouchApi::GetPointerType(uint32_t, uint32_t*) { return Resolve("GetPointerType") != nullptr; }
bool TouchApi::GetPointerTouchInfo(uint32_t, PointerTouchInfo*) { return Resolve("GetPointerTouchInfo") != nullptr; }
bool TouchApi::GetPointerPenInfo(uint32_t, PointerPenInfo*) { return Resolve("GetPointerPenInfo") != nullptr; }

OnScreenKeyboardManager* OnScreenKeyboardManager::GetInstance() {
    static OnScreenKeyboardManager* manager = new OnScreenKeyboardManager();
    return manager;
}

void OnScreenKeyboardManager::ShowKeyboard(bool show) {
    // Version 6.2 is Windows 8; the answer is taken once for the whole process.
    static const bool supported = platform::IsSystemVersionAtLeast(6, 2);
    if (!supported) return;
    // The delayed call reads this field when it runs, so the last request wins: show followed by
    // hide within 10 ms makes both calls see hide.
    show_requested_ = show;
    vbase::ThreadRegistry::PostDelayedToCurrent(ToWeakCallback([this] { Apply(); }),
                                                vbase::TimeDelta::OfMilliseconds(10));
}

void OnScreenKeyboardManager::Apply() {
    const platform::WindowHandle keyboard = platform::FindWindow(u"IPTip_Main_Window");
    const uint32_t style = static_cast<uint32_t>(platform::GetWindowLong(keyboard, platform::GWL_STYLE));
    // A missing window counts as hidden, and so does a visible but disabled one.
    const bool shown = keyboard && (style & platform::WS_VISIBLE) && !(style & platform::WS_DISABLED);
    if (shown == show_requested_) return;
    // The states differ at this point, so a shown keyboard means that hiding was asked for.
    if (shown) {
        platform::PostMessage(keyboard, platform::WM_SYSCOMMAND, platform::SC_CLOSE, 0);
        return;
    }
    // No invocation object exists on this system: start the keyboard program instead.
    LaunchKeyboard();
}

std::u16string OnScreenKeyboardManager::KeyboardProgramPath() {
    const char* common = std::getenv("CommonProgramW6432");
    std::string folder = common ? common : "";
    // An unset variable and an empty one both end here.
    if (folder.empty()) return u"C:\\\\Program Files\\Common Files\\microsoft shared\\ink\\TabTip.exe";
    std::u16string path;
    // Going through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
    for (unsigned char c : folder) path.push_back(static_cast<char16_t>(c));
    return path + u"\\microsoft shared\\ink\\TabTip.exe";
}

void OnScreenKeyboardManager::LaunchKeyboard() {
    // There is no such program to start here; the attempt is traced and not reported.
    platform::Trace("on-screen keyboard: no program to start\n");
}

}  // namespace ui
