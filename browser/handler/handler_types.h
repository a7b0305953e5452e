#pragma once
// Small values that stand for what the browser engine hands a browser control: key events,
// drag data, context menus, downloads, file choosers and the like. They carry what the controls
// read; the engine layer fills them and turns the answers back into engine calls.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/window_defs.h"

namespace vux_comp {

// A control's rectangle: left, top, right, bottom.
using Rect = platform::Rect;

// A rectangle as the engine asks for it: origin and size.
struct ViewRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const ViewRect&) const = default;
};

enum PaintElementType { PET_VIEW = 0, PET_POPUP = 1 };

// Modifier bits of key and mouse events.
inline constexpr uint32_t EVENTFLAG_CAPS_LOCK_ON = 1 << 0;
inline constexpr uint32_t EVENTFLAG_SHIFT_DOWN = 1 << 1;
inline constexpr uint32_t EVENTFLAG_CONTROL_DOWN = 1 << 2;
inline constexpr uint32_t EVENTFLAG_ALT_DOWN = 1 << 3;
inline constexpr uint32_t EVENTFLAG_LEFT_MOUSE_BUTTON = 1 << 4;
inline constexpr uint32_t EVENTFLAG_MIDDLE_MOUSE_BUTTON = 1 << 5;
inline constexpr uint32_t EVENTFLAG_RIGHT_MOUSE_BUTTON = 1 << 6;
inline constexpr uint32_t EVENTFLAG_COMMAND_DOWN = 1 << 7;
inline constexpr uint32_t EVENTFLAG_NUM_LOCK_ON = 1 << 8;
inline constexpr uint32_t EVENTFLAG_IS_KEY_PAD = 1 << 9;
inline constexpr uint32_t EVENTFLAG_IS_LEFT = 1 << 10;
inline constexpr uint32_t EVENTFLAG_IS_RIGHT = 1 << 11;

enum MouseButtonType { MBT_LEFT = 0, MBT_MIDDLE = 1, MBT_RIGHT = 2 };

// A mouse event for an off-screen view: the point in view pixels and the modifier flags.
struct MouseEvent {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t modifiers = 0;
};

enum KeyEventType { KEYEVENT_RAWKEYDOWN = 0, KEYEVENT_KEYDOWN = 1, KEYEVENT_KEYUP = 2, KEYEVENT_CHAR = 3 };

struct KeyEvent {
    KeyEventType type = KEYEVENT_RAWKEYDOWN;
    uint32_t modifiers = 0;
    int32_t windows_key_code = 0;
    int32_t native_key_code = 0;
    bool is_system_key = false;
};

// The platform's own event behind a key event (opaque to the handler).
using NativeEvent = const void*;

enum DragOperationsMask : uint32_t {
    DRAG_OPERATION_NONE = 0,
    DRAG_OPERATION_COPY = 1,
    DRAG_OPERATION_LINK = 2,
    DRAG_OPERATION_MOVE = 16,
};

// What a drag over a browser carries: a link, a text fragment, or files (names in UTF-8).
struct DragData {
    bool is_link = false;
    bool is_fragment = false;
    std::string link_url;
    std::string fragment_text;
    std::vector<std::string> file_names;
    bool IsLink() const { return is_link; }
    bool IsFragment() const { return is_fragment; }
    bool IsFile() const { return !file_names.empty(); }
};

// Context-menu type flags.
inline constexpr uint32_t CM_TYPEFLAG_PAGE = 1 << 0;
inline constexpr uint32_t CM_TYPEFLAG_FRAME = 1 << 1;
inline constexpr uint32_t CM_TYPEFLAG_LINK = 1 << 2;
inline constexpr uint32_t CM_TYPEFLAG_MEDIA = 1 << 3;
inline constexpr uint32_t CM_TYPEFLAG_SELECTION = 1 << 4;
inline constexpr uint32_t CM_TYPEFLAG_EDITABLE = 1 << 5;

struct ContextMenuParams {
    uint32_t type_flags = 0;
    int32_t x = 0;
    int32_t y = 0;
    std::string link_url;
    std::string source_url;
    std::string selection_text;
};

// The menu about to be shown: its items' labels. Clearing it shows no menu.
class ContextMenuModel {
public:
    explicit ContextMenuModel(std::vector<std::string> labels = {}) : labels_(std::move(labels)) {
        for (size_t i = 0; i < labels_.size(); ++i) origins_.push_back(i);
    }
    size_t GetCount() const { return labels_.size(); }
    const std::string& GetLabelAt(size_t index) const { return labels_[index]; }
    bool RemoveAt(size_t index) {
        if (index >= labels_.size()) return false;
        labels_.erase(labels_.begin() + static_cast<std::ptrdiff_t>(index));
        origins_.erase(origins_.begin() + static_cast<std::ptrdiff_t>(index));
        changed_ = true;
        return true;
    }
    bool Clear() {
        changed_ = changed_ || !labels_.empty();
        labels_.clear();
        origins_.clear();
        return true;
    }
    bool changed() const { return changed_; }
    // For each item left, its place in the menu as it was offered.
    const std::vector<size_t>& original_indices() const { return origins_; }

private:
    std::vector<std::string> labels_;
    std::vector<size_t> origins_;
    bool changed_ = false;
};

// A page's navigation or resource request.
struct Request {
    std::string url;
    std::string method = "GET";
};

enum TransitionType { TT_LINK = 0, TT_EXPLICIT = 1 };

enum TerminationStatus {
    TS_ABNORMAL_TERMINATION = 0,
    TS_PROCESS_WAS_KILLED = 1,
    TS_PROCESS_CRASHED = 2,
    TS_PROCESS_OOM = 3,
};

// Console levels as the controls read them.
enum LogSeverity { LOGSEVERITY_VERBOSE = 1, LOGSEVERITY_INFO = 2, LOGSEVERITY_WARNING = 3, LOGSEVERITY_ERROR = 4 };

enum WindowOpenDisposition { WOD_UNKNOWN = 0, WOD_NEW_FOREGROUND_TAB = 3, WOD_NEW_POPUP = 6 };

// What a popup request offers beside its address; nothing of it is used, since no popup window
// is ever made.
struct PopupFeatures {};
struct WindowInfo {};
struct BrowserSettings {};

enum ReturnValue { RV_CANCEL = 0, RV_CONTINUE = 1, RV_CONTINUE_ASYNC = 2 };

// Answers a resource load later (never asked: the engine does not report resource loads).
class RequestCallback {
public:
    virtual ~RequestCallback() = default;
    virtual void Continue() = 0;
    virtual void Cancel() = 0;
};

struct DraggableRegion {
    ViewRect bounds;
    bool draggable = false;
};

struct DownloadItem {
    std::string url;
    std::string suggested_file_name;
    std::string mime_type;
    int64_t total_bytes = -1;  // -1: unknown
    int64_t received_bytes = 0;
    bool is_in_progress = false;
    bool is_complete = false;
    bool is_canceled = false;
    std::string full_path;
};

// Continues a download to a path; a download nobody continues is cancelled.
class BeforeDownloadCallback {
public:
    virtual ~BeforeDownloadCallback() = default;
    virtual void Continue(const std::string& download_path, bool show_dialog) = 0;
};

// Cancels a running download.
class DownloadItemCallback {
public:
    virtual ~DownloadItemCallback() = default;
    virtual void Cancel() = 0;
};

enum FileDialogMode { FILE_DIALOG_OPEN = 0, FILE_DIALOG_OPEN_MULTIPLE = 1, FILE_DIALOG_SAVE = 3 };

// Answers a page's file chooser; a chooser dropped unanswered is cancelled.
class FileDialogCallback {
public:
    virtual ~FileDialogCallback() = default;
    virtual void Continue(int selected_accept_filter, const std::vector<std::string>& file_paths) = 0;
    virtual void Cancel() = 0;
};

// Answers a storage-quota request.
class QuotaCallback {
public:
    virtual ~QuotaCallback() = default;
    virtual void Continue(bool allow) = 0;
};

// A cursor handle of the window layer.
using CursorHandle = uintptr_t;

}  // namespace vux_comp
