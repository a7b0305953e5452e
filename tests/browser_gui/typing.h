#pragma once
// Real typing through XTest for the real-engine tests: letters and digits (Shift held for
// capitals), chords, and characters through GTK's own input method (Ctrl+Shift+U, the code in
// hex, space); and counts of what a page told or asked for.

#include <cctype>
#include <cstdio>
#include <string>

#include "tests/browser_gui/native_host.h"
#include "tests/support/http_test_server.h"

namespace kesto::test {

inline void PressKey(KeySym sym, bool down) {
    XTestFakeKeyEvent(XDisplay(), XKeysymToKeycode(XDisplay(), sym), down ? True : False, CurrentTime);
}

// Letters, digits and "-", as a user types them.
inline void Type(const std::string& text) {
    for (char c : text) {
        const bool upper = std::isupper(static_cast<unsigned char>(c));
        const KeySym sym = c == '-' ? XK_minus : static_cast<KeySym>(std::tolower(static_cast<unsigned char>(c)));
        if (upper) PressKey(XK_Shift_L, true);
        PressKey(sym, true);
        PressKey(sym, false);
        if (upper) PressKey(XK_Shift_L, false);
    }
    XFlush(XDisplay());
}

inline void Chord(KeySym modifier, KeySym sym) {
    PressKey(modifier, true);
    PressKey(sym, true);
    PressKey(sym, false);
    PressKey(modifier, false);
    XFlush(XDisplay());
}

// The key events of one character through GTK's own input method
// (GTK_IM_MODULE=gtk-im-context-simple), each handed to `key(sym, down)`.
template <typename KeyEvent>
void InputMethodKeys(char32_t c, KeyEvent key) {
    const auto tap = [&](KeySym sym) { key(sym, true); key(sym, false); };
    key(XK_Control_L, true);
    key(XK_Shift_L, true);
    tap(XK_u);
    key(XK_Shift_L, false);
    key(XK_Control_L, false);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(c));
    for (const char* h = hex; *h; ++h) tap(static_cast<KeySym>(*h));
    tap(XK_space);
}

inline void TypeThroughInputMethod(char32_t c) {
    InputMethodKeys(c, PressKey);
    XFlush(XDisplay());
}

// The console lines that begin with `prefix`.
inline size_t ConsoleLines(const Seen& seen, const std::string& prefix) {
    size_t n = 0;
    for (const std::string& line : seen.console) n += line.rfind(prefix, 0) == 0;
    return n;
}

// The requests whose path begins with `prefix`.
inline size_t RequestsTo(const HttpTestServer& web, const std::string& prefix) {
    size_t n = 0;
    for (const HttpRequest& r : web.requests()) n += r.path.rfind(prefix, 0) == 0;
    return n;
}

}  // namespace kesto::test
