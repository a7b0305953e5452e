#pragma once
// A browser created for a browser handler: the view's engine events become the handler's
// callbacks (popups, navigation, downloads, loads, console, dialogs, menus, file choosers, keys,
// drags, a dead web process, the bridge's messages).

#include <memory>
#include <string>

#include "browser/engine/web_view_browser.h"
#include "browser/handler/browser_handler.h"

typedef struct _GError GError;

namespace vux_comp {

// A new view in the manager's web context whose events reach `handler`, loading `url` when not
// empty. The handler hears of the creation after this returns; none before Initialize.
std::shared_ptr<WebViewBrowser> CreateBrowser(const std::shared_ptr<BrowserHandler>& handler,
                                              const std::string& url);
// The same for a view the caller made with CreateWebView (and placed where it is shown).
std::shared_ptr<WebViewBrowser> AttachBrowser(const std::shared_ptr<BrowserHandler>& handler, WebKitWebView* view,
                                              const std::string& url);

// The network error code a failed load reports: cancelled -3, file not found -6, refused -102,
// name not resolved -105, anything else -2.
int LoadErrorCode(const GError* error);

// The console levels the controls read, from WebKit's: debug 1, log and info 2, warning 3,
// error 4.
int ConsoleLevel(unsigned webkit_level);

}  // namespace vux_comp
