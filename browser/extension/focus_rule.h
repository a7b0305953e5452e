#pragma once
// What the engine leaves to us of the rule "the keyboard goes to the document the user pressed":
// it keeps a foreign frame from taking the focus only until the user has pressed in it once.
// Before each key or press of the user, a foreign document that holds the keyboard without the
// user's last press having landed in it loses it, outside the gesture of that key or press.

#include <webkit2/webkit-web-extension.h>

namespace vux_comp {

// The page's main frame has a new document, none of whose script ran yet: the rule's listeners
// in it come before any of the page's own.
void InstallFocusRule(WebKitWebPage* page);

// Just before the view hands the engine a key (`press` false) or a press at (x, y) of the view.
// For a key, `releases`: the key releases the view handed since its last key press.
void FocusBeforeInput(WebKitWebPage* page, bool press, double x, double y, unsigned releases);

// The web process has read the input handed before this. Returns how many key events it stopped
// that the view has not taken back yet: keys that reached a foreign frame or our document while a
// foreign frame's element had its focus (the keyboard is back with our element), and every key
// after them, which waits behind them. With `take` the view takes them (it hands again those it
// handed: the engine's own, for composed text, are not among them).
struct StoppedKeys {
    unsigned all = 0;
    unsigned handed = 0;  // of them, the view's
};
StoppedKeys FocusAfterInput(WebKitWebPage* page, bool take);

// Answers `message` once the page's next rendering update is over (or its main frame has a new
// document): the engine sends the pointer events it held behind a pointer move by then. The
// answer "(b)" tells whether an update came: a page not drawn yet since it was shown (the engine
// draws a page still loading only once it has enough to show), hidden, or whose parser waits has
// none due, and the wait for it runs out.
void AnswerAfterRendering(WebKitWebPage* page, WebKitUserMessage* message);

// The page's main frame has a new document: the answers still waiting for a rendering update go.
void AnswerWaitingInput(WebKitWebPage* page);

// A frame that the engine may let take the focus between the check before a key and the key
// itself: its new document stops a key meant for our documents before the frame's own listeners.
void WatchFrameKeys(WebKitWebExtension* extension, WebKitWebPage* page, WebKitFrame* frame);

}  // namespace vux_comp
