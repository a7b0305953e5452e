#pragma once
// The program's top-level X11 windows as a window manager sees them, for tests that start the
// real program and look at its windows from outside. `d` is GDK's display.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/x_errors.h"

namespace kesto::test {

// The bytes of a window property; false when it is missing or empty.
inline bool ReadWindowProperty(Display* d, Window w, Atom prop, Atom kind, std::string& out) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Another program's window may go meanwhile.
    if (Trapped([&] {
            return XGetWindowProperty(d, w, prop, 0, 1024, False, kind, &actual, &format, &count, &after, &data);
        }) != Success)
        return false;
    if (data) out.assign(reinterpret_cast<char*>(data), format == 32 ? count * sizeof(long) : count);
    if (data) XFree(data);
    return count > 0;
}

// The root's children that belong to `pid` (by _NET_WM_PID) and carry the title `title`.
inline std::vector<Window> ProgramTopLevels(Display* d, pid_t pid, const std::string& title) {
    const Atom wm_pid = XInternAtom(d, "_NET_WM_PID", False);
    const Atom name = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    std::vector<Window> found;
    for (const Window w : RootChildren(d)) {
        std::string p, t;
        if (!ReadWindowProperty(d, w, wm_pid, XA_CARDINAL, p) || *reinterpret_cast<const long*>(p.data()) != pid)
            continue;
        if (ReadWindowProperty(d, w, name, utf8, t) && t == title) found.push_back(w);
    }
    return found;
}

// Whether the window says it is a utility window (the desktop widget, the reminder pop-up).
inline bool IsUtilityWindow(Display* d, Window w) {
    const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    const Atom utility = XInternAtom(d, "_NET_WM_WINDOW_TYPE_UTILITY", False);
    std::string t;
    return ReadWindowProperty(d, w, type, XA_ATOM, t) && *reinterpret_cast<const long*>(t.data()) == long(utility);
}

}  // namespace kesto::test
