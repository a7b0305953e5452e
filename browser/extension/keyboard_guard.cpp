#include "browser/extension/keyboard_guard.h"

#include <map>
#include <optional>
#include <set>
#include <string>

#include "browser/bridge/message_names.h"
#include "platform/trace.h"

namespace vux_comp {
namespace {

// The guard's listeners live in a script world of their own: the page's script can neither
// see, remove nor outrun them, nor change what they call (its prototypes are not theirs).
struct Guard {
    WebKitWebExtension* extension = nullptr;
    FrameLookup lookup = nullptr;
    WebKitScriptWorld* world = nullptr;
    struct Frame {
        bool own = false;
        int level = 0;  // how many frames above it
    };
    struct Page {
        int64_t main = 0;
        std::optional<int64_t> keyboard;  // the frame that may hold the keyboard (none: the main frame)
        std::map<int64_t, Frame> frames;  // by id
    };
    std::map<guint64, Page> pages;  // by page id
    std::set<guint64> restoring;    // pages whose keyboard goes back at the end of this turn
    std::set<guint64> checking;     // pages whose focus is looked at at the end of this turn
    std::set<guint64> held;         // pages whose view keeps the user's keys until it goes back
};
Guard* g_guard = nullptr;

struct FrameKey {
    guint64 page;
    int64_t frame;
};

int64_t KeyboardFrame(guint64 page) {
    const Guard::Page& p = g_guard->pages[page];
    return p.keyboard.value_or(p.main);
}

// The view sends each key to the frame it last heard had the focus; that news crosses in order
// with this message, so keys typed in between wait for the keyboard to be back.
void TellKeysHeld(guint64 page_id, bool held) {
    if (held ? !g_guard->held.insert(page_id).second : !g_guard->held.erase(page_id)) return;
    WebKitWebPage* page = webkit_web_extension_get_page(g_guard->extension, page_id);
    if (!page) return;
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(kKeyboardHeldMessage, g_variant_new("(b)", held)),
                                         nullptr, nullptr, nullptr);
}

JSCValue* CallGuard(WebKitFrame* frame, const char* name);

// The document that may hold the keyboard takes it back: its last focused element, or the
// document itself. A frame that went away leaves the keyboard to the main frame.
void RestoreFocus(guint64 page_id) {
    if (!webkit_web_extension_get_page(g_guard->extension, page_id)) {
        g_guard->pages.erase(page_id);
        return;
    }
    WebKitFrame* frame = g_guard->lookup(KeyboardFrame(page_id));
    if (!frame) {
        Guard::Page& p = g_guard->pages[page_id];
        p.keyboard.reset();
        frame = g_guard->lookup(p.main);
    }
    if (!frame) return;
    if (JSCValue* result = CallGuard(frame, "restoreKeyboard")) g_object_unref(result);
}

// Calls the guard's function `name` in the document of `frame`.
JSCValue* CallGuard(WebKitFrame* frame, const char* name) {
    JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, g_guard->world);
    if (!ctx) return nullptr;
    JSCValue* result = nullptr;
    JSCValue* function = jsc_context_get_value(ctx, name);
    if (function && jsc_value_is_function(function)) result = jsc_value_function_call(function, G_TYPE_NONE);
    jsc_context_clear_exception(ctx);
    if (function) g_object_unref(function);
    g_object_unref(ctx);
    return result;
}

// The frame whose document has the focus: the innermost of the documents that have it, as the
// guard's own world reads them (a page's script can change nothing there). None while the view
// is not focused.
std::optional<int64_t> FocusedFrame(Guard::Page& p) {
    std::optional<int64_t> found;
    int level = -1;
    for (auto it = p.frames.begin(); it != p.frames.end();) {
        WebKitFrame* frame = g_guard->lookup(it->first);
        if (!frame) {
            it = p.frames.erase(it);
            continue;
        }
        if (it->second.level > level) {
            JSCValue* has = CallGuard(frame, "hasKeyboardFocus");
            if (has && jsc_value_to_boolean(has)) {
                found = it->first;
                level = it->second.level;
            }
            if (has) g_object_unref(has);
        }
        ++it;
    }
    return found;
}

// Decided from the page's whole frame tree, not from listeners inside the document that took the
// focus (its own listeners can run first and silence the guard's): a foreign document that holds
// the focus without the user's press gives it back now.
void PutKeyboardBack(guint64 page_id) {
    if (!webkit_web_extension_get_page(g_guard->extension, page_id)) return;
    Guard::Page& p = g_guard->pages[page_id];
    const std::optional<int64_t> focused = FocusedFrame(p);
    if (!focused || *focused == KeyboardFrame(page_id)) return;
    if (p.frames[*focused].own) {
        // Our own documents may take it by script (an editor frame), and then hold it.
        p.keyboard = *focused;
        return;
    }
    platform::Trace("web extension: a foreign frame that the user did not press has the focus; it goes back\n");
    RestoreFocus(page_id);
}

gboolean CheckKeyboard(gpointer data) {
    const guint64 page_id = *static_cast<guint64*>(data);
    g_guard->checking.erase(page_id);
    PutKeyboardBack(page_id);
    if (!g_guard->restoring.count(page_id)) TellKeysHeld(page_id, false);
    return G_SOURCE_REMOVE;
}

// The focus left a document: where it went is looked at once the move is over, before any key
// of the user is dispatched. The view keeps the keys until then: putting the keyboard back runs
// the handlers of the document that loses it, and a handler that waits on the view (a window it
// asks for) lets the engine dispatch keys to that document meanwhile.
void OnLeft(GPtrArray*, gpointer data) {
    const auto* key = static_cast<FrameKey*>(data);
    TellKeysHeld(key->page, true);
    if (g_guard->checking.insert(key->page).second)
        g_idle_add_full(G_PRIORITY_HIGH, CheckKeyboard, new guint64(key->page),
                        [](gpointer p) { delete static_cast<guint64*>(p); });
}

void RestoreKeyboardNow(guint64 page_id) {
    RestoreFocus(page_id);
    if (!g_guard->checking.count(page_id)) TellKeysHeld(page_id, false);
}

gboolean RestoreKeyboard(gpointer data) {
    const guint64 page_id = *static_cast<guint64*>(data);
    g_guard->restoring.erase(page_id);
    RestoreKeyboardNow(page_id);
    return G_SOURCE_REMOVE;
}

// The script turn that took the focus has ended (a microtask of the focus event): the keyboard
// goes back before any key of the user can be dispatched to the document that took it.
void OnTurnEnded(GPtrArray*, gpointer data) {
    const auto* key = static_cast<FrameKey*>(data);
    if (KeyboardFrame(key->page) != key->frame) RestoreKeyboardNow(key->page);
}

// The user's press landed in this document.
void OnPress(GPtrArray*, gpointer data) {
    const auto* key = static_cast<FrameKey*>(data);
    g_guard->pages[key->page].keyboard = key->frame;
}

// The focus arrived in this document; true when it may stay. Our own documents may always take
// it (and then hold it); any other goes back to the document that holds it once the engine has
// told of the move (it does not let the focus move again while it tells): at the end of the
// script turn, and again from a high-priority source in case that did not take.
gboolean OnArrive(GPtrArray* args, gpointer data) {
    const auto* key = static_cast<FrameKey*>(data);
    const bool own = args->len > 0 && jsc_value_to_boolean(static_cast<JSCValue*>(g_ptr_array_index(args, 0)));
    if (own) {
        g_guard->pages[key->page].keyboard = key->frame;
        return TRUE;
    }
    if (KeyboardFrame(key->page) == key->frame) return TRUE;
    TellKeysHeld(key->page, true);
    if (g_guard->restoring.insert(key->page).second) {
        platform::Trace("web extension: a frame that the user did not press took the focus; it goes back\n");
        g_idle_add_full(G_PRIORITY_HIGH, RestoreKeyboard, new guint64(key->page),
                        [](gpointer p) { delete static_cast<guint64*>(p); });
    }
    return FALSE;
}

// True while this document may hold the keyboard.
gboolean OnHolds(GPtrArray*, gpointer data) {
    const auto* key = static_cast<FrameKey*>(data);
    return KeyboardFrame(key->page) == key->frame;
}

// A document holds our origin when it is one of our pages or was made by one (about:blank,
// srcdoc): then it is ours. Trusted events only: what the page dispatches itself is its own.
// A document that is not ours and does not hold the keyboard hears nothing of the keys (they
// are cancelled, so nothing is typed into it) and nothing of getting or losing the focus: that
// happens inside a key press or a press elsewhere, whose gesture its handlers would otherwise
// spend.
// The focus leaving a document is told by the document it leaves, which for a frame's first
// move is our own page: a foreign document cannot silence that.
constexpr char kGuardScript[] = R"JS((function (press, arrive, holds, turnEnded, left, ownPage) {
  var own = ownPage || self.origin === 'file://';
  var level = 0;
  for (var w = window; w !== w.parent; w = w.parent) level++;
  var last = null;
  var listeners = [];
  var on = function (types, listener) {
    types.forEach(function (type) { listeners.push([type, listener]); });
  };
  // document.open() erases every listener of the document and its window, in every world, and
  // keeps the window: the listeners go back once the document's children change.
  var attach = function () {
    listeners.forEach(function (l) { window.addEventListener(l[0], l[1], true); });
  };
  on(['pointerdown', 'mousedown', 'touchstart'], function (e) { if (e.isTrusted) press(); });
  on(['blur', 'focusout'], function (e) {
    if (e.isTrusted && (e.type === 'blur' ? e.target === window : !e.relatedTarget)) left();
  });
  // Focus that may not stay is not told of either: a key press elsewhere (Tab) would otherwise
  // lend its gesture to the document's focus handlers.
  on(['focus', 'focusin', 'DOMFocusIn'], function (e) {
    if (arrive(own)) {
      if (e.type === 'focus' && e.target !== window) last = e.target;
    } else {
      queueMicrotask(turnEnded);
      if (e.isTrusted) e.stopImmediatePropagation();
    }
  });
  if (!own) {
    on(['blur', 'focusout', 'DOMFocusOut', 'change'], function (e) {
      if (e.isTrusted && !holds()) e.stopImmediatePropagation();
    });
    on(['keydown', 'keypress', 'keyup', 'beforeinput', 'textInput', 'input', 'paste',
        'compositionstart', 'compositionupdate', 'compositionend'], function (e) {
      if (e.isTrusted && !holds()) { e.preventDefault(); e.stopImmediatePropagation(); }
    });
  }
  attach();
  new MutationObserver(function () {
    attach();
    // Focus taken while the listeners were away goes back now.
    if (!own && document.hasFocus() && !holds()) turnEnded();
  }).observe(document, {childList: true});
  var doc = document;
  return {
    level: level,
    own: own,
    hasFocus: function () { return doc.hasFocus(); },
    // The frame first: a focus move cut short inside the engine's own can leave this document's
    // element focused in a frame that is not, and focusing it again would then do nothing.
    restore: function () {
      window.focus();
      if (last && last.isConnected && last.ownerDocument === document) last.focus({preventScroll: true});
    }
  };
}))JS";

JSCValue* NewNative(JSCContext* ctx, const char* name, GCallback callback, const FrameKey& key, GType result) {
    return jsc_value_new_function_variadic(ctx, name, callback, new FrameKey(key),
                                           [](gpointer p) { delete static_cast<FrameKey*>(p); }, result);
}

}  // namespace

void KeyboardBeforeInput(WebKitWebPage* page, bool key) {
    if (!g_guard) return;
    const guint64 page_id = webkit_web_page_get_id(page);
    if (key) {
        PutKeyboardBack(page_id);
        return;
    }
    // The press decides where the keyboard goes; a foreign document that has the focus loses it
    // first, so that none of its handlers runs inside the press (whose gesture would open windows).
    Guard::Page& p = g_guard->pages[page_id];
    const std::optional<int64_t> focused = FocusedFrame(p);
    if (!focused || p.frames[*focused].own) return;
    WebKitFrame* main = g_guard->lookup(p.main);
    JSCContext* ctx = main ? webkit_frame_get_js_context_for_script_world(main, g_guard->world) : nullptr;
    if (!ctx) return;
    if (JSCValue* result = jsc_context_evaluate(ctx, "window.focus()", -1)) g_object_unref(result);
    jsc_context_clear_exception(ctx);
    g_object_unref(ctx);
}

void InitKeyboardGuard(WebKitWebExtension* extension, FrameLookup lookup) {
    if (g_guard) return;
    g_guard = new Guard;
    g_guard->extension = extension;
    g_guard->lookup = lookup;
    g_guard->world = webkit_script_world_new_with_name("kesto-keyboard");
}

void InstallKeyboardGuard(WebKitWebPage* page, WebKitFrame* frame, bool own) {
    if (!g_guard) return;
    JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, g_guard->world);
    if (!ctx) return;
    const FrameKey key{webkit_web_page_get_id(page), static_cast<int64_t>(webkit_frame_get_id(frame))};
    Guard::Page& p = g_guard->pages[key.page];
    if (webkit_frame_is_main_frame(frame)) p.main = key.frame;
    // The press landed in the frame's previous document, not in this one.
    if (p.keyboard == key.frame) p.keyboard.reset();
    JSCValue* factory = jsc_context_evaluate(ctx, kGuardScript, -1);
    JSCValue* args[] = {NewNative(ctx, "press", G_CALLBACK(OnPress), key, G_TYPE_NONE),
                        NewNative(ctx, "arrive", G_CALLBACK(OnArrive), key, G_TYPE_BOOLEAN),
                        NewNative(ctx, "holds", G_CALLBACK(OnHolds), key, G_TYPE_BOOLEAN),
                        NewNative(ctx, "turnEnded", G_CALLBACK(OnTurnEnded), key, G_TYPE_NONE),
                        NewNative(ctx, "left", G_CALLBACK(OnLeft), key, G_TYPE_NONE),
                        jsc_value_new_boolean(ctx, own)};
    JSCValue* guard = factory ? jsc_value_function_callv(factory, 6, args) : nullptr;
    JSCValue* restore = guard && jsc_value_is_object(guard) ? jsc_value_object_get_property(guard, "restore") : nullptr;
    JSCValue* has_focus =
        guard && jsc_value_is_object(guard) ? jsc_value_object_get_property(guard, "hasFocus") : nullptr;
    if (restore && jsc_value_is_function(restore) && has_focus && jsc_value_is_function(has_focus)) {
        jsc_context_set_value(ctx, "restoreKeyboard", restore);
        jsc_context_set_value(ctx, "hasKeyboardFocus", has_focus);
        JSCValue* level = jsc_value_object_get_property(guard, "level");
        JSCValue* own_origin = jsc_value_object_get_property(guard, "own");
        p.frames[key.frame] = Guard::Frame{jsc_value_to_boolean(own_origin) != 0, jsc_value_to_int32(level)};
        g_object_unref(level);
        g_object_unref(own_origin);
    } else {
        JSCException* e = jsc_context_get_exception(ctx);
        platform::Trace(std::string("web extension: the keyboard guard could not be installed: ") +
                        (e ? jsc_exception_get_message(e) : "?") + "\n");
        jsc_context_clear_exception(ctx);
    }
    if (restore) g_object_unref(restore);
    if (has_focus) g_object_unref(has_focus);
    if (guard) g_object_unref(guard);
    for (JSCValue* a : args) g_object_unref(a);
    if (factory) g_object_unref(factory);
    g_object_unref(ctx);
}

}  // namespace vux_comp
