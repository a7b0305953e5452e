#pragma once
// For the tests of input the view holds while its web process cannot take it: what our page's
// listeners heard (kept in the page, read by script), the user's events as they reach the view,
// and web processes stopped with SIGSTOP, resumed or killed.
#include <signal.h>

#include <set>
#include <string>

#include "tests/browser_gui/native_host.h"
#include "tests/browser_gui/web_processes.h"

namespace kesto::test {

// Our page writes each key, press, release and click it hears (window capture, before any
// listener of the page's own) into `heard` as "<type> <target id or tag>", and the first scroll as
// "scroll". A new document starts with none.
inline constexpr char kHeard[] =
    "<script>var heard = [];"
    "['keydown', 'mousedown', 'mouseup', 'click'].forEach(function (type) {"
    " window.addEventListener(type, function (e) { heard.push(type + ' ' + (e.target.id || e.target.tagName)); },"
    " true); });"
    "window.addEventListener('scroll', function () { if (heard.indexOf('scroll') < 0) heard.push('scroll'); });"
    "console.log('page starts');</script>";

// The events of `types` that reached `view`'s "event" signal, counted before the view's own
// handlers decide what to do with them (hold them or hand them on).
class EventsAtTheView {
public:
    explicit EventsAtTheView(WebKitWebView* view) : view_(view) {
        signal_ = g_signal_lookup("event", GTK_TYPE_WIDGET);
        hook_ = g_signal_add_emission_hook(signal_, 0, &EventsAtTheView::Hook, this, nullptr);
    }
    ~EventsAtTheView() { g_signal_remove_emission_hook(signal_, hook_); }
    EventsAtTheView(const EventsAtTheView&) = delete;
    EventsAtTheView& operator=(const EventsAtTheView&) = delete;
    size_t Count(GdkEventType type) const {
        size_t n = 0;
        for (GdkEventType t : seen_) n += t == type;
        return n;
    }

private:
    static gboolean Hook(GSignalInvocationHint*, guint n, const GValue* values, gpointer data) {
        auto* self = static_cast<EventsAtTheView*>(data);
        if (n >= 2 && g_value_peek_pointer(&values[0]) == self->view_)
            if (auto* event = static_cast<GdkEvent*>(g_value_get_boxed(&values[1]))) self->seen_.push_back(event->type);
        return TRUE;
    }
    WebKitWebView* view_;
    guint signal_ = 0;
    gulong hook_ = 0;
    std::vector<GdkEventType> seen_;
};

// This program's web processes, stopped until Resume() or Kill() (or the end of the scope).
class StoppedWebProcesses {
public:
    StoppedWebProcesses() : pids_(WebProcesses()) {
        for (pid_t pid : pids_) ::kill(pid, SIGSTOP);
    }
    ~StoppedWebProcesses() { Resume(); }
    StoppedWebProcesses(const StoppedWebProcesses&) = delete;
    StoppedWebProcesses& operator=(const StoppedWebProcesses&) = delete;
    bool empty() const { return pids_.empty(); }
    void Resume() {
        for (pid_t pid : pids_) ::kill(pid, SIGCONT);
        pids_.clear();
    }
    void Kill() {
        for (pid_t pid : pids_) ::kill(pid, SIGKILL);
        pids_.clear();
    }

private:
    std::set<pid_t> pids_;
};

}  // namespace kesto::test
