#pragma once
// The names of the messages between the application and the web process, in one list: the page
// bridge's five, and the layer's own, which no bridge message stands for (the page's console,
// frame names, the bare round trip the benchmarks measure against, and batches of the rest).

namespace vux_comp {

inline constexpr char kCallCppFunction[] = "CallCppFunction";
inline constexpr char kExecuteJsCallback[] = "ExecuteJsCallback";
inline constexpr char kCallJsFunction[] = "CallJsFunction";
inline constexpr char kExecuteCppCallback[] = "ExecuteCppCallback";
inline constexpr char kFocusedNodeChanged[] = "FocusedNodeChanged";

inline constexpr char kPingMessage[] = "kesto.ping";
inline constexpr char kPongMessage[] = "kesto.pong";
inline constexpr char kConsoleMessage[] = "kesto.console";
inline constexpr char kFrameMessage[] = "kesto.frame";
// To the web process: this page's main frame stays on our pages ("()").
inline constexpr char kOwnPagesOnlyMessage[] = "kesto.own-pages-only";
// The address a refused main-frame request is sent to instead: this scheme, ":" and the address
// asked for. Nothing serves it, so the load fails before anything is requested.
inline constexpr char kRefusedScheme[] = "kesto-refused";
// To the web process: "(bddu)", just before the view hands the engine a key (false) or a press
// (true) at (x, y) of the view; for a key, the key releases it handed since its last key press. A foreign document that holds the keyboard without the user's last
// press having landed in it loses it; then the web process answers (an empty reply). A key press
// with no such message before it is one the engine made (for composed text).
inline constexpr char kInputMessage[] = "kesto.input";
// To the web process: "(bb)", as the view hands the engine an input event: true for a pointer
// event, and true when the view takes the keys stopped (see below). The web process reads it before
// that event and after the one before, and answers: the view hands the next one then. The answer
// after keys is "(uu)", the key events the web process stopped on their way to a foreign frame (the
// keyboard back with us) and those after them, which the view has not taken yet, and how many of
// them the view handed (the engine sends key events of its own for composed text); the view takes
// them once it has handed nothing after the message, and hands its own again first. After a pointer
// event it answers once the page's next rendering update is over: the engine holds a press behind
// the pointer move before it until then. That answer is "(b)": whether the update came.
inline constexpr char kInputHandledMessage[] = "kesto.input-handled";
// From the web process: "()", a key was stopped on its way (it reached a foreign document that the
// user's last press did not land in, or ours while such a document held the focus; it goes again
// later), and the keyboard goes back inside its handling: the key lends no gesture.
inline constexpr char kInputAstrayMessage[] = "kesto.input-astray";
// Several of the bridge's messages in one, in order: "a(sv)", each a name and its tuple.
inline constexpr char kBatchMessage[] = "kesto.batch";

}  // namespace vux_comp
