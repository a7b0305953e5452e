#pragma once
// Our page in a windowed control, for the tests of the main frame's rules: the program's page
// functions, registered by a page and called by the program, and what the server was asked.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/browser_gui/native_host.h"
#include "tests/support/http_test_server.h"

namespace kesto::test {

inline const char* const kFunctions[] = {"jsf_on_switch_from_login_to_main", "jsf_create_note_with_extension",
                                  "jsf_menu_event"};

// Script that registers the program's page functions; each reports to the console as `tag`.
inline std::string Registering(const std::string& tag) {
    std::string s = "<script>";
    for (const char* name : kFunctions) {
        const std::string n = name;
        s += "try { VuxCefWebInstance.register('" + n + "', function (p) { console.log('" + tag + " got " + n +
             " ' + JSON.stringify(p)); return {seen: '" + tag + "'}; }); console.log('" + tag + " registered " + n +
             "'); } catch (e) { console.log('" + tag + " refused " + n + ": ' + e.message); }";
    }
    return s + "</script>";
}

inline std::string Join(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

inline size_t Requests(const HttpTestServer& server, const std::string& path) {
    size_t n = 0;
    for (const HttpRequest& r : server.requests()) n += r.path == path;
    return n;
}

// A windowed control with our page, at the window's origin (screen and page points agree).
struct OwnView {
    explicit OwnView(const std::string& page) : host(ui::Rect(0, 0, 600, 400)) {
        control = MakeControl(host, ui::Rect(0, 0, 600, 400), &seen);
        control->Navigate(page);
    }
    // The program's call of a page function; what it answered, if anything.
    std::shared_ptr<std::vector<std::string>> CallAll(const std::u16string& frame = u"") {
        auto answers = std::make_shared<std::vector<std::string>>();
        for (const char* name : kFunctions)
            EXPECT_TRUE(control->CallPageFunction(vbase::Utf8ToUtf16(name), u"{\"token\":\"secret\"}",
                                                  [answers](const std::string& json) { answers->push_back(json); },
                                                  frame));
        return answers;
    }
    // The view still shows `page`, the foreign page's script never ran, and our functions answer
    // as our page's.
    void ExpectStillOn(const std::string& page) {
        // The control learns the address from a task posted to the UI loop, after the view has it.
        EXPECT_TRUE(RunUntil([&] {
            const char* uri = webkit_web_view_get_uri(ViewOf(control.get()));
            return control->url() == page && uri && uri == page;
        })) << control->url();
        EXPECT_EQ(control->url(), page);
        EXPECT_EQ(webkit_web_view_get_uri(ViewOf(control.get())), page);
        for (const std::string& line : seen.console) EXPECT_EQ(line.rfind("evil ", 0), std::string::npos) << line;
        const auto answers = CallAll();
        ASSERT_TRUE(RunUntil([&] { return answers->size() == 3; }));
        for (const std::string& answer : *answers) EXPECT_EQ(answer, "{\"seen\":\"own\"}");
    }
    Host host;
    Seen seen;
    std::unique_ptr<CefNativeControl> control;
};

// Runs `script` in the view's main frame without waiting for its value: a script that moves the
// main frame may never answer.
inline void StartScript(WebKitWebView* view, const std::string& script) {
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// A reply that waits for release_held(), readable from any origin.
inline HttpReply HeldForAnyOrigin(std::string body) {
    HttpReply reply = HttpReply::Text(200, std::move(body));
    reply.hold = true;
    reply.headers.push_back({"Access-Control-Allow-Origin", "*"});
    return reply;
}

// A picture at "/slow.svg" that comes only once release_held() was called, and the markup that
// shows it in our page and logs "page complete, picture <width>" (40 once it came) at the page's
// load event.
inline std::string HeldPicture(HttpTestServer& web) {
    HttpReply slow =
        HttpReply::Text(200, "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'/>", "image/svg+xml");
    slow.hold = true;
    web.on("/slow.svg", slow);
    return "<img id='slow' src='" + web.url("/slow.svg") + "'><script>addEventListener('load', function () {"
           " console.log('page complete, picture ' + document.getElementById('slow').naturalWidth); });</script>";
}

// Where the keyboard and the pointer stand in `view`'s page and window, for a failure's message.
inline std::string FocusState(WebKitWebView* view, int x, int y) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    const std::string state = EvalScript(view,
        "JSON.stringify({focus: document.hasFocus(), active: document.activeElement ?"
        " document.activeElement.tagName + '#' + document.activeElement.id : null,"
        " at: (document.elementFromPoint(" + std::to_string(x) + ", " + std::to_string(y) +
        ") || {}).id, ready: document.readyState, shown: document.visibilityState})");
    Window focus = 0, root = 0, child = 0;
    int revert = 0, px = 0, py = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XGetInputFocus(XDisplay(), &focus, &revert);
    XQueryPointer(XDisplay(), DefaultRootWindow(XDisplay()), &root, &child, &px, &py, &wx, &wy, &mask);
    GdkWindow* own = gtk_widget_get_window(top);
    return state + " view focus " + std::to_string(gtk_widget_has_focus(GTK_WIDGET(view))) + ", window active " +
           std::to_string(GTK_IS_WINDOW(top) && gtk_window_is_active(GTK_WINDOW(top))) + ", X focus " +
           std::to_string(focus) + " (the window " + std::to_string(own ? GDK_WINDOW_XID(own) : 0) +
           "), pointer at " + std::to_string(px) + "," + std::to_string(py);
}

// A real click on the field `id` of our page at (x, y) of the screen (the view at the screen's
// origin), once the page has laid the field out there, and the wait until it has the keyboard: a
// key sent before the engine has moved the focus there goes elsewhere. The page's other parts
// (its frames, its pictures) may be ready before the parser has reached the field.
inline ::testing::AssertionResult ClickToType(WebKitWebView* view, int x, int y, const std::string& id) {
    const std::string at = "(document.elementFromPoint(" + std::to_string(x) + ", " + std::to_string(y) +
                           ") || {}).id || ''";
    if (!RunUntil([&] { return EvalScript(view, at) == id; }))
        return ::testing::AssertionFailure() << "no '" << id << "' at " << x << "," << y << ": "
                                             << FocusState(view, x, y);
    ClickAt(x, y);
    if (RunUntil([&] {
            return EvalScript(view, "document.hasFocus() && document.activeElement ? document.activeElement.id : ''") ==
                   id;
        }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the click on '" << id << "' did not give it the keyboard: "
                                         << FocusState(view, x, y);
}

// The main frame's load events of a view, in order, from now on.
class LoadEvents {
public:
    explicit LoadEvents(WebKitWebView* view) : view_(view) {
        id_ = g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer self) {
            static_cast<LoadEvents*>(self)->events_.push_back(e);
        }), this);
    }
    ~LoadEvents() { g_signal_handler_disconnect(view_, id_); }
    // A load that ended without showing a document (a refused navigation) was seen.
    bool EndedWithoutADocument() const {
        bool committed = false;
        for (WebKitLoadEvent e : events_) {
            if (e == WEBKIT_LOAD_STARTED) committed = false;
            if (e == WEBKIT_LOAD_COMMITTED) committed = true;
            if (e == WEBKIT_LOAD_FINISHED && !committed) return true;
        }
        return false;
    }
    size_t Started() const { return std::count(events_.begin(), events_.end(), WEBKIT_LOAD_STARTED); }
    size_t Committed() const { return std::count(events_.begin(), events_.end(), WEBKIT_LOAD_COMMITTED); }

private:
    WebKitWebView* view_;
    gulong id_ = 0;
    std::vector<WebKitLoadEvent> events_;
};

}  // namespace kesto::test
