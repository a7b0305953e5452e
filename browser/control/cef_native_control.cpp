/*
 * Shows the page in a WebKitGTK view that is a child widget of the window's GtkFixed container.
 * Init makes the handler and bridge; CreateBrowser then makes the view, or SetWindow does so later
 * if there was no window yet. From then on position, visibility and focus changes go first to the
 * toolkit control and are then copied to the widget, with focus events the exception. Two tests
 * guard the view: MadeView accepts it as soon as it exists, LiveView once the handler has also
 * taken that browser as its own. Developer tools live in a separate top-level window, tied to the
 * control through the inspector's signals.
 */
#include "browser/control/cef_native_control.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>

#include "base/thread_registry.h"
#include "browser/engine/browser_client.h"
#include "browser/engine/web_view_browser.h"
#include "platform/gtk/gtk_backend.h"
#include "ui/rich_edit.h"
#include "ui/window.h"

namespace vux_comp {

namespace {

constexpr char kDevToolsTitle[] = "cef_devtools";
constexpr int kDevToolsWidth = 900;
constexpr int kDevToolsHeight = 700;

// Negative sizes are clamped because GTK reads -1 as "natural size" and rejects anything lower: a
// rectangle with left 10 and right 4 gives -6, which becomes 0.
void SizeView(GtkWidget* view, const ui::Rect& pos, bool visible) {
    if (visible)
        gtk_widget_set_size_request(view, std::max(0, pos.right - pos.left), std::max(0, pos.bottom - pos.top));
    else
        gtk_widget_set_size_request(view, 0, 0);
}

}  // namespace

CefNativeControl::CefNativeControl() = default;

// The order matters: the message filter and inspector signals go first because they hold this
// pointer, then the handler loses its host and delegate, and the browser is closed last.
CefNativeControl::~CefNativeControl() {
    if (ui::Window* window = GetWindow()) window->RemoveMessageFilter(this);
    ForgetDevTools();
    if (handler_) {
        handler_->SetHostWindow(nullptr);
        handler_->SetHandlerDelegate(nullptr);
        // The control may die inside one of the handler's own tasks or engine callbacks: the
        // handler goes after the current event.
        vbase::ThreadRegistry::PostTo(0, [handler = std::move(handler_)] {});
    }
    // By now the delegate is cleared, so whatever the handler reports during the close no longer
    // reaches this object.
    if (browser_) browser_->CloseBrowser(true);
    browser_.reset();
}

// Also finds a view the handler hasn't taken on yet. CreateBrowser needs that to avoid making a
// second one, and SetWindow to move it in time.
WebKitWebView* CefNativeControl::MadeView() const {
    return browser_ && !browser_->closed() ? browser_->view() : nullptr;
}

// Stricter than MadeView: the handler's current browser must be this very one. The cast brings
// both pointers to the same base type before they are compared.
WebKitWebView* CefNativeControl::LiveView() const {
    if (!handler_ || !browser_ || browser_->closed()) return nullptr;
    return handler_->GetBrowser().get() == static_cast<EngineBrowser*>(browser_.get()) ? browser_->view() : nullptr;
}

GtkWidget* CefNativeControl::Container() const {
    ui::Window* window = GetWindow();
    return window ? platform::gtk::ChildContainer(window->GetHWND()) : nullptr;
}

// GetWindow gives the old window until the base call near the end, so the filter comes off the
// right one. Setting the same window again removes and adds the filter, leaving it registered
// once. With a null window the view stays in its old container.
void CefNativeControl::SetWindow(ui::Window* window, ui::PlaceHolder* parent, bool init) {
    if (ui::Window* old = GetWindow()) old->RemoveMessageFilter(this);
    if (window) window->AddMessageFilter(this);
    host_.SetWindow(window);
    if (handler_) handler_->SetHostWindow(&host_);
    GtkWidget* container = window ? platform::gtk::ChildContainer(window->GetHWND()) : nullptr;
    if (WebKitWebView* view = MadeView(); view && container) {
        GtkWidget* widget = GTK_WIDGET(view);
        GtkWidget* old = gtk_widget_get_parent(widget);
        if (old != container) {
            // The reference keeps the view (and its page) alive between the two containers.
            g_object_ref(widget);
            if (old) gtk_container_remove(GTK_CONTAINER(old), widget);
            const ui::Rect pos = GetPos();
            gtk_fixed_put(GTK_FIXED(container), widget, pos.left, pos.top);
            g_object_unref(widget);
        }
    }
    CefControlBase::SetWindow(window, parent, init);
    // A control first set up without a window gets its browser with one.
    if (handler_ && !handler_->GetBrowser() && !browser_held_) CreateBrowser();
}

void CefNativeControl::Init() {
    if (!handler_) {
        CreateHandlerAndBridge();
        handler_->SetHostWindow(&host_);
        // While browser_held_ is set, neither Init nor SetWindow makes a browser; an explicit
        // CreateBrowser call ends the hold.
        if (!browser_held_) CreateBrowser();
    }
    if (!bridge_) CreateHandlerAndBridge();
    CefControlBase::Init();
}

void CefNativeControl::CreateBrowser() {
    // Cleared before the early returns, so a call made without a window still lets SetWindow
    // create the browser later.
    browser_held_ = false;
    // MadeView covers the time between making the browser and the handler taking it on.
    if (!handler_ || handler_->GetBrowser() || MadeView()) return;
    GtkWidget* container = Container();
    if (!container) return;
    // The qualified name is needed because the member CreateBrowser hides the free function.
    std::shared_ptr<WebViewBrowser> browser = vux_comp::CreateBrowser(handler_, "");
    if (!browser) return;
    browser_ = std::move(browser);
    GtkWidget* view = GTK_WIDGET(browser_->view());
    const ui::Rect pos = GetPos();
    SizeView(view, pos, IsVisible());
    gtk_fixed_put(GTK_FIXED(container), view, pos.left, pos.top);
    // Shown even if the control is hidden: hiding is done here through a size request of 0 by 0,
    // not by gtk_widget_hide.
    gtk_widget_show(view);
}

void* CefNativeControl::GetBrowserWindow() { return LiveView(); }

void CefNativeControl::SetPos(ui::Rect rect) {
    CefControlBase::SetPos(rect);
    WebKitWebView* view = LiveView();
    if (!view) return;
    GtkWidget* widget = GTK_WIDGET(view);
    const ui::Rect pos = GetPos();
    // gtk_fixed_move works only for a child of that GtkFixed, hence the check on the parent.
    if (GtkWidget* parent = gtk_widget_get_parent(widget); parent && GTK_IS_FIXED(parent))
        gtk_fixed_move(GTK_FIXED(parent), widget, pos.left, pos.top);
    // A hidden control keeps its view at nothing until it is shown and placed again.
    SizeView(widget, pos, IsVisible());
}

// Showing doesn't bring the size back. A 300 by 200 view that was hidden keeps its 0 by 0 request
// after gtk_widget_show, until SetPos runs with the control visible and SizeView asks for 300 by
// 200 again.
void CefNativeControl::ApplyVisibility(bool visible) {
    WebKitWebView* view = LiveView();
    if (!view) return;
    if (visible)
        gtk_widget_show(GTK_WIDGET(view));
    else
        gtk_widget_set_size_request(GTK_WIDGET(view), 0, 0);
}

void CefNativeControl::SetFadeVisible(bool visible) {
    // The base call may end in this control's destruction, so the flag is taken beforehand and
    // tested before any member is touched.
    std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
    CefControlBase::SetFadeVisible(visible);
    if (!alive.expired()) ApplyVisibility(visible);
}

void CefNativeControl::SetInternalVisible(bool visible) {
    CefControlBase::SetInternalVisible(visible);
    ApplyVisibility(visible);
}

void CefNativeControl::SetVisible(bool visible) {
    CefControlBase::SetVisible(visible);
    ApplyVisibility(visible);
}

void CefNativeControl::HandleEvent(ui::EventArgs* args) {
    if (WebKitWebView* view = LiveView()) {
        GtkWidget* widget = GTK_WIDGET(view);
        if (args->kind == ui::EventKind::FocusGained) {
            gtk_widget_grab_focus(widget);
        } else if (args->kind == ui::EventKind::FocusLost) {
            // Keys go to the window layer again.
            GtkWidget* top = gtk_widget_get_toplevel(widget);
            if (GTK_IS_WINDOW(top)) {
                GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(top));
                // Focus is cleared only if it lies in the page's view or a widget inside it;
                // otherwise this would take it from a widget that has just received it.
                if (focus && (focus == widget || gtk_widget_is_ancestor(focus, widget)))
                    gtk_window_set_focus(GTK_WINDOW(top), nullptr);
            }
        }
    }
    CefControlBase::HandleEvent(args);
}

// Watches without consuming: handled stays false on every path. When the window gains focus, the
// page gets the keys, also if no control has focus, unless a different control that is a RichEdit
// holds it.
platform::LResult CefNativeControl::FilterMessage(uint32_t message, platform::WParam, platform::LParam,
                                                  bool& handled) {
    handled = false;
    if (message != platform::WM_SETFOCUS) return 0;
    WebKitWebView* view = MadeView();
    ui::Window* window = GetWindow();
    if (!view || !window || !IsVisible()) return 0;
    ui::Control* focus = window->GetFocus();
    if (focus && focus != this && dynamic_cast<ui::RichEdit*>(focus)) return 0;
    gtk_widget_grab_focus(GTK_WIDGET(view));
    return 0;
}

bool CefNativeControl::OpenDevTools() {
    if (IsDevToolsOpen()) return true;
    WebKitWebView* view = LiveView();
    if (!view) {
        if (handler_) {
            // Waits in two steps: the task runs when the browser has been created, and the post
            // moves the second attempt out of that callback. Both are weak, so they do nothing if
            // the control has died meanwhile.
            handler_->QueueAfterCreatedTask(ToWeakCallback([this] {
                vbase::ThreadRegistry::PostTo(0, ToWeakCallback([this] { OpenDevTools(); }));
            }));
        }
        return true;
    }
    // WebKit offers its inspector only with this setting on, so it comes before the show call.
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
    // Signals are connected once per inspector. Opening the tools again for the same view skips
    // this, while a new view brings a new inspector and the old one is let go first.
    if (inspector_ != inspector) {
        ForgetDevTools();
        inspector_ = g_object_ref(inspector);
        g_signal_connect(inspector, "open-window", G_CALLBACK(&CefNativeControl::OnInspectorOpenWindow), this);
        g_signal_connect(inspector, "closed", G_CALLBACK(&CefNativeControl::OnInspectorClosed), this);
    }
    webkit_web_inspector_show(inspector);
    ChangeDevToolsState(true);
    return true;
}

// TRUE tells WebKit that the window has been provided; FALSE leaves it to open its own.
int CefNativeControl::OnInspectorOpenWindow(void* inspector, void* self) {
    auto* control = static_cast<CefNativeControl*>(self);
    auto* frontend = webkit_web_inspector_get_web_view(WEBKIT_WEB_INSPECTOR(inspector));
    if (!frontend) return FALSE;
    if (!control->devtools_window_) {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window), kDevToolsTitle);
        gtk_window_set_default_size(GTK_WINDOW(window), kDevToolsWidth, kDevToolsHeight);
        // The user closing the window closes the tools, as CloseDevTools does.
        g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
            auto* c = static_cast<CefNativeControl*>(data);
            c->CloseDevTools();
            if (c->devtools_window_) c->CloseBrowserDevTools();  // no browser left to ask
            // TRUE stops GTK from destroying the window itself, as the calls above deal with it.
            return TRUE;
        }), control);
        control->devtools_window_ = window;
    }
    GtkWidget* widget = GTK_WIDGET(frontend);
    if (gtk_widget_get_parent(widget) != control->devtools_window_) {
        if (GtkWidget* old = gtk_widget_get_parent(widget)) gtk_container_remove(GTK_CONTAINER(old), widget);
        gtk_container_add(GTK_CONTAINER(control->devtools_window_), widget);
    }
    gtk_widget_show_all(control->devtools_window_);
    return TRUE;
}

void CefNativeControl::OnInspectorClosed(void*, void* self) {
    auto* control = static_cast<CefNativeControl*>(self);
    // The member is emptied before the destroy call, so code that runs during it finds no window
    // to destroy twice.
    if (GtkWidget* window = std::exchange(control->devtools_window_, nullptr)) gtk_widget_destroy(window);
    // Closed by the engine (the inspected page went): the state follows.
    if (!control->closing_tools_ && control->IsDevToolsOpen()) control->ChangeDevToolsState(false);
}

void CefNativeControl::CloseBrowserDevTools() {
    // While this is set, OnInspectorClosed still destroys the window but leaves the open state
    // alone, so one close isn't reported from two places.
    closing_tools_ = true;
    if (inspector_) webkit_web_inspector_close(WEBKIT_WEB_INSPECTOR(inspector_));
    if (GtkWidget* window = std::exchange(devtools_window_, nullptr)) gtk_widget_destroy(window);
    closing_tools_ = false;
}

// Unlike CloseBrowserDevTools, this also gives up the inspector. The reference is dropped last,
// since closing and disconnecting still need the object; after that no inspector signal can arrive
// with this pointer.
void CefNativeControl::ForgetDevTools() {
    if (inspector_) {
        closing_tools_ = true;
        webkit_web_inspector_close(WEBKIT_WEB_INSPECTOR(inspector_));
        closing_tools_ = false;
        g_signal_handlers_disconnect_by_data(inspector_, this);
        g_object_unref(inspector_);
        inspector_ = nullptr;
    }
    if (GtkWidget* window = std::exchange(devtools_window_, nullptr)) gtk_widget_destroy(window);
}

}  // namespace vux_comp
