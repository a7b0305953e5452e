#pragma once
// The main window's rules for what reaches it from outside its page: the hide/show hot key, the
// page's own hot keys and Ctrl+V, and the clipboard list. Pure apart from the system calls
// handed in (GlobalHotKeys) and the file a lone clipboard picture leaves; any thread unless a
// function says otherwise.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "base/config/hot_key_config.h"

namespace shell {

// Modifier flags of a system hot key.
inline constexpr uint32_t kHotKeyModAlt = 0x0001;
inline constexpr uint32_t kHotKeyModControl = 0x0002;

// The list entry the hide/show hot key is read from.
inline constexpr const char* kHideShowDesc = "hide_or_show";
inline constexpr const char* kHotKeyAtomName = "AtomForHideOrShowMainWindowHotKey";

// The system's global hot keys as the main window uses them. Failures leave errno set.
class GlobalHotKeys {
public:
    virtual ~GlobalHotKeys() = default;
    // A non-zero identifier for `name`; 0 on failure.
    virtual uint16_t AddAtom(const std::string& name) = 0;
    virtual bool Unregister(uint16_t id) = 0;
    virtual bool Register(uint16_t id, uint32_t modifiers, int32_t virtual_key) = 0;
};

// The hide/show hot key's state: which keys are registered and whether the key acts.
class HideShowHotKey {
public:
    // Applies the list's "hide_or_show" entry (enable) or stops the key from acting (!enable).
    // False with `error_text` set when the keys could not be registered.
    bool Apply(bool enable, const std::vector<HotKeyEntry>& list, std::string& error_text, GlobalHotKeys& keys);

    // A hot-key message with identifier `id`: true when the window is to be hidden or shown.
    bool OnHotKey(uintptr_t id) const;

    uint16_t atom() const { return atom_; }
    void forget_atom() { atom_ = 0; }
    bool registered() const { return registered_; }
    bool enabled() const { return enabled_; }

private:
    uint16_t atom_ = 0;
    bool registered_ = false;
    bool enabled_ = false;
    int32_t virtual_key_ = 0;
    bool ctrl_ = false;
    bool alt_ = false;
    std::string desc_;
};

// Key events before the page (the browser's flags: Ctrl bit 2, Alt bit 3).
struct PreKeyDecision {
    bool consumed = false;        // the page does not see the key
    std::string key_event_type;   // non-empty: call "jsf_key_event" with {"type": this}
    bool paste_files = false;     // Ctrl+V: hand the clipboard's files and pictures to the editor
    bool operator==(const PreKeyDecision&) const = default;
};
PreKeyDecision DecidePreKey(bool raw_key_down, uint32_t modifiers, int32_t windows_key_code, bool mask_visible);

// One element of the clipboard list.
struct ClipboardItem {
    enum Kind : uint8_t { kFile = 0, kPicture = 1 };
    Kind kind = kFile;
    std::string path;
    int64_t time = 0;  // for pictures, the clipboard change that produced them
    bool operator==(const ClipboardItem&) const = default;
};

// The clipboard changed: a lone picture's file is deleted and the list emptied.
void ClearClipboardList(std::vector<ClipboardItem>& items);

// `folder` (ending in "/"), `id`, "_", the local date and time of `when` as
// "YYYY-MM-DD_hh-mm-ss": a clipboard picture's path without its extension.
std::string ClipboardPicturePath(const std::string& folder, const std::string& id, std::time_t when);
// The same in the application's clipboard folder, with a new record identifier, now.
std::string MakeClipboardPicturePath();

}  // namespace shell
