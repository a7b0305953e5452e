/*
 * Carries typed data through messages that have only two integer-sized parameters, by passing heap
 * objects as raw values. The New functions allocate an object and give up its ownership, Decode
 * copies the content out without freeing it, and FreePayload deletes it. A table gives each listed
 * message the kinds of its two parameters, and FreePayloads uses it to release both after running
 * the hook registered for that message, if there is one. Nothing in a raw value records its type,
 * so the kind must match the function that made it.
 */
#include "base/messages/app_message.h"

#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>

#include <json/reader.h>

#include "base/string_util.h"

namespace app_messages {
namespace {

using P = Payload;

// FreePayloads picks the delete for each parameter from these kinds, so a row must change together
// with the code that sends its message: a wrong kind would delete an object as another type.
constexpr MessageSpec kMessages[] = {
    {UM_MENU_CLICK, "UM_MENU_CLICK", P::kWideString, P::kNone},
    {UM_QUIT_NOW, "UM_QUIT_NOW", P::kNone, P::kNone},
    {UM_ACTIVATE_INSTANCE, "UM_ACTIVATE_INSTANCE", P::kNone, P::kInteger},
    {UM_TRAY_NOTIFY, "UM_TRAY_NOTIFY", P::kInteger, P::kInteger},
    {UM_QUIT_APP, "UM_QUIT_APP", P::kNone, P::kNone},
    {UM_TASK_NOTICE_COMPLETE, "UM_TASK_NOTICE_COMPLETE", P::kText, P::kNone},
    {UM_TASK_NOTICE_POSTPONE, "UM_TASK_NOTICE_POSTPONE", P::kText, P::kInteger},
    {UM_TASK_NOTICE_SETTINGS, "UM_TASK_NOTICE_SETTINGS", P::kNone, P::kNone},
    {UM_TASK_NOTICE_DISABLE, "UM_TASK_NOTICE_DISABLE", P::kText, P::kNone},
    {UM_SHOW_DESKWIDGET, "UM_SHOW_DESKWIDGET", P::kInteger, P::kInteger},
    {UM_ACTIVATE_DESKWIDGET, "UM_ACTIVATE_DESKWIDGET", P::kInteger, P::kInteger},
    {UM_DESKWIDGET_USER_CHANGED, "UM_DESKWIDGET_USER_CHANGED", P::kNone, P::kNone},
    {UM_DESKWIDGET_LISTS_READY, "UM_DESKWIDGET_LISTS_READY", P::kWidgetLists, P::kWidgetLists},
    {UM_GOTO_NOTE, "UM_GOTO_NOTE", P::kWideArray, P::kNone},
    {UM_GOTO_TASK, "UM_GOTO_TASK", P::kWideArray, P::kNone},
    {UM_NEW_ITEM, "UM_NEW_ITEM", P::kInteger, P::kNone},
    {UM_LOGIN_TO_MAIN, "UM_LOGIN_TO_MAIN", P::kJsonValue, P::kNone},
    {UM_SIGN_OUT, "UM_SIGN_OUT", P::kNone, P::kNone},
    {UM_MOVE_DATA_BEGIN, "UM_MOVE_DATA_BEGIN", P::kText, P::kText},
    {UM_MOVE_DATA_END, "UM_MOVE_DATA_END", P::kText, P::kText},
    {UM_DESKWIDGET_TASK_CHECKED, "UM_DESKWIDGET_TASK_CHECKED", P::kText, P::kNone},
    {UM_ADD_NOTICE, "UM_ADD_NOTICE", P::kNotice, P::kInteger},
    {UM_UPDATE_PROGRESS, "UM_UPDATE_PROGRESS", P::kProgress, P::kNone},
    {UM_THIRDPARTY_CLOSED, "UM_THIRDPARTY_CLOSED", P::kNone, P::kNone},
    {UM_THIRDPARTY_DATA, "UM_THIRDPARTY_DATA", P::kText, P::kNone},
    {UM_SHOW_LOGIN, "UM_SHOW_LOGIN", P::kNone, P::kNone},
    {UM_DESKWIDGET_CLOSED, "UM_DESKWIDGET_CLOSED", P::kNone, P::kNone},
    {UM_SET_MASK, "UM_SET_MASK", P::kInteger, P::kInteger},
    {UM_CLOCKIN_DONE, "UM_CLOCKIN_DONE", P::kJsonText, P::kNone},
    {UM_CLOCKIN_CHANGED, "UM_CLOCKIN_CHANGED", P::kText, P::kInteger},
    {UM_OPEN_CLOCKIN_LOG, "UM_OPEN_CLOCKIN_LOG", P::kJsonText, P::kNone},
    {UM_CLOCKIN_DELETED, "UM_CLOCKIN_DELETED", P::kText, P::kNone},
    {UM_TASK_NOTICE_CLEAR, "UM_TASK_NOTICE_CLEAR", P::kText, P::kInteger},
    {UM_HIDE_DESKWIDGET, "UM_HIDE_DESKWIDGET", P::kNone, P::kNone},
    {UM_OPEN_LOGIN, "UM_OPEN_LOGIN", P::kNone, P::kNone},
    {UM_WIDGET_NEW_TASK, "UM_WIDGET_NEW_TASK", P::kNone, P::kText},
    {UM_SOFT_DOWNLOAD_EVENT, "UM_SOFT_DOWNLOAD_EVENT", P::kInteger, P::kText},
    {UM_GO_SEARCH, "UM_GO_SEARCH", P::kNone, P::kNone},
    {UM_GO_BILL, "UM_GO_BILL", P::kText, P::kText},
    {UM_DESKWIDGET_LOCK_CHANGED, "UM_DESKWIDGET_LOCK_CHANGED", P::kNone, P::kNone},
};

template <class T>
uintptr_t to_raw(T* p) {
    return reinterpret_cast<uintptr_t>(p);
}
// Makes no check: T must be the type that was given to to_raw.
template <class T>
T* from_raw(uintptr_t raw) {
    return reinterpret_cast<T*>(raw);
}

}  // namespace

// The result points into the static table, so it stays valid and is not the caller's to free. Null
// means the number has no row.
const MessageSpec* FindMessage(uint32_t msg) {
    for (const MessageSpec& spec : kMessages)
        if (spec.msg == msg) return &spec;
    return nullptr;
}

uintptr_t NewText(std::string text) { return to_raw(new std::string(std::move(text))); }

// The array must be released with delete[], which is why it has its own kind apart from
// kWideString. For u"ab" it holds 3 units: 4 bytes are copied and the terminator goes to index 2.
uintptr_t NewWideArray(const std::u16string& text) {
    auto* array = new char16_t[text.size() + 1];
    std::memcpy(array, text.data(), text.size() * sizeof(char16_t));
    array[text.size()] = u'\0';
    return to_raw(array);
}

uintptr_t NewWideString(std::u16string text) { return to_raw(new std::u16string(std::move(text))); }
uintptr_t NewJsonValue(Json::Value value) { return to_raw(new Json::Value(std::move(value))); }
uintptr_t NewNotice(NoticeRequest notice) { return to_raw(new NoticeRequest(std::move(notice))); }
uintptr_t NewProgress(int64_t current, int64_t total) {
    return to_raw(new UpdateProgress{current, total});
}

// The result holds copies, so it outlives the payload, and the caller must still have the raw
// value freed.
Decoded Decode(Payload kind, uintptr_t raw) {
    Decoded d;
    d.kind = kind;
    if (kind == P::kNone || kind == P::kInteger) {
        // Going through the signed type first keeps negative values: a parameter sent as -1
        // decodes to -1, not to a large positive number.
        d.integer = static_cast<int64_t>(static_cast<intptr_t>(raw));
        return d;
    }
    // Tested only after the integer kinds, for which zero is an ordinary value.
    if (raw == 0) {
        d.null = true;
        return d;
    }
    switch (kind) {
    case P::kText:
        d.text = *from_raw<std::string>(raw);
        break;
    case P::kJsonText: {
        d.text = *from_raw<std::string>(raw);
        Json::Value parsed;
        Json::CharReaderBuilder builder;
        std::string errors;
        // Text that does not parse, or makes the reader throw, leaves d.json as it was
        // constructed; d.text still holds the raw text.
        try {
            std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
            if (reader->parse(d.text.data(), d.text.data() + d.text.size(), &parsed, &errors))
                d.json = std::move(parsed);
        } catch (const std::exception&) {
        }
        break;
    }
    case P::kWideArray: {
        const char16_t* p = from_raw<char16_t>(raw);
        // Reads up to the first zero unit, so text with an embedded zero is cut there.
        d.text = vbase::Utf16ToUtf8(std::u16string(p));
        break;
    }
    case P::kWideString:
        d.text = vbase::Utf16ToUtf8(*from_raw<std::u16string>(raw));
        break;
    case P::kJsonValue:
        d.json = *from_raw<Json::Value>(raw);
        break;
    case P::kNotice:
        d.notice = *from_raw<NoticeRequest>(raw);
        break;
    case P::kProgress:
        d.progress = *from_raw<UpdateProgress>(raw);
        break;
    case P::kNone:
    case P::kInteger:
    // Widget lists are not read here: the result carries just the kind.
    case P::kWidgetLists:
        break;
    }
    return d;
}

// Zero is accepted and ignored. The caller's raw value is not cleared, so a payload must be freed
// once only and not decoded afterwards.
void FreePayload(Payload kind, uintptr_t raw) {
    if (raw == 0) return;
    switch (kind) {
    case P::kText:
    case P::kJsonText:
        delete from_raw<std::string>(raw);
        break;
    case P::kWideArray:
        delete[] from_raw<char16_t>(raw);
        break;
    case P::kWideString:
        delete from_raw<std::u16string>(raw);
        break;
    case P::kJsonValue:
        delete from_raw<Json::Value>(raw);
        break;
    case P::kNotice:
        delete from_raw<NoticeRequest>(raw);
        break;
    case P::kProgress:
        delete from_raw<UpdateProgress>(raw);
        break;
    case P::kNone:
    case P::kInteger:
    // Nothing is deleted for widget lists, so FreePayloads leaves them untouched.
    case P::kWidgetLists:
        break;
    }
}

namespace {

std::mutex g_untaken_mutex;
std::map<uint32_t, UntakenHook> g_untaken;  // guarded by g_untaken_mutex

// Returns a copy of the hook so that the lock is released before the hook runs; a hook may
// therefore call SetUntakenHook without deadlock.
UntakenHook untaken_hook(uint32_t msg) {
    std::lock_guard<std::mutex> lock(g_untaken_mutex);
    auto it = g_untaken.find(msg);
    return it == g_untaken.end() ? nullptr : it->second;
}

}  // namespace

// Keeps one hook per message: a later call replaces the earlier hook, and a null hook turns it
// off.
void SetUntakenHook(uint32_t msg, UntakenHook hook) {
    std::lock_guard<std::mutex> lock(g_untaken_mutex);
    g_untaken[msg] = hook;
}

void FreePayloads(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    const MessageSpec* spec = FindMessage(msg);
    // Without a row the kinds are unknown, so nothing is freed and no hook runs.
    if (spec == nullptr) return;
    // The hook runs before the deletes, so it can still read both payloads. It must not free what
    // the table's kinds cover, or the calls below would free it again.
    if (UntakenHook hook = untaken_hook(msg)) hook(wparam, lparam);
    FreePayload(spec->wparam, wparam);
    FreePayload(spec->lparam, static_cast<uintptr_t>(lparam));
}

}  // namespace app_messages
