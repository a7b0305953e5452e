/*
 * Holds the process's one maker and forwards creation to it; a null handler also gives an empty
 * result.
 */
#include "browser/handler/offscreen_host.h"

namespace vux_comp {

namespace {
// Built on first use, so static initialization order does not matter.
OffscreenBrowserMaker& Maker() {
    static OffscreenBrowserMaker maker;
    return maker;
}
}  // namespace

void SetOffscreenBrowserMaker(OffscreenBrowserMaker maker) { Maker() = std::move(maker); }

OffscreenBrowser MakeOffscreenBrowser(const std::shared_ptr<BrowserHandler>& handler) {
    if (!Maker() || !handler) return {};
    return Maker()(handler);
}

}  // namespace vux_comp
