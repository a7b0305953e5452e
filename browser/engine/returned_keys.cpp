#include "browser/engine/returned_keys.h"

#include <webkit2/webkit2.h>

namespace vux_comp {
namespace {

GivenKeys::Key KeyOf(const GdkEventKey* key) {
    return {key->type, key->time, key->state, key->keyval, key->hardware_keycode};
}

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

int ReturnedKeys::OnKey(void*, void* event, void* data) {
    auto* self = static_cast<ReturnedKeys*>(data);
    const auto* key = static_cast<GdkEventKey*>(event);
    if (key->type != GDK_KEY_PRESS && key->type != GDK_KEY_RELEASE) return FALSE;
    self->handed_back_ = self->given_.HandedBack(KeyOf(key));
    return FALSE;
}

void ReturnedKeys::Forget(const void* event) { given_.Forget(KeyOf(static_cast<const GdkEventKey*>(event))); }

// The engine's own handler again, as the signal's class handler ran it: the handlers that ran
// before it (the key's notice, the shortcuts) have seen the key already.
int ReturnedKeys::OnPassedOn(void* widget, void* event, void* data) {
    if (static_cast<ReturnedKeys*>(data)->handed_back_) return FALSE;
    auto* key = static_cast<GdkEventKey*>(event);
    GtkWidgetClass* engine = GTK_WIDGET_GET_CLASS(widget);
    return (key->type == GDK_KEY_PRESS ? engine->key_press_event : engine->key_release_event)(GTK_WIDGET(widget), key);
}

}  // namespace vux_comp
