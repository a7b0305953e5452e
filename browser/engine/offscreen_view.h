#pragma once
// Off-screen browsers on WebKitGTK: a view of the manager's web context inside a
// GtkOffscreenWindow. Its frames are copied out on the window's damage and handed to the
// browser handler; the control's input arrives as synthetic GDK events sent to the view.

#include <memory>

#include "browser/handler/offscreen_host.h"

namespace vux_comp {

// A new off-screen browser for `handler`, sized by the handler's view rectangle, on a
// transparent background; none before Initialize.
OffscreenBrowser CreateOffscreenBrowser(const std::shared_ptr<BrowserHandler>& handler);

}  // namespace vux_comp
