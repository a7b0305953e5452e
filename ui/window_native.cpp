// ui::Window's native side: class registration, the two window procedures, creation, showing,
// closing with the root's fade, sizes and placement, icon and title, alpha, filters and the
// window-level handlers.

#include <algorithm>
#include <string>

#include "platform/tick_source.h"
#include "platform/window/desktop.h"
#include "platform/window/keyboard_rule.h"
#include "platform/window/window.h"
#include "ui/box.h"
#include "ui/dpi_scale.h"
#include "ui/skin_registry.h"
#include "ui/string_helper.h"
#include "ui/string_table.h"
#include "ui/timer_queue.h"
#include "ui/touch_api.h"
#include "ui/window.h"

namespace ui {

namespace {

// Windows that run through ControlProcedure keep their Window pointer under this property name,
// and their GWL_USERDATA slot is left alone.
constexpr char16_t kWindowProperty[] = u"WndX";
// Delay between the start of the root's fade and the posting of WM_CLOSE. A value shorter than the
// fade would cut it off.
constexpr int64_t kCloseFadeMs = 300;

}  // namespace

bool Window::RegisterOwnClass() {
    platform::WindowClass window_class;
    window_class.style = ClassStyle();
    window_class.procedure = &Window::WindowProcedure;
    window_class.cursor = platform::IDC_ARROW;
    window_class.name = WindowClassName();
    // A class registered before counts as success (the layer keeps the first registration).
    return platform::RegisterClass(window_class);
}

// Clones the class named by SuperClassName(). Only the procedure and the name are replaced, so
// style, cursor and the rest stay as GetClassInfo filled them in.
bool Window::RegisterAsSuperclass() {
    platform::WindowClass window_class;
    if (!platform::GetClassInfo(SuperClassName(), &window_class)) return false;
    // Must be read before the next line overwrites it, otherwise the base control's own procedure
    // would be lost.
    previous_procedure_ = window_class.procedure;
    window_class.procedure = &Window::ControlProcedure;
    window_class.name = WindowClassName();
    return platform::RegisterClass(window_class);
}

platform::WindowHandle Window::Create(platform::WindowHandle owner, const std::u16string& title,
                                      uint32_t style, uint32_t ex_style, bool layered,
                                      const Rect& rect) {
    // An empty SuperClassName() means the window is wholly ours and uses WindowProcedure; any
    // other name goes through ControlProcedure.
    const bool registered = SuperClassName().empty() ? RegisterOwnClass() : RegisterAsSuperclass();
    if (!registered) return {};
    layered_ = layered;
    // A window whose creation fails may delete itself on WM_NCDESTROY before this returns.
    const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
    const platform::WindowHandle hwnd = platform::CreateWindowEx(
        ex_style | (layered ? platform::WS_EX_LAYERED : 0), WindowClassName(), title, style,
        rect.left, rect.top, rect.GetWidth(), rect.GetHeight(), owner, this);
    // Once the flag has expired `this` is gone, so not even hwnd_ may be written.
    if (alive.expired()) return {};
    // WM_NCCREATE has normally set hwnd_ already, because messages arrive while CreateWindowEx is
    // still running. This assignment also resets it to null when creation failed but the object
    // survived.
    hwnd_ = hwnd;
    if (hwnd) {
        // The test is true if any bit of WS_CAPTION is set, and the mask then clears all of them.
        // The other style bits are written back unchanged.
        const uint32_t current = static_cast<uint32_t>(platform::GetWindowLong(hwnd, platform::GWL_STYLE));
        if (current & platform::WS_CAPTION) {
            platform::SetWindowLong(hwnd, platform::GWL_STYLE,
                                    static_cast<int32_t>(current & ~platform::WS_CAPTION));
        }
    }
    return hwnd;
}

// Finds the Window behind a handle and passes the message to its HandleMessage. The pointer is
// stored at WM_NCCREATE and removed at WM_NCDESTROY; outside that span, messages fall through to
// DefWindowProc. `property` chooses the storage place and must be the same for every message of a
// given window.
platform::LResult Window::Dispatch(platform::WindowHandle hwnd, uint32_t message,
                                   platform::WParam wparam, platform::LParam lparam, bool property) {
    Window* window = nullptr;
    if (message == platform::WM_NCCREATE) {
        const auto* create = reinterpret_cast<const platform::CreateStruct*>(lparam);
        // This is the `this` that Create passed as the last argument of CreateWindowEx.
        window = static_cast<Window*>(create->create_params);
        if (window) {
            // Set before HandleMessage sees WM_NCCREATE, so handlers that run during creation can
            // already use hwnd_.
            window->hwnd_ = hwnd;
            if (property) {
                platform::SetProp(hwnd, kWindowProperty, window);
            } else {
                platform::SetWindowLongPtr(hwnd, platform::GWL_USERDATA,
                                           reinterpret_cast<intptr_t>(window));
            }
        }
    } else {
        window = property ? static_cast<Window*>(platform::GetProp(hwnd, kWindowProperty))
                          : reinterpret_cast<Window*>(
                                platform::GetWindowLongPtr(hwnd, platform::GWL_USERDATA));
        if (message == platform::WM_NCDESTROY && window) {
            // The previous procedure runs while the pointer is still attached. The result is kept
            // in a local because OnFinalMessage may end the object, after which `window` must not
            // be touched.
            const platform::LResult result =
                window->CallPreviousProcedure(hwnd, message, wparam, lparam);
            if (property) {
                platform::SetProp(hwnd, kWindowProperty, nullptr);
                window->hwnd_ = {};
            } else {
                platform::SetWindowLongPtr(hwnd, platform::GWL_USERDATA, 0);
            }
            // The handle is passed along because hwnd_ is already null here for property windows.
            window->OnFinalMessage(hwnd);
            return result;
        }
    }
    // Cleared before the paint is handled, so an alpha change made during painting can post
    // another WM_PAINT.
    if (window && message == platform::WM_PAINT) window->layered_paint_posted_ = false;
    return window ? window->HandleMessage(message, wparam, lparam)
                  : platform::DefWindowProc(hwnd, message, wparam, lparam);
}

platform::LResult Window::WindowProcedure(platform::WindowHandle hwnd, uint32_t message,
                                          platform::WParam wparam, platform::LParam lparam) {
    return Dispatch(hwnd, message, wparam, lparam, false);
}

platform::LResult Window::ControlProcedure(platform::WindowHandle hwnd, uint32_t message,
                                           platform::WParam wparam, platform::LParam lparam) {
    return Dispatch(hwnd, message, wparam, lparam, true);
}

void Window::Close(uint32_t code) {
    // The owner is enabled again at once, before the fade and before WM_CLOSE. Clearing modal_
    // keeps a second Close from repeating this.
    if (modal_) {
        const platform::WindowHandle owner = platform::GetWindow(hwnd_, platform::GW_OWNER);
        platform::SetWindowModal(hwnd_, false);
        if (owner) {
            platform::EnableWindow(owner, true);
            platform::PassKeyboardOn(hwnd_);
        }
        modal_ = false;
    }
    if (!platform::IsWindow(hwnd_)) return;
    // With no root there is nothing to fade, and before system version 6.0 the fade is not used,
    // so the message is posted at once with `code` as its wparam.
    if (!root_ || !platform::IsSystemVersionAtLeast(6, 0)) {
        platform::PostMessage(hwnd_, platform::WM_CLOSE, code, 0);
        return;
    }
    root_->SetFadeVisible(false);
    const platform::WindowHandle hwnd = hwnd_;
    // The callback holds copies of the handle and the code rather than `this`, so it reads no
    // member when it fires.
    TimerQueue::GetInstance().AddTimer(
        close_flag_.GetWeakFlag(), [hwnd, code] { platform::PostMessage(hwnd, platform::WM_CLOSE, code, 0); },
        kCloseFadeMs, 1);
}

void Window::Show(bool show, bool take_focus) {
    if (!platform::IsWindow(hwnd_)) return;
    platform::ShowWindow(hwnd_, !show        ? platform::SW_HIDE
                                : take_focus ? platform::SW_SHOWNORMAL
                                             : platform::SW_SHOWNOACTIVATE);
}

// The owner is disabled before this window appears. modal_ records that Close has to enable it
// again.
void Window::ShowModal(platform::WindowHandle owner) {
    platform::EnableWindow(owner, false);
    platform::SetWindowModal(hwnd_, true);
    Show(true, true);
    modal_ = true;
}

// Reached from Dispatch at WM_NCDESTROY. The close handlers come last because one of them may
// delete the window.
void Window::OnFinalMessage(platform::WindowHandle hwnd) {
    TouchApi::UnregisterTouchWindow(hwnd);
    NotifyWindowClose();
}

void Window::OnFirstLayout() {
    if (!root_ || !platform::IsSystemVersionAtLeast(6, 0)) return;
    // The root stays painted at full opacity; its alpha player drives the window's alpha.
    if (AnimationPlayer* player = root_->GetAnimator().SetFadeAlpha(true)) {
        const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
        // The player may outlive the window, so the flag is checked before `this` is used.
        player->SetCallback([this, alive](int32_t value) {
            if (!alive.expired()) SetAlpha(value);
        });
    }
    // Starts from fully transparent before the fade begins, so the window does not flash at its
    // old alpha.
    SetAlpha(0);
    root_->SetFadeVisible(true);
}

// ---- sizes and placement

namespace {

// Scales the value for DPI, then adds the insets unscaled. At 150% with insets of 20 in total, 200
// becomes 300 and then 320. Zero stays 0 instead of turning into a size made of shadow alone.
int32_t ScaledWithShadow(int32_t value, int32_t insets) {
    DpiScale::GetInstance().ScaleInt(value);
    return value == 0 ? 0 : value + insets;
}

}  // namespace

// The shadow is read at the time of the call, so attaching or changing it later does not alter the
// size stored here.
void Window::SetMinimumSize(int32_t cx, int32_t cy) {
    const Rect insets = IsShadowAttached() ? GetShadowCorner() : Rect();
    min_size_ = Size{ScaledWithShadow(cx, insets.left + insets.right),
                     ScaledWithShadow(cy, insets.top + insets.bottom)};
}

void Window::SetMaximumSize(int32_t cx, int32_t cy) {
    const Rect insets = IsShadowAttached() ? GetShadowCorner() : Rect();
    max_size_ = Size{ScaledWithShadow(cx, insets.left + insets.right),
                     ScaledWithShadow(cy, insets.top + insets.bottom)};
}

void Window::SetInitialSize(int32_t cx, int32_t cy, bool contains_shadow, bool scale) {
    if (scale) {
        DpiScale::GetInstance().ScaleInt(cx);
        DpiScale::GetInstance().ScaleInt(cy);
    }
    if (!contains_shadow && IsShadowAttached()) {
        const Rect insets = GetShadowCorner();
        // Adds in 64 bits and clamps, so a huge size cannot wrap to a negative one: 2147483640
        // plus 20 gives 2147483647.
        const auto add = [](int32_t a, int64_t b) {
            return static_cast<int32_t>(std::clamp<int64_t>(a + b, INT32_MIN, INT32_MAX));
        };
        cx = add(cx, int64_t{insets.left} + insets.right);
        cy = add(cy, int64_t{insets.top} + insets.bottom);
    }
    // The full size is remembered, while only the size applied below is limited to the screens.
    // Once a root exists, this call just records the value.
    initial_size_ = Size{cx, cy};
    if (!root_ && platform::IsWindow(hwnd_)) {
        const Size size = FitOnScreen(Size{cx, cy});
        platform::SetWindowPos(hwnd_, {}, 0, 0, size.cx, size.cy,
                               platform::SWP_NOZORDER | platform::SWP_NOMOVE | platform::SWP_NOACTIVATE);
    }
}

Size Window::FitOnScreen(Size size) {
    // As the system's largest tracking size: a skin's size never makes a window (and its
    // backing picture) larger than all screens together.
    const platform::Rect screen = platform::VirtualScreenRect();
    // A screen extent of zero or less sets no limit. On a 3840 by 1080 desktop, 5000 by 900
    // becomes 3840 by 900.
    if (screen.width() > 0) size.cx = std::min(size.cx, screen.width());
    if (screen.height() > 0) size.cy = std::min(size.cy, screen.height());
    return size;
}

// `rect` describes the window without its shadow and is grown by the insets. With insets of 10 on
// each side, 100,100,300,200 becomes 90,90,310,210, which is 220 by 120. The window is also shown,
// but not activated.
void Window::SetPos(const Rect& rect, platform::WindowHandle insert_after) {
    Rect r = rect;
    if (IsShadowAttached()) {
        const Rect insets = GetShadowCorner();
        r = Rect(r.left - insets.left, r.top - insets.top, r.right + insets.right,
                 r.bottom + insets.bottom);
    }
    platform::SetWindowPos(hwnd_, insert_after, r.left, r.top, r.GetWidth(), r.GetHeight(),
                           platform::SWP_SHOWWINDOW | platform::SWP_NOACTIVATE);
}

void Window::CenterWindow() {
    platform::Rect window_rect;
    if (!platform::GetWindowRect(hwnd_, &window_rect)) return;
    const platform::WindowHandle owner = platform::GetWindow(hwnd_, platform::GW_OWNER);
    platform::MonitorInfo monitor;
    platform::GetMonitorInfo(platform::MonitorFromWindow(owner ? owner : hwnd_,
                                                         platform::MONITOR_DEFAULTTONEAREST),
                             &monitor);
    const platform::Rect work = monitor.work;
    platform::Rect centre = work;
    // A minimized owner has no useful position on screen, so the window is then centred in the
    // work area of the owner's monitor.
    if (owner && !platform::IsIconic(owner)) platform::GetWindowRect(owner, &centre);
    const int32_t width = window_rect.width();
    const int32_t height = window_rect.height();
    int32_t left = (centre.left + centre.right) / 2 - width / 2;
    int32_t top = (centre.top + centre.bottom) / 2 - height / 2;
    // Pushes the window back inside the work area. With a work area from 0 to 1920, an owner
    // spanning 1500 to 1900 and a width of 600, left is 1700 - 300 = 1400; the right edge would be
    // 2000, so left becomes 1320.
    if (left < work.left) {
        left = work.left;
    } else if (left + width > work.right) {
        left = work.right - width;
    }
    if (top < work.top) {
        top = work.top;
    } else if (top + height > work.bottom) {
        top = work.bottom - height;
    }
    // SWP_NOSIZE makes the system ignore the two -1 values.
    platform::SetWindowPos(hwnd_, {}, left, top, -1, -1,
                           platform::SWP_NOSIZE | platform::SWP_NOZORDER | platform::SWP_NOACTIVATE);
}

// ---- look and messages

void Window::SetIcon() {
    std::string path;
    // The file name is appended without a separator, so the resource path must already end in one.
    StringHelper::UnicodeToUtf8(SkinRegistry::GetResourcePath() + u"icon.png", path);
    platform::SetWindowIcon(hwnd_, path);
}

void SetShownTitle(platform::WindowHandle window, const std::u16string& text) {
    // Only the part of the text before the index BoxedTextEnd returns reaches the title. The view
    // points into `text`, so nothing is copied here.
    platform::SetWindowText(window, std::u16string_view(text).substr(0, BoxedTextEnd(text, -1, 0, kStockLineHeight)));
}

void Window::SetTitleTextId(const std::u16string& id) {
    SetShownTitle(hwnd_, StringTable::GetInstance().GetStringById(id));
}

bool Window::PostMessage(uint32_t message, platform::WParam wparam, platform::LParam lparam) {
    return platform::PostMessage(hwnd_, message, wparam, lparam);
}

void Window::SetAlpha(int32_t alpha) {
    // Without a root the value is dropped, not remembered for later.
    if (!root_) return;
    alpha_ = alpha;
    root_->Invalidate();
    // The layer sends a layered window no WM_PAINT of its own.
    if (layered_) PostLayeredPaint();
}

void Window::PostLayeredPaint() {
    // At most one posted paint is pending: three alpha changes before the next WM_PAINT post a
    // single message. If posting fails the flag stays false, so the next change tries again.
    if (!layered_paint_posted_) layered_paint_posted_ = platform::PostMessage(hwnd_, platform::WM_PAINT, 0, 0);
}

// ---- filters and window-level handlers

void Window::AddMessageFilter(IUIMessageFilter* filter) { filters_.push_back(filter); }

// Removes the first match only, so a filter added twice must be removed twice. The list holds
// plain pointers and the filter itself is not deleted.
bool Window::RemoveMessageFilter(IUIMessageFilter* filter) {
    auto it = std::find(filters_.begin(), filters_.end(), filter);
    if (it == filters_.end()) return false;
    filters_.erase(it);
    return true;
}

// The list for a kind is created on first use, and handlers are called in the order they were
// attached.
void Window::AttachWindowHandler(EventKind kind, EventCallback callback) {
    window_handlers_[kind].push_back(std::move(callback));
}

// Runs the WindowClose handlers first, then those attached for All. The result is true on every
// path, even when a handler returns false or the window ends.
bool Window::NotifyWindowClose() {
    EventArgs args;
    args.kind = EventKind::WindowClose;
    args.timestamp = platform::TickCount32();
    args.mouse_point = last_mouse_point_;
    const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
    for (EventKind kind : {EventKind::WindowClose, EventKind::All}) {
        auto it = window_handlers_.find(kind);
        if (it == window_handlers_.end()) continue;
        // A copy: a handler may add handlers or end the window.
        const std::vector<EventCallback> handlers = it->second;
        for (const EventCallback& handler : handlers) {
            // A false result skips the remaining handlers of this kind only; those for All still
            // run. The check after the loop covers a handler that ended the window and returned
            // false.
            if (!handler(&args)) break;
            if (alive.expired()) return true;
        }
        if (alive.expired()) return true;
    }
    return true;
}

}  // namespace ui
