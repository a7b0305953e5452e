#pragma once
// The program's private window messages and the heap payload each one carries.
//
// Usage (sender):
//   host.post_message(bridge::Target::kMainWindow, UM_MOVE_DATA_BEGIN,
//                     app_messages::NewText(new_dir), app_messages::NewText(old_dir));
// Usage (receiver, on every branch, early returns included):
//   app_messages::FreePayloads(msg, wparam, lparam);
//
// A payload pointer travels in wParam or lParam and belongs to the receiver from the moment of
// posting; a post that cannot be delivered frees it through the same table. Integer parameters
// are passed as they are. One table serves the senders, the main window's hub, the toolkit's
// dropped-message hook and the tests' recorder.

#include <cstdint>
#include <string>

#include <json/value.h>

enum AppMessage : uint32_t {
    UM_MENU_CLICK = 0x0408,
    UM_QUIT_NOW = 0x4402,
    UM_ACTIVATE_INSTANCE = 0x6524,
    UM_TRAY_NOTIFY = 0x6623,
    UM_QUIT_APP = 0x6624,
    UM_TASK_NOTICE_COMPLETE = 0x6700,
    UM_TASK_NOTICE_POSTPONE = 0x6701,
    UM_TASK_NOTICE_SETTINGS = 0x6702,
    UM_TASK_NOTICE_DISABLE = 0x6703,
    UM_SHOW_DESKWIDGET = 0x6704,
    UM_ACTIVATE_DESKWIDGET = 0x6705,
    UM_DESKWIDGET_USER_CHANGED = 0x6706,
    UM_DESKWIDGET_LISTS_READY = 0x6707,
    UM_GOTO_NOTE = 0x6708,
    UM_GOTO_TASK = 0x6709,
    UM_NEW_ITEM = 0x670A,
    UM_LOGIN_TO_MAIN = 0x670B,
    UM_SIGN_OUT = 0x670C,
    UM_MOVE_DATA_BEGIN = 0x670D,
    UM_MOVE_DATA_END = 0x670E,
    UM_DESKWIDGET_TASK_CHECKED = 0x6711,
    UM_ADD_NOTICE = 0x6712,
    UM_UPDATE_PROGRESS = 0x6716,
    UM_THIRDPARTY_CLOSED = 0x6717,
    UM_THIRDPARTY_DATA = 0x6718,
    UM_SHOW_LOGIN = 0x6719,
    UM_DESKWIDGET_CLOSED = 0x671B,
    UM_SET_MASK = 0x671C,
    UM_CLOCKIN_DONE = 0x671E,
    UM_CLOCKIN_CHANGED = 0x671F,
    UM_OPEN_CLOCKIN_LOG = 0x6800,
    UM_CLOCKIN_DELETED = 0x6801,
    UM_TASK_NOTICE_CLEAR = 0x6802,
    UM_HIDE_DESKWIDGET = 0x6803,
    UM_OPEN_LOGIN = 0x6804,
    UM_WIDGET_NEW_TASK = 0x6805,
    UM_SOFT_DOWNLOAD_EVENT = 0x6806,
    UM_GO_SEARCH = 0x6807,
    UM_GO_BILL = 0x6808,
    // The setting "locked" changed: the widget shows and applies it (no payload).
    UM_DESKWIDGET_LOCK_CHANGED = 0x6809,
};

// One reminder for the reminder pop-up (UM_ADD_NOTICE, wParam). Texts are UTF-16.
struct NoticeRequest {
    std::u16string id;
    std::u16string title;
    std::u16string time;
    std::u16string icon_id;  // empty for a to-do
    int32_t show = 1;        // 1: the card may bring the pop-up up
};

// The update download's progress (UM_UPDATE_PROGRESS, wParam).
struct UpdateProgress {
    int64_t current = 0;
    int64_t total = 0;
};
static_assert(sizeof(UpdateProgress) == 16);

namespace app_messages {

// What one of wParam / lParam carries.
enum class Payload {
    kNone,        // nothing (0)
    kInteger,     // a number passed as it is
    kText,        // new std::string (ANSI, that is UTF-8)
    kJsonText,    // new std::string holding JSON text
    kWideArray,   // new char16_t[] zero-terminated, released with delete[]
    kWideString,  // new std::u16string
    kJsonValue,   // new Json::Value (the user record)
    kNotice,      // new NoticeRequest
    kProgress,    // new UpdateProgress
    kWidgetLists, // the desktop widget's own record vectors: built and freed by the widget
};

struct MessageSpec {
    uint32_t msg;
    const char* name;  // "UM_SET_MASK"
    Payload wparam;
    Payload lparam;
};

// The table entry of `msg`; null for a message that is not an AppMessage.
const MessageSpec* FindMessage(uint32_t msg);

// Payload makers: the pointer as a message parameter.
uintptr_t NewText(std::string text);
uintptr_t NewWideArray(const std::u16string& text);
uintptr_t NewWideString(std::u16string text);
uintptr_t NewJsonValue(Json::Value value);
uintptr_t NewNotice(NoticeRequest notice);
uintptr_t NewProgress(int64_t current, int64_t total);

// One parameter read back, for receivers that log and for the tests' recorder.
struct Decoded {
    Payload kind = Payload::kNone;
    bool null = false;     // a payload kind whose pointer was 0
    int64_t integer = 0;   // kInteger, kNone: the raw value
    std::string text;      // texts as UTF-8 (wide ones converted)
    Json::Value json;      // kJsonValue; kJsonText parsed (null when it does not parse)
    NoticeRequest notice;  // kNotice
    UpdateProgress progress;
};
Decoded Decode(Payload kind, uintptr_t raw);

// Releases one parameter of the given kind (nothing for kNone, kInteger, kWidgetLists and 0).
void FreePayload(Payload kind, uintptr_t raw);
// Releases both parameters of `msg` as the table says; an unknown message holds no payload.
// The message's untaken hook, when one is set, runs first with both parameters.
void FreePayloads(uint32_t msg, uintptr_t wparam, intptr_t lparam);
// Told when a message's payloads are freed untaken, that is when the message will not be acted
// on (a post refused, a window gone before delivery); null removes it. One per message.
using UntakenHook = void (*)(uintptr_t wparam, intptr_t lparam);
void SetUntakenHook(uint32_t msg, UntakenHook hook);

}  // namespace app_messages
