#pragma once
// The window layer's shared state (inside platform/window/ only).
//
// UI-thread state is plain; what other threads read (the live handles, the message queue) has
// its own locks. Code that sends a message must look its window record up again afterwards: the
// procedure may have destroyed the window.

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/window/keyboard_rule.h"
#include "platform/window/native_backend.h"
#include "platform/window/window.h"

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;

namespace platform::detail {

enum class ShowState { kNormal, kMinimized, kMaximized };

struct WindowRecord {
    WindowHandle handle;
    std::shared_ptr<const WindowClass> window_class;
    WindowProc procedure = nullptr;
    uint32_t style = 0;
    uint32_t ex_style = 0;
    intptr_t id = 0;
    intptr_t user_data = 0;
    WindowHandle owner;
    std::u16string title;
    std::map<std::u16string, void*, std::less<>> props;
    Rect rect;  // screen coordinates
    ShowState show_state = ShowState::kNormal;
    Rect restore_rect;
    bool destroying = false;
    uint64_t creation_order = 0;
    NativeWindowFlags native_flags;
    bool kept_below = false;
    bool modal = false;
    bool hidden_with_owner = false;  // shows again when its owner does

    // Paint.
    Rect damage;
    cairo_surface_t* backing = nullptr;
    bool layered_update = false;  // UpdateLayeredWindow was called
    bool paint_requested = false;  // the backend was asked for a paint of the damage, not yet drawn
    uint8_t alpha = 255;

    // Input.
    int32_t wheel_y = 0;
    int32_t wheel_x = 0;
    uint32_t track_flags = 0;
    uint32_t hover_time = 400;
    Point hover_origin;
    bool drag = false;
    // An edge drag's sides that stay: the sides it drags (its hit cut to those that can move) and
    // the window's rectangle as it began, for as long as the manager may still answer it (until
    // `drag_held_until`, in ns, once the button is up).
    bool edge_drag = false;
    int32_t drag_hit = 0;  // HTNOWHERE: no side moves
    Rect drag_from;
    int64_t drag_held_until = 0;
    bool drag_corrected = false;

    bool visible() const { return (style & WS_VISIBLE) != 0; }
    bool enabled() const { return (style & WS_DISABLED) == 0; }
    Rect client() const { return Rect{0, 0, rect.width(), rect.height()}; }
};

// A message sent from another thread, waiting for the UI thread.
struct CrossThreadSend {
    WindowHandle window;
    uint32_t message = 0;
    WParam wparam = 0;
    LParam lparam = 0;
    LResult result = 0;
    bool done = false;
};

struct PostedMessage {
    WindowHandle window;
    uint32_t message = 0;
    WParam wparam = 0;
    LParam lparam = 0;
};

// The queue of posted and cross-thread sent messages; any thread.
class MessageQueue {
public:
    void Attach(GMainContext* context);
    // Drops every posted message (through the drop hook) and completes every pending send with 0.
    void Detach();
    bool attached() const { return attached_.load(); }

    bool Post(const PostedMessage& message);
    // Blocks until the UI thread ran it (or it was cancelled); returns the result.
    LResult SendAndWait(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);
    // Completes (with 0) the pending sends addressed to a window that died.
    void CancelSendsTo(WindowHandle window);
    // Runs one pending send, else one posted message. False when both queues were empty.
    bool DispatchOne();
    bool HasWork();
    // Messages and cross-thread sends waiting.
    size_t PostedCount();

private:
    std::mutex lock_;
    std::condition_variable done_cv_;
    std::deque<PostedMessage> posted_;
    std::deque<CrossThreadSend*> sends_;
    std::atomic<bool> attached_{false};
    GSource* source_ = nullptr;
    GMainContext* context_ = nullptr;
};

struct KeyboardState {
    uint8_t keys[256] = {};
};

class Core {
public:
    static Core& Get();

    // ---- any thread
    bool IsAlive(WindowHandle window);
    bool OnUiThread() const { return std::this_thread::get_id() == ui_thread_.load(); }
    MessageQueue queue;
    std::atomic<std::thread::id> ui_thread_{};
    std::atomic<uint64_t> next_id{0x10000};

    // ---- UI thread
    NativeBackend* backend = nullptr;
    std::unordered_map<uint64_t, std::unique_ptr<WindowRecord>> windows;
    // The record Find answered last: one input event asks for the same window several times.
    uint64_t found_id = 0;
    WindowRecord* found = nullptr;
    std::vector<WindowHandle> zorder;  // top first
    std::map<std::u16string, std::shared_ptr<const WindowClass>> classes;  // by folded name
    uint64_t creation_counter = 0;
    DropHook drop_hook;

    WindowHandle focus;
    int32_t boxes_waiting = 0;  // message boxes of ours up, waiting for the user
    WindowHandle capture;
    WindowHandle pointer_window;  // the window under the pointer, as the last events said
    Point pointer_screen;
    int32_t cursor = IDC_ARROW;
    void* current_native = nullptr;
    uint32_t message_time = 0;
    KeyboardState keyboard;

    // Press tracking (implicit grab, double clicks).
    WindowHandle press_window;
    WindowHandle press_gave;  // the window the last press gave the keyboard to
    int32_t press_hit = HTCLIENT;
    int32_t buttons_down = 0;
    WindowHandle last_click_window;
    int32_t last_click_button = 0;
    uint32_t last_click_time = 0;
    Point last_click_point;
    bool last_click_was_double = false;

    // UI timer.
    std::function<void()> ui_timer_callback;
    uint32_t ui_timer_period = 0;

    WindowRecord* Find(WindowHandle window);
    // Drops the record of `window`; Find must never answer with a removed record.
    void Erase(WindowHandle window);
    void MarkAlive(WindowHandle window, bool alive);

    // A direct call of the window's procedure (no native event); 0 for a dead window.
    LResult Send(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);
    // A message translated from the raw event `native`.
    LResult SendInput(WindowHandle window, uint32_t message, WParam wparam, LParam lparam,
                      void* native);

    // Forgets everything of the installed backend's session.
    void Reset();

private:
    std::mutex alive_lock_;
    std::unordered_set<uint64_t> alive_;
};

// Helpers shared between the parts of the layer.
std::u16string FoldName(std::u16string_view name);
int32_t Clamp16(int64_t v);
Rect ClampRect(const Rect& r);
void ResizeBacking(WindowRecord* record);
void ZOrderRemove(WindowHandle window);
void ZOrderPlace(WindowHandle window, WindowHandle insert_after);
// Raises again, on the native side, the shown windows that stay above `window` in the layer's
// order: the topmost ones over a window that is not, those above it in the topmost band, and the
// windows it owns. A window manager (or a server without one) raises a window over them when it
// takes the focus or another band; they re-assert themselves, lowest first.
void ReassertAbove(WindowHandle window);
// Raises again the shown modal dialogs that `window` (pressed or given the keyboard, so maybe
// raised by a window manager) must not cover: any but its own.
void KeepModalAbove(WindowHandle window);
// A modal dialog moved, resized or shown: the windows of ours that would cover it leave it free,
// those in the topmost band of their own accord by leaving that band, and it comes over them.
// `drag_ended`: the user's drag of it ended, during which a manager may have ignored restacking:
// the windows of its band that it overlaps are raised first, and it over them.
void KeepModalUncovered(WindowHandle dialog, bool drag_ended = false);
// Applies geometry through WM_WINDOWPOSCHANGING/CHANGED; `from_native` skips telling the backend.
bool ApplyWindowPos(WindowHandle window, WindowHandle insert_after, Rect bounds, uint32_t flags,
                    bool from_native);
void ReleaseInputFor(WindowHandle window);
// What the keyboard's rule knows of a window (an empty description for none).
KeyboardWindow DescribeForKeyboard(WindowHandle window);
// WM_WINDOWPOSCHANGED's default processing: WM_MOVE and WM_SIZE as its flags say.
void SendMoveAndSize(WindowHandle window, const WindowPos& pos);
// Of an edge or corner hit, the sides a drag can move: an axis the window is held to one size
// along (its minimum reaching its maximum and the work area) drops out. HTNOWHERE when neither can.
int32_t SizableHit(WindowHandle window, int32_t hit);
// Where an edge drag of `hit`'s sides that began at `from` leaves a window the manager gave
// `bounds`: the dragged sides as given, the others where they were.
Rect KeepUndraggedSides(const Rect& from, int32_t hit, const Rect& bounds);
// A modal dialog of `owner` that the manager minimised alone (icewm, fluxbox: it has no taskbar
// entry of its own) comes back with its owner shown, above it. True when one came back.
bool BringBackMinimisedDialogsOf(WindowHandle owner);
// `r` moved inside `work` and cut to its size where larger.
Rect FitInWorkArea(const Rect& r, const Rect& work);
void StopHoverTimer(WindowHandle window);
uint64_t HoverTimerId(WindowHandle window);
inline constexpr uint64_t kUiTimerId = 1;

}  // namespace platform::detail
