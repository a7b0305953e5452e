#pragma once
// The engine answers each key the page did not use by handing it back to GTK, and lets the next
// key that reaches the view go on to its parents unseen, as that key is taken to be the one handed
// back. A key handed back while its window cannot take it (the window was hidden meanwhile, by the
// very hot key whose Ctrl and Alt the page got) is dropped on the way, and the user's first key
// after the window is shown again would then go to the parents instead of to the page. This keeps
// the keys that the view gave the engine and gives a key that the engine let go on again when it
// is not one of them: the engine has caught up by then and takes it.

#include "browser/engine/hand_over.h"

typedef struct _WebKitWebView WebKitWebView;

namespace vux_comp {

class ReturnedKeys {
public:
    // Watches the keys that reach `view` past its handlers connected so far.
    explicit ReturnedKeys(WebKitWebView* view);
    ~ReturnedKeys();
    ReturnedKeys(const ReturnedKeys&) = delete;
    ReturnedKeys& operator=(const ReturnedKeys&) = delete;

    // `key` (a GdkEvent), given before, goes to the engine again as a fresh key.
    void Forget(const void* key);

private:
    static int OnKey(void* widget, void* event, void* self);
    static int OnPassedOn(void* widget, void* event, void* self);

    WebKitWebView* view_;
    unsigned long handlers_[3] = {};
    GivenKeys given_;
    bool handed_back_ = false;   // the key on its way through the view is one the engine handed back
};

}  // namespace vux_comp
