/*
 * Gives windows system-wide hot keys through key grabs on the X root window, and keeps a table of
 * numbered, counted names beside them. RegisterHotKey finds the keycode for a virtual key, grabs
 * it and records a Grab; RootFilter matches key presses against those records and posts WM_HOTKEY.
 * When the keyboard map changes, OnKeysChanged moves each grab to the key's new code. The public
 * calls report the reason for a failure in errno.
 */
#include "platform/gtk/global_hot_key.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cerrno>
#include <map>
#include <vector>

#include "platform/gtk/activation.h"
#include "platform/window/keys.h"
#include "platform/window/messages.h"

namespace platform::gtk {

namespace {

struct Atom16 {
    std::string name;
    int refs = 0;
};
// The table lives in this process, so other programs do not see these atoms.
std::map<uint16_t, Atom16>& Atoms() {
    static std::map<uint16_t, Atom16> atoms;
    return atoms;
}

struct Grab {
    WindowHandle window;
    int32_t id = 0;
    uint32_t modifiers = 0;  // MOD_* values
    int32_t virtual_key = 0;
    int keycode = 0;         // 0: the keyboard map lacks the key just now
    unsigned int x_mods = 0;
};
std::vector<Grab>& Grabs() {
    static std::vector<Grab> grabs;
    return grabs;
}

// The lock keys do not change a hot key.
constexpr unsigned int kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

// Null without a display or when GDK runs on another backend such as Wayland, where these grabs
// are not to be had.
Display* XDisplayOrNull() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    return gdk_x11_display_get_xdisplay(display);
}

unsigned int XModifiers(uint32_t modifiers) {
    unsigned int m = 0;
    if (modifiers & kHotKeyAlt) m |= Mod1Mask;
    if (modifiers & kHotKeyControl) m |= ControlMask;
    if (modifiers & kHotKeyShift) m |= ShiftMask;
    if (modifiers & kHotKeyWin) m |= Mod4Mask;
    return m;
}

// The key of the current map whose unshifted symbol has this virtual-key code.
int KeycodeOf(int32_t virtual_key) {
    Display* dpy = XDisplayOrNull();
    if (!dpy || virtual_key <= 0) return 0;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    int min_code = 0, max_code = 0;
    XDisplayKeycodes(dpy, &min_code, &max_code);
    // The codes are tried in rising order and the first match wins. Group 0, level 0 is the first
    // layout's unshifted symbol, so the layout the user has switched to makes no difference.
    for (int code = min_code; code <= max_code; ++code) {
        GdkKeymapKey* keys = nullptr;
        guint* keyvals = nullptr;
        gint n = 0;
        if (!gdk_keymap_get_entries_for_keycode(keymap, code, &keys, &keyvals, &n)) continue;
        bool match = false;
        for (gint i = 0; i < n && !match; ++i) {
            if (keys[i].group == 0 && keys[i].level == 0) match = KeysymToVirtualKey(keyvals[i]) == virtual_key;
        }
        g_free(keys);
        g_free(keyvals);
        if (match) return code;
    }
    return 0;
}

void Ungrab(Display* dpy, const Grab& g) {
    // To X keycode 0 means AnyKey, so going on would release every key grabbed with these
    // modifiers.
    if (g.keycode == 0) return;
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    for (unsigned int lock : kLockVariants) XUngrabKey(dpy, g.keycode, g.x_mods | lock, DefaultRootWindow(dpy));
    gdk_x11_display_error_trap_pop_ignored(display);
}

// False when another client holds the key (any variant; the ones taken are released again).
bool GrabKey(Display* dpy, const Grab& g) {
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    // X compares the modifiers of a grab exactly: with Num Lock on, Ctrl+K arrives as ControlMask
    // | Mod2Mask. Hence one grab for each state of the two lock keys.
    for (unsigned int lock : kLockVariants)
        XGrabKey(dpy, g.keycode, g.x_mods | lock, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeAsync);
    // X errors come back asynchronously; popping the trap waits for the server, so a refusal of
    // any of the four grabs is known here.
    const int error = gdk_x11_display_error_trap_pop(display);
    if (error == 0) return true;
    Ungrab(dpy, g);
    return false;
}

GdkFilterReturn RootFilter(GdkXEvent* native, GdkEvent*, gpointer) {
    const XEvent* ev = static_cast<const XEvent*>(native);
    if (ev->type != KeyPress) return GDK_FILTER_CONTINUE;
    // Lock keys and mouse buttons are masked out, leaving the bits XModifiers can produce, so the
    // comparison below can be exact.
    const unsigned int state = ev->xkey.state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
    for (const Grab& g : Grabs()) {
        if (g.keycode != 0 && static_cast<unsigned int>(ev->xkey.keycode) == static_cast<unsigned int>(g.keycode) &&
            state == g.x_mods) {
            // The virtual key goes in the high 16 bits and the modifiers in the low ones: key 0x70
            // with modifiers 0x3 gives 0x00700003.
            const auto lparam = static_cast<LParam>((static_cast<uint32_t>(g.virtual_key) << 16) | (g.modifiers & 0xFFFF));
            // GTK never sees this key: the window it shows takes the keyboard as of it.
            NoteUserRequest(g.window, static_cast<uint32_t>(ev->xkey.time));
            PostMessage(g.window, WM_HOTKEY, static_cast<WParam>(g.id), lparam);
            return GDK_FILTER_REMOVE;
        }
    }
    return GDK_FILTER_CONTINUE;
}

void OnKeysChanged(GdkKeymap*, gpointer) {
    Display* dpy = XDisplayOrNull();
    if (!dpy) return;
    for (Grab& g : Grabs()) {
        // The release needs the old keycode, so it comes before the new one is looked up.
        Ungrab(dpy, g);
        g.keycode = KeycodeOf(g.virtual_key);
        // A key that is missing or taken keeps its record with keycode 0, so the next change of
        // the map tries it again.
        if (g.keycode != 0 && !GrabKey(dpy, g)) g.keycode = 0;
    }
}

// Filter and signal stay after the last hot key is gone; with no records left they do nothing.
void InstallFilterOnce() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    gdk_window_add_filter(gdk_get_default_root_window(), RootFilter, nullptr);
    g_signal_connect(gdk_keymap_get_for_display(gdk_display_get_default()), "keys-changed",
                     G_CALLBACK(OnKeysChanged), nullptr);
}

}  // namespace

// A name already present gives its existing number and one more reference, so each successful add
// needs its own DeleteGlobalAtom.
uint16_t AddGlobalAtom(const std::string& name) {
    auto& atoms = Atoms();
    for (auto& [id, atom] : atoms) {
        if (atom.name == name) {
            ++atom.refs;
            return id;
        }
    }
    // The counter is wider than the atom: a 16-bit one would wrap from 0xFFFF to 0 and the loop
    // could not end. The range holds 16384 names.
    for (uint32_t id = 0xC000; id <= 0xFFFF; ++id) {
        if (!atoms.count(static_cast<uint16_t>(id))) {
            atoms[static_cast<uint16_t>(id)] = {name, 1};
            return static_cast<uint16_t>(id);
        }
    }
    errno = ENOSPC;
    return 0;
}

bool DeleteGlobalAtom(uint16_t atom) {
    auto& atoms = Atoms();
    auto it = atoms.find(atom);
    if (it == atoms.end()) {
        errno = ENOENT;
        return false;
    }
    // Once erased, the number is free again, and a later add may give it to another name.
    if (--it->second.refs == 0) atoms.erase(it);
    return true;
}

bool RegisterHotKey(WindowHandle window, int32_t id, uint32_t modifiers, int32_t virtual_key) {
    Display* dpy = XDisplayOrNull();
    if (!dpy) {
        errno = ENOTSUP;
        return false;
    }
    // Ids are unique within a window, so two windows may use the same one.
    for (const Grab& g : Grabs()) {
        if (g.window == window && g.id == id) {
            errno = EEXIST;
            return false;
        }
    }
    Grab g{window, id, modifiers, virtual_key, KeycodeOf(virtual_key), XModifiers(modifiers)};
    // A key the current map lacks is refused here, whereas a registered one that vanishes later
    // keeps its record.
    if (g.keycode == 0) {
        errno = EINVAL;
        return false;
    }
    InstallFilterOnce();
    if (!GrabKey(dpy, g)) {
        errno = EBUSY;
        return false;
    }
    Grabs().push_back(g);
    return true;
}

bool UnregisterHotKey(WindowHandle window, int32_t id) {
    auto& grabs = Grabs();
    for (auto it = grabs.begin(); it != grabs.end(); ++it) {
        if (it->window == window && it->id == id) {
            // Without an X display there is nothing to release, but the record still goes.
            if (Display* dpy = XDisplayOrNull()) Ungrab(dpy, *it);
            grabs.erase(it);
            return true;
        }
    }
    errno = ENOENT;
    return false;
}

}  // namespace platform::gtk
