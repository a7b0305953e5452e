#include "browser/engine/returned_keys.h"

#include <webkit2/webkit2.h>

#include <algorithm>

namespace vux_comp {
namespace {

// Far more than the keys a stuck web process can leave unanswered while the user types on.
constexpr size_t kKeysKept = 1024;

}  // namespace

ReturnedKeys::ReturnedKeys(WebKitWebView* view) : view_(WEBKIT_WEB_VIEW(g_object_ref(view))) {
    handlers_[0] = g_signal_connect(view, "event", G_CALLBACK(&ReturnedKeys::OnKey), this);
    // Run only when the engine's own handler let the key go on.
    handlers_[1] = g_signal_connect_after(view, "key-press-event", G_CALLBACK(&ReturnedKeys::OnPassedOn), this);
    handlers_[2] = g_signal_connect_after(view, "key-release-event", G_CALLBACK(&ReturnedKeys::OnPassedOn), this);
}

ReturnedKeys::~ReturnedKeys() {
    for (unsigned long id : handlers_)
        if (id && g_signal_handler_is_connected(view_, id)) g_signal_handler_disconnect(view_, id);
    g_object_unref(view_);
}

// A key handed back is one given before: one of those kept, or older than the newest given (a
// fresh key never is: the server sends keys in the order of their times, and keys held back are
// given in that order too). Keys typed within the same millisecond look alike, so a key found
// stays kept for the others.
int ReturnedKeys::OnKey(void*, void* event, void* data) {
    auto* self = static_cast<ReturnedKeys*>(data);
    const auto* key = static_cast<GdkEventKey*>(event);
    if (key->type != GDK_KEY_PRESS && key->type != GDK_KEY_RELEASE) return FALSE;
    const Key seen{key->type, key->time, key->state, key->keyval, key->hardware_keycode};
    self->handed_back_ = std::find(self->given_.begin(), self->given_.end(), seen) != self->given_.end() ||
                         (!self->given_.empty() && static_cast<int32_t>(key->time - self->newest_) < 0);
    if (!self->handed_back_) {
        self->given_.push_back(seen);
        if (self->given_.size() > kKeysKept) self->given_.pop_front();
        self->newest_ = key->time;
    }
    return FALSE;
}

void ReturnedKeys::Forget(const void* event) {
    const auto* key = static_cast<const GdkEventKey*>(event);
    const Key seen{key->type, key->time, key->state, key->keyval, key->hardware_keycode};
    auto it = std::find(given_.begin(), given_.end(), seen);
    if (it != given_.end()) given_.erase(it);
}

// The engine's own handler again, as the signal's class handler ran it: the handlers that ran
// before it (the key's notice, the shortcuts) have seen the key already.
int ReturnedKeys::OnPassedOn(void* widget, void* event, void* data) {
    if (static_cast<ReturnedKeys*>(data)->handed_back_) return FALSE;
    auto* key = static_cast<GdkEventKey*>(event);
    GtkWidgetClass* engine = GTK_WIDGET_GET_CLASS(widget);
    return (key->type == GDK_KEY_PRESS ? engine->key_press_event : engine->key_release_event)(GTK_WIDGET(widget), key);
}

}  // namespace vux_comp
