/*
 * Keeps keyboard input from foreign frames that the user did not press, working inside WebKit's
 * web process. A script object in the top document holds the state (the pressed frame, the element
 * to go back to, the counts of stopped keys), and the native functions reach it by name, building
 * it where it is absent. A check runs before input and may move the focus back; key listeners in
 * the top document and in the frames stop a key that slips in after it; the view then collects the
 * counts and can take those keys back. Replies that must wait for a rendering update are queued
 * per page and answered together.
 */
#include "browser/extension/focus_rule.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "browser/bridge/message_names.h"
#include "platform/trace.h"

namespace vux_comp {
namespace {

// Runs in a script world of its own in our top document: the page's script cannot change what it
// calls. A foreign document is one our documents cannot reach (a window whose prototype they
// cannot see, asked without a security error in the page's console); documents our pages made
// (about:blank, srcdoc editor frames) are ours. `spent` tells the view that the key being handled
// lends no gesture (GestureSpent); `later` runs `settle` after the event being handled (SettleLater);
// `timed` tells whether the engine gave an input event a time of its own (EventsTimed).
constexpr char kRuleScript[] = R"JS((function (spent, later, timed) {
  var pressed = null;  // the frame element of the foreign document the user's last press landed in
  // The element of ours the keyboard goes back to: the last one of ours that got the focus (the
  // user pressed or tabbed to it, or our page's script focused it), or that had it when input was
  // last handled.
  var kept = null;
  // Key events (presses and releases) stopped on their way that the view has not taken back yet (it hands them again). Until it
  // has, every key is stopped and counted too, so that none overtakes them.
  var caught = 0;
  // Those of them the view handed: the engine sends key presses of its own too, for text an input
  // method composed, which the view cannot send again.
  var handedCaught = 0;
  // The view's checks before a key press whose press has not come yet, each with the key releases
  // the view handed before that press since its last. The engine's own press looks as one the
  // input method took, but no check comes for it, and it comes right behind the view's press that
  // made it, before the releases handed after that. The engine makes no key releases of its own.
  // A press taken for the view's in doubt: at worst a key that came goes again, none is lost. A
  // check with no release before its press leaves one: the press that comes first may be the
  // engine's, behind the press before, and the one after it the view's.
  var announced = [];
  var releases = 0;  // key releases come since the last of the view's presses
  var keysSeen = false;
  var lastDown = false;  // the last key event that came was a press
  var doubt = false;     // the last press was taken for the view's in doubt
  var handed = function (down) {
    keysSeen = true;
    var afterPress = lastDown;
    lastDown = down;
    if (!down) {
      ++releases;
      doubt = false;
      return true;
    }
    if (announced.length && releases >= announced[0]) {
      doubt = announced.shift() === 0 && afterPress;
      releases = 0;
      return true;
    }
    var ours = doubt;
    doubt = false;
    return ours;
  };
  var lastHanded = true;  // of the last key that reached a foreign frame
  var isFrame = function (e) { return e && 'contentWindow' in e && e.contentWindow; };
  var ours = function (e) { return Object.getPrototypeOf(e.contentWindow) !== null && e.contentDocument; };
  // The frame element, in one of our documents, whose foreign document has the focus.
  var foreignFocus = function () {
    var d = document;
    for (var depth = 0; depth < 32; ++depth) {
      var e = d.activeElement;
      if (!isFrame(e)) return null;
      if (!ours(e)) return e;
      d = e.contentDocument;
    }
    return null;
  };
  var ownFocus = function () {
    var e = document.activeElement;
    while (isFrame(e) && ours(e) && e.contentDocument.activeElement) e = e.contentDocument.activeElement;
    return e;
  };
  var landedIn = function (x, y) {
    var d = document;
    for (var depth = 0; depth < 32; ++depth) {
      var e = d.elementFromPoint(x, y);
      if (!isFrame(e)) return null;
      if (!ours(e)) return e;
      var r = e.getBoundingClientRect(), s = getComputedStyle(e);
      x -= r.left + e.clientLeft + parseFloat(s.paddingLeft || 0);
      y -= r.top + e.clientTop + parseFloat(s.paddingTop || 0);
      d = e.contentDocument;
    }
    return null;
  };
  var putBack = function (frame) {
    frame.blur();
    if (kept && kept.isConnected) {
      kept.ownerDocument.defaultView.focus();
      kept.focus({preventScroll: true});
    } else {
      window.focus();
    }
  };
  var check = function () {
    var frame = foreignFocus();
    if (!frame || frame === pressed) return false;
    putBack(frame);
    return true;
  };
  // A key stopped on its way goes again later. The keyboard goes back inside its handling, where
  // the frame that loses it would ask for a window with the key's gesture: the view hears first
  // that the gesture is gone.
  var stop = function (ours) {
    ++caught;
    if (ours) ++handedCaught;
    spent();
    return check();
  };
  // A foreign frame that the user pressed once may take the focus by script later (the engine
  // lets it), and Tab moves the focus into any: the document of ours it leaves tells, and the
  // keyboard goes back once the engine's move is over (moved back in the middle of it, the frame
  // would keep the focus while our document shows its own element focused). A key that comes
  // first finds it through the check before it. The foreign document cannot silence ours. Not by
  // a script timer: one set while a press or key is handled carries its gesture, which the frame
  // that loses the keyboard would spend.
  var onBlur = function (e) { if (e.isTrusted) later(); };
  // Input made before this document began (a key, press or wheel turn the engine had before a
  // reload or a new page of ours) was made for the one before it: it reaches nothing here. The
  // engine counts an event's time from the document's start and gives one made before it 0; an
  // engine that misreads the clock of the events gives them all 0, so only once it gave one a time
  // of its own in this web process (`timed`).
  var stale = function (e) {
    if (!e.isTrusted) return false;
    if (e.timeStamp > 0) return !timed(true);
    return timed(false);
  };
  var onStale = function (e) {
    if (!stale(e)) return;
    e.preventDefault();
    e.stopImmediatePropagation();
  };
  // A key the engine gives our document while its focus is on a foreign frame's element (the
  // frame took the focus after the check, and the engine's own focus moved back), or after a key
  // that goes again, reaches nothing of ours: it goes again. Added before any script of our page
  // runs, it comes first: our page's own listeners see only the keys that stay, each once.
  var onKey = function (e) {
    if (!e.isTrusted) return;
    var ours = handed(e.type === 'keydown');
    if (stale(e)) return onStale(e);
    var f = foreignFocus();
    if (!caught && (!f || f === pressed)) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    stop(ours);
  };
  var onFocus = function (e) { if (e.isTrusted && !isFrame(e.target)) kept = e.target; };
  // The same listener added twice is one; added again after document.open() erased it, it is back.
  var watch = function () {
    var windows = [window];
    for (var k = 0; k < windows.length && k < 64; ++k) {
      var w = windows[k];
      w.addEventListener('blur', onBlur, true);
      w.addEventListener('keydown', onKey, true);
      w.addEventListener('keyup', onKey, true);
      w.addEventListener('focusin', onFocus, true);
      ['mousedown', 'mouseup', 'click', 'auxclick', 'dblclick', 'contextmenu', 'wheel'].forEach(function (type) {
        w.addEventListener(type, onStale, {capture: true, passive: false});
      });
      var frames = w.document.querySelectorAll('iframe, frame, object');
      for (var n = 0; n < frames.length; ++n)
        if (isFrame(frames[n]) && ours(frames[n])) windows.push(frames[n].contentWindow);
    }
  };
  return {
    // Our top document is new: the rule's listeners go first.
    start: function () { watch(); return true; },
    // A key reached the document at `path` (frame indices from our top window): is it stopped there
    // (and the keyboard goes back from it)? The engine's focus, not our documents' view of it,
    // decides where a key goes. In the frame the user pressed, only behind a key that goes again.
    // `down`: a key press.
    astray: function (path, down) {
      var w = window;
      for (var k = 0; k < path.length && w; ++k) w = w.frames[path[k]];
      if (!w || w === window) return false;
      var foreign = false, inPressed = false;
      for (var x = w; x && x !== window; x = x.parent) {
        if (pressed && x === pressed.contentWindow) inPressed = true;
        if (Object.getPrototypeOf(x) === null) foreign = true;
      }
      if (foreign) lastHanded = handed(down);
      return foreign && (caught > 0 || !inPressed);
    },
    back: function () { return stop(lastHanded); },
    settle: check,
    before: function (press, x, y, n) {
      watch();
      // A document's first check counts releases that went to the one before it.
      if (!press && announced.length < 4096) announced.push(keysSeen ? n : 0);
      if (press) {
        pressed = landedIn(x, y);
        // The engine holds a press behind the pointer move before it until the page's next
        // rendering update, and an idle page may have none due.
        requestAnimationFrame(function () {});
      }
      return check();
    },
    // The key events stopped that the view has not taken, and those of them it handed; with
    // `take`, it takes them now.
    after: function (take) {
      watch();
      if (!foreignFocus()) kept = ownFocus();
      var again = [caught, handedCaught];
      // The view has had every key it handed read by now, and counts afresh.
      if (take) {
        caught = handedCaught = releases = 0;
        announced = [];
      }
      return again;
    }
  };
}))JS";

// The global of the rule's script world under which RuleMember stores the rule object. A document
// whose global lacks it gets a rule of its own, with nothing pressed and no key counted.
constexpr char kRuleName[] = "kestoFocusRule";

// Declared here because SettleLater calls the rule while RuleMember, which CallRule needs, refers
// to SettleLater. The arguments go by position and a member reads what it needs: "before" takes
// all four, "after" reads `press` as its `take`, and "start", "settle" and "back" ignore them. The
// caller owns the result, which is null when the rule could not be had.
JSCValue* CallRule(WebKitWebPage* page, const char* name, bool press, double x, double y, double n = 0);

// A page held weakly by what the rule calls back.
GWeakRef* WeakPage(WebKitWebPage* page) {
    // On the heap because GObject remembers the address of a weak reference, so it must not move.
    // It is weak because it belongs to a function living in the page's own script context: a
    // strong one would let the page be kept alive by its own script.
    auto* ref = new GWeakRef;
    g_weak_ref_init(ref, page);
    return ref;
}

// The destroy notification for what WeakPage made. The reference is cleared before its memory
// goes, or GObject would later write to the freed address when the page dies.
void ForgetWeakPage(gpointer ref) {
    g_weak_ref_clear(static_cast<GWeakRef*>(ref));
    delete static_cast<GWeakRef*>(ref);
}

// The rule's `spent`: the key being handled was stopped, and the view must not count its gesture
// for an address opened outside. Sent before anything the page does next, so the view hears of
// it before a request for a window that the key's handling makes.
void GestureSpent(gpointer data) {
    // Gives a strong reference, or null once the page is gone, so the page cannot vanish during
    // the call and the reference has to be dropped at the end.
    WebKitWebPage* page = WEBKIT_WEB_PAGE(g_weak_ref_get(static_cast<GWeakRef*>(data)));
    if (!page) return;
    // The message carries no parameters and asks for no reply: its name alone says that the
    // gesture is gone.
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(kInputAstrayMessage, nullptr), nullptr,
                                         nullptr, nullptr);
    g_object_unref(page);
}

// The rule's `later`: its `settle` in a turn of the web process's own loop, where no gesture of
// the user's input is current.
void SettleLater(gpointer data) {
    WebKitWebPage* page = WEBKIT_WEB_PAGE(g_weak_ref_get(static_cast<GWeakRef*>(data)));
    if (!page) return;
    // A timeout of 0 ms does not run here but from the main loop, after the blur event being
    // handled has returned. It gets a weak reference of its own, since the one in `data` belongs
    // to the script function and may be freed before the timeout fires.
    g_timeout_add_full(G_PRIORITY_DEFAULT, 0, +[](gpointer ref) -> gboolean {
        if (auto* p = WEBKIT_WEB_PAGE(g_weak_ref_get(static_cast<GWeakRef*>(ref)))) {
            // "settle" is the plain check: it puts the keyboard back if a foreign frame other than
            // the pressed one has it. Whether it moved anything does not matter here, so the
            // result is just released.
            if (JSCValue* moved = CallRule(p, "settle", false, 0, 0)) g_object_unref(moved);
            g_object_unref(p);
        }
        return G_SOURCE_REMOVE;
    }, WeakPage(page), ForgetWeakPage);
    g_object_unref(page);
}

// The rule's `timed`: with `seen`, an input event had a time after its document's start.
gboolean EventsTimed(gboolean seen, gpointer) {
    // One latch for the whole web process, shared by its pages, and it never goes back. An event
    // with time 0 that comes first gets false and is let through; one with time 35 sets the latch;
    // from then on an event with time 0 gets true, counts as stale and is stopped.
    static bool timed = false;
    timed = timed || seen;
    return timed;
}

WebKitScriptWorld* RuleWorld() {
    // Created at first use and kept for the life of the process. RuleMember, WatchFrameKeys and
    // its signal must all use this same world, because a global set in one script world is not
    // visible in another.
    static WebKitScriptWorld* world = webkit_script_world_new_with_name("kesto-focus");
    return world;
}

// The rule's member `name` in the page's top document, installed with the document (InstallFocusRule).
JSCValue* RuleMember(WebKitWebPage* page, JSCContext** ctx_out, const char* name) {
    // On success the caller owns both the returned member and the context in `ctx_out`. When the
    // context or the rule cannot be had the result is null and `ctx_out` is left as it was, so
    // callers return at once without releasing anything.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* main = webkit_web_page_get_main_frame(page);
    G_GNUC_END_IGNORE_DEPRECATIONS
    JSCContext* ctx = main ? webkit_frame_get_js_context_for_script_world(main, RuleWorld()) : nullptr;
    if (!ctx) return nullptr;
    JSCValue* rule = jsc_context_get_value(ctx, kRuleName);
    // An absent global comes back as an undefined value, not as null, hence the test for an
    // object. Whichever call reaches a document first therefore builds the rule, even if
    // InstallFocusRule did not run for it.
    if (!rule || !jsc_value_is_object(rule)) {
        if (rule) g_object_unref(rule);
        // The native functions are handed to the factory as arguments and not set as globals, so
        // they are reachable through the rule's closures alone. Each has its own weak reference,
        // freed together with the function.
        JSCValue* spent = jsc_value_new_function(ctx, "spent", G_CALLBACK(GestureSpent), WeakPage(page),
                                                 ForgetWeakPage, G_TYPE_NONE, 0);
        JSCValue* later = jsc_value_new_function(ctx, "later", G_CALLBACK(SettleLater), WeakPage(page),
                                                 ForgetWeakPage, G_TYPE_NONE, 0);
        // Needs no page data, since the latch behind it belongs to the process.
        JSCValue* timed = jsc_value_new_function(ctx, "timed", G_CALLBACK(EventsTimed), nullptr, nullptr,
                                                 G_TYPE_BOOLEAN, 1, G_TYPE_BOOLEAN);
        // The script is one function expression in parentheses, so evaluating it yields the
        // factory and runs none of the rule yet; the call below does that.
        JSCValue* factory = jsc_context_evaluate(ctx, kRuleScript, -1);
        rule = factory && jsc_value_is_function(factory)
                   ? jsc_value_function_call(factory, JSC_TYPE_VALUE, spent, JSC_TYPE_VALUE, later, JSC_TYPE_VALUE,
                                             timed, G_TYPE_NONE)
                   : nullptr;
        // The rule's closures keep the three functions alive from here on, so our own references
        // can go whether or not the build succeeded.
        if (factory) g_object_unref(factory);
        g_object_unref(timed);
        g_object_unref(later);
        g_object_unref(spent);
        if (rule && jsc_value_is_object(rule)) {
            // Stored only once the factory returned an object. After a failure the global stays
            // empty, and the next call tries the build again.
            jsc_context_set_value(ctx, kRuleName, rule);
        } else {
            // The message has to be read before the exception is cleared. There may be none, in
            // which case a question mark is traced. Clearing it keeps this failure from showing up
            // as that of a later call in the same context.
            JSCException* e = jsc_context_get_exception(ctx);
            platform::Trace(std::string("web extension: the focus rule could not be installed: ") +
                            (e ? jsc_exception_get_message(e) : "?") + "\n");
            jsc_context_clear_exception(ctx);
            if (rule) g_object_unref(rule);
            g_object_unref(ctx);
            return nullptr;
        }
    }
    // The context's global still holds the rule, so our reference to it can be dropped once the
    // member has been read.
    JSCValue* member = jsc_value_object_get_property(rule, name);
    g_object_unref(rule);
    *ctx_out = ctx;
    return member;
}

JSCValue* CallRule(WebKitWebPage* page, const char* name, bool press, double x, double y, double n) {
    JSCContext* ctx = nullptr;
    JSCValue* member = RuleMember(page, &ctx, name);
    if (!member) return nullptr;
    JSCValue* result = nullptr;
    if (jsc_value_is_function(member))
        result = jsc_value_function_call(member, G_TYPE_BOOLEAN, press, G_TYPE_DOUBLE, x, G_TYPE_DOUBLE, y, G_TYPE_DOUBLE,
                                         n, G_TYPE_NONE);
    // An exception thrown by the member is dropped here, not reported. Callers therefore test the
    // type or truth of the result instead of relying on it.
    jsc_context_clear_exception(ctx);
    g_object_unref(member);
    g_object_unref(ctx);
    return result;
}

// Runs in the rule's world of a frame's new document, before any script of the document: the
// document's own script can erase it later (document.open), so it only backs up the check before
// each key, for the moment between that check and the key.
constexpr char kKeyWatchScript[] = R"JS((function (astray) {
  if (window.kestoKeyWatch === document) return;
  window.kestoKeyWatch = document;
  var path = function () {
    var out = [];
    for (var w = window; w !== top && out.length < 32; w = w.parent) {
      for (var k = 0; k < w.parent.length; ++k) if (w.parent.frames[k] === w) { out.unshift(k); break; }
    }
    return out.join(',');
  };
  var onKey = function (e) {
    if (e.isTrusted && astray(path(), e.type === 'keydown')) {
      e.preventDefault();
      e.stopImmediatePropagation();
    }
  };
  addEventListener('keydown', onKey, true);
  addEventListener('keyup', onKey, true);
}))JS";

// Belongs to the script function that OnKeyInFrame serves. It names the page by id, not by
// pointer, so the page is looked up afresh at each key and may be gone by then.
struct WatchData {
    WebKitWebExtension* extension;
    guint64 page_id;
};

// `down`: a key press.
gboolean OnKeyInFrame(char* path, gboolean down, gpointer data) {
    const auto* d = static_cast<WatchData*>(data);
    WebKitWebPage* page = webkit_web_extension_get_page(d->extension, d->page_id);
    // FALSE tells the frame's listener to leave the key alone, so whenever the rule cannot be
    // asked the key goes its normal way.
    if (!page || !path) return FALSE;
    JSCContext* ctx = nullptr;
    JSCValue* member = RuleMember(page, &ctx, "astray");
    if (!member) return FALSE;
    JSCValue* astray = nullptr;
    if (jsc_value_is_function(member)) {
        // The listener sends the frame indices joined by commas, outermost first, and the brackets
        // turn them into an array literal. "0,2" becomes [0,2], which "astray" walks as the third
        // child frame of the top window's first one. The array is made in the top document's
        // context, where the rule lives.
        const std::string call = std::string("[") + path + "]";
        JSCValue* indices = jsc_context_evaluate(ctx, call.c_str(), -1);
        if (indices) astray = jsc_value_function_call(member, JSC_TYPE_VALUE, indices, G_TYPE_BOOLEAN, down, G_TYPE_NONE);
        if (indices) g_object_unref(indices);
    }
    jsc_context_clear_exception(ctx);
    g_object_unref(member);
    g_object_unref(ctx);
    const bool stop = astray && jsc_value_to_boolean(astray);
    if (astray) g_object_unref(astray);
    if (!stop) return FALSE;
    platform::Trace("web extension: a key reached a foreign frame that took the focus after the check; it goes back\n");
    // "astray" merely decides; "back" counts the key as caught, tells the view that the gesture is
    // spent and moves the keyboard. It must follow "astray" directly, because it counts the key as
    // the view's or the engine's by what "astray" noted last.
    if (JSCValue* moved = CallRule(page, "back", false, 0, 0)) g_object_unref(moved);
    // TRUE makes the listener cancel the key and stop its propagation, so the frame's later
    // listeners do not see it.
    return TRUE;
}

// Answers to the view that wait for a rendering update, by page id, in order; each batch has a
// round of its own, so that a late timer of an earlier batch answers nothing of a later one.
struct WaitingAnswers {
    // Set when the first message of a batch comes in. Each message in the list carries a reference
    // that AnswerWaiting drops after replying.
    unsigned round = 0;
    std::vector<WebKitUserMessage*> messages;
};
// A page has an entry just while messages wait for it: the first message creates it, and answering
// erases it.
std::map<guint64, WaitingAnswers> g_answers_waiting;
unsigned g_answer_round = 0;

// Handed by copy to the script callback and to the timer, each of which frees its own, so neither
// depends on the other or on the map entry.
struct WaitingRound {
    guint64 page_id;
    unsigned round;  // 0: whatever waits
};

// `rendered`: a rendering update of the page came (else the engine still holds what it held).
void AnswerWaiting(guint64 page_id, bool rendered, unsigned round = 0) {
    auto it = g_answers_waiting.find(page_id);
    // With a round given, a batch of another round is left alone. If batch 5 was answered by its
    // rendering update and batch 6 waits now, the timer of 5 finds round 6 and does nothing.
    if (it == g_answers_waiting.end() || (round && it->second.round != round)) return;
    // The messages are taken out and the entry erased before the first reply, so whatever fires
    // next for this page finds nothing, and no message is answered twice.
    std::vector<WebKitUserMessage*> messages = std::move(it->second.messages);
    g_answers_waiting.erase(it);
    for (WebKitUserMessage* m : messages) {
        webkit_user_message_send_reply(m,
                                       webkit_user_message_new(kInputHandledMessage, g_variant_new("(b)", rendered)));
        g_object_unref(m);
    }
}

// In the rule's world: a turn after the next animation frame, which runs inside the rendering
// update. A hidden page or one whose parser still waits has no rendering update due: false.
constexpr char kAfterRenderingScript[] =
    "(function (done) { if (document.hidden || document.readyState === 'loading') return false;"
    " requestAnimationFrame(function () { setTimeout(done, 0); }); return true; })";

// When no rendering update comes all the same: low, so that a due update goes first.
constexpr unsigned kRenderingWaitMs = 1000;

}  // namespace

void AnswerAfterRendering(WebKitWebPage* page, WebKitUserMessage* message) {
    const guint64 id = webkit_web_page_get_id(page);
    WaitingAnswers& waiting = g_answers_waiting[id];
    // The reply is sent after this function has returned, so the message needs a reference of its
    // own until then.
    waiting.messages.push_back(WEBKIT_USER_MESSAGE(g_object_ref(message)));
    if (waiting.messages.size() > 1) return;  // the update asked for answers them all
    // Round 0 means "whatever waits" to AnswerWaiting, so the counter skips it when it wraps:
    // after 4294967295 comes 1.
    if (++g_answer_round == 0) ++g_answer_round;
    waiting.round = g_answer_round;
    // Copied because AnswerWaiting erases the map entry, after which `waiting` must not be used.
    const WaitingRound round{id, waiting.round};
    const auto forget = [](gpointer p) { delete static_cast<WaitingRound*>(p); };
    bool asked = false;
    bool told = false;  // the page said whether an update is due: none, if not asked
    JSCContext* ctx = nullptr;
    // The member itself is not called. Asking for it yields the context of the rule's world and
    // builds the rule if the document has none yet.
    if (JSCValue* rule = RuleMember(page, &ctx, "after")) {
        g_object_unref(rule);
        JSCValue* wait = jsc_context_evaluate(ctx, kAfterRenderingScript, -1);
        JSCValue* done = jsc_value_new_function(ctx, "done", G_CALLBACK(+[](gpointer data) {
            const auto* r = static_cast<WaitingRound*>(data);
            AnswerWaiting(r->page_id, true, r->round);
        }), new WaitingRound(round), forget, G_TYPE_NONE, 0);
        JSCValue* result = wait && jsc_value_is_function(wait)
                               ? jsc_value_function_call(wait, JSC_TYPE_VALUE, done, G_TYPE_NONE)
                               : nullptr;
        // Read before the exception is cleared below. A script that threw has told nothing, which
        // is not the same as a page answering that no update is due.
        told = result && !jsc_context_get_exception(ctx);
        asked = told && jsc_value_to_boolean(result);
        jsc_context_clear_exception(ctx);
        if (result) g_object_unref(result);
        g_object_unref(done);
        if (wait) g_object_unref(wait);
        g_object_unref(ctx);
    }
    // Two cases end here. A hidden or still loading page said false, so `told` is set and the
    // answer is "not rendered"; without a context, or after an exception, `told` is false and the
    // answer is "rendered". Either way the whole batch is answered now, and no timer is needed.
    if (!asked) {
        // A page that cannot tell is taken as drawn, as the engine may be drawing it all the same.
        AnswerWaiting(id, !told);
        return;
    }
    // Runs beside the animation frame callback and is not cancelled by it. Whichever comes first
    // answers and erases the batch; the other then finds no entry or a different round.
    g_timeout_add_full(G_PRIORITY_LOW, kRenderingWaitMs, +[](gpointer data) -> gboolean {
        const auto* r = static_cast<WaitingRound*>(data);
        AnswerWaiting(r->page_id, false, r->round);
        return G_SOURCE_REMOVE;
    }, new WaitingRound(round), forget);
}

// Passes no round, so whatever batch the page has is answered at once, as not rendered. With
// nothing waiting it does nothing.
void AnswerWaitingInput(WebKitWebPage* page) { AnswerWaiting(webkit_web_page_get_id(page), false); }

void WatchFrameKeys(WebKitWebExtension* extension, WebKitWebPage* page, WebKitFrame* frame) {
    // Once the frame has a window in the rule's world, each new document of the frame tells it.
    static WebKitWebExtension* watched = nullptr;
    // The signal is connected once per process, at the first frame watched, and that first
    // extension serves the frames it reports later. Setting `watched` first also lets the handler
    // call this function again without connecting a second time. The handler leaves out main
    // frames, whose keys the rule's own listeners see.
    if (!watched) {
        watched = extension;
        g_signal_connect(RuleWorld(), "window-object-cleared",
                         G_CALLBACK(+[](WebKitScriptWorld*, WebKitWebPage* p, WebKitFrame* f, gpointer) {
                             if (!webkit_frame_is_main_frame(f)) WatchFrameKeys(watched, p, f);
                         }), nullptr);
    }
    JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, RuleWorld());
    if (!ctx) return;
    // This may run more than once for the same document. The script marks the document it has
    // handled and returns early the second time, so a key is not reported twice.
    JSCValue* factory = jsc_context_evaluate(ctx, kKeyWatchScript, -1);
    // This is OnKeyInFrame, which takes the path as text, not the rule's member of the same name,
    // which takes an array. The data is deleted with the function.
    JSCValue* astray = jsc_value_new_function(ctx, "astray", G_CALLBACK(OnKeyInFrame),
                                              new WatchData{extension, webkit_web_page_get_id(page)},
                                              [](gpointer p) { delete static_cast<WatchData*>(p); }, G_TYPE_BOOLEAN, 2,
                                              G_TYPE_STRING, G_TYPE_BOOLEAN);
    if (factory && jsc_value_is_function(factory))
        if (JSCValue* done = jsc_value_function_call(factory, JSC_TYPE_VALUE, astray, G_TYPE_NONE)) g_object_unref(done);
    jsc_context_clear_exception(ctx);
    g_object_unref(astray);
    if (factory) g_object_unref(factory);
    g_object_unref(ctx);
}

void InstallFocusRule(WebKitWebPage* page) {
    // The call matters for its effect: it builds the rule and adds its listeners. It has to come
    // before the page's own scripts run, since listeners on one target are called in the order
    // they were added. Calling it again for the same document adds nothing.
    if (JSCValue* started = CallRule(page, "start", false, 0, 0)) g_object_unref(started);
}

void FocusBeforeInput(WebKitWebPage* page, bool press, double x, double y, unsigned releases) {
    // For a press, x and y locate the frame it lands in. Otherwise they are ignored, and
    // `releases` is queued to tell the view's key press from the engine's own. With 2 queued, a
    // press that comes after one release is not counted as the view's; one that comes after the
    // second is, and takes the entry off the queue.
    if (JSCValue* moved = CallRule(page, "before", press, x, y, releases)) {
        if (jsc_value_to_boolean(moved))
            platform::Trace("web extension: a foreign frame that the user did not press had the keyboard; it goes back\n");
        g_object_unref(moved);
    }
}

StoppedKeys FocusAfterInput(WebKitWebPage* page, bool take) {
    // `take` travels in the place of `press`. With it the script sets its counts to zero as it
    // returns them, so these numbers are given out once and the caller must act on them.
    JSCValue* result = CallRule(page, "after", take, 0, 0);
    StoppedKeys stopped;
    if (result && jsc_value_is_array(result)) {
        // Reads one count, and turns anything that is not a positive number into 0.
        const auto count = [result](unsigned index) -> unsigned {
            JSCValue* n = jsc_value_object_get_property_at_index(result, index);
            const int32_t v = n && jsc_value_is_number(n) ? jsc_value_to_int32(n) : 0;
            if (n) g_object_unref(n);
            return v > 0 ? static_cast<unsigned>(v) : 0;
        };
        stopped.all = count(0);
        // Keeps `handed` from exceeding `all`. A result of [3, 2] means three keys were stopped
        // and two of them came from the view; the third was a press of the engine's own, which the
        // view cannot send again.
        stopped.handed = std::min(count(1), stopped.all);
    }
    if (result) g_object_unref(result);
    return stopped;
}

}  // namespace vux_comp
