/*
 * Holds the rules behind the global hide/show hot key, the key presses caught before the page, and
 * the clipboard list's picture files. Apply turns the configured entry into a system registration
 * under one atom, and OnHotKey later checks an incoming message against that atom and the enabled
 * flag. DecidePreKey does nothing itself: it returns a decision for its caller to carry out.
 */
#include "app/shell/desktop_rules.h"

#include <cerrno>
#include <cstdio>

#include "base/config/app_config.h"
#include "base/date_time.h"
#include "platform/trace.h"
#include "storage/model_helpers.h"

namespace shell {

namespace {

constexpr const char* kBadSetting = "隐藏/显示主窗口热键的设置有误。";

// Browser key-event flags.
constexpr uint32_t kFlagControl = 1u << 2;
constexpr uint32_t kFlagAlt = 1u << 3;
constexpr int32_t kKeyV = 86;

void Fail(std::string& error_text, const char* text) { error_text = std::string(text) + std::to_string(errno); }

}  // namespace

// Disabling just clears the flag and leaves the keys registered, so enabling the same keys again
// ends at the comparison below without a new grab. The atom is made on the first enable and kept
// until forget_atom.
bool HideShowHotKey::Apply(bool enable, const std::vector<HotKeyEntry>& list, std::string& error_text,
                           GlobalHotKeys& keys) {
    if (!enable) {
        enabled_ = false;
        return true;
    }
    if (atom_ == 0) {
        // Cleared so that the number Fail appends cannot be left over from an earlier call.
        errno = 0;
        atom_ = keys.AddAtom(kHotKeyAtomName);
        if (atom_ == 0) {
            Fail(error_text, "在为“隐藏/显示主窗口热键”热键准备Atom时发生了错误");
            return false;
        }
    }
    const HotKeyEntry* entry = nullptr;
    for (const HotKeyEntry& e : list) {
        if (e.desc == kHideShowDesc) {
            entry = &e;
            break;
        }
    }
    if (!entry) {
        error_text = kBadSetting;
        return false;
    }
    uint32_t modifiers = 0;
    if (entry->alt) modifiers |= kHotKeyModAlt;
    if (entry->ctrl) modifiers |= kHotKeyModControl;
    // A key without Ctrl or Alt is refused, as it would be taken from the whole system. Alt and
    // Ctrl together give 1 | 2 = 3, neither gives 0.
    if (modifiers == 0 || entry->key_code == 0) {
        error_text = kBadSetting;
        return false;
    }
    // Only keys actually held count as the same keys: a failed grab is tried again.
    if (registered_ && entry->key_code == virtual_key_ && entry->ctrl == ctrl_ && entry->alt == alt_) {
        enabled_ = true;
        return true;
    }
    if (registered_) {
        // Cleared before the call: if the release fails, the next Apply goes straight on to
        // register instead of trusting the old state.
        registered_ = false;
        if (!keys.Unregister(atom_)) {
            Fail(error_text, "在撤销旧有的“隐藏/显示主窗口热键”热键时发生了错误");
            return false;
        }
    }
    char line[64];
    std::snprintf(line, sizeof line, "注册全局热键:0x%x - 0x%x\n", modifiers, static_cast<uint32_t>(entry->key_code));
    platform::Trace(line);
    if (!keys.Register(atom_, modifiers, entry->key_code)) {
        Fail(error_text, "在注册“隐藏/显示主窗口热键”热键时发生了错误");
        return false;
    }
    virtual_key_ = entry->key_code;
    ctrl_ = entry->ctrl;
    alt_ = entry->alt;
    desc_ = entry->desc;
    registered_ = true;
    enabled_ = true;
    return true;
}

bool HideShowHotKey::OnHotKey(uintptr_t id) const {
    if (atom_ == 0) {
        platform::Trace("未设置热键或热键已注销，跳过后续执行步骤。\n");
        return false;
    }
    if (id != atom_) return false;
    if (!enabled_) {
        platform::Trace("全局热键当前未被启用。\n");
        return false;
    }
    platform::Trace("触发隐藏/显示主窗口的全局热键。\n");
    return true;
}

PreKeyDecision DecidePreKey(bool raw_key_down, uint32_t modifiers, int32_t windows_key_code, bool mask_visible) {
    PreKeyDecision d;
    if (!raw_key_down) return d;
    const bool ctrl = (modifiers & kFlagControl) != 0;
    const bool alt = (modifiers & kFlagAlt) != 0;
    const std::string desc = HotKeyConfig::find_desc(windows_key_code, ctrl, alt);
    if (!desc.empty()) {
        // The hide/show keys are swallowed without an event name, mask or not. Another configured
        // key under the mask goes through unconsumed, and returns before the paste test.
        if (desc == kHideShowDesc) {
            d.consumed = true;
        } else if (!mask_visible) {
            d.consumed = true;
            d.key_event_type = desc;
        }
        return d;
    }
    d.paste_files = windows_key_code == kKeyV && ctrl;
    return d;
}

void ClearClipboardList(std::vector<ClipboardItem>& items) {
    // Files the user copied are left on disk; just a picture that is alone in the list is deleted.
    if (items.size() == 1 && items[0].kind == ClipboardItem::kPicture) std::remove(items[0].path.c_str());
    items.clear();
}

std::string ClipboardPicturePath(const std::string& folder, const std::string& id, std::time_t when) {
    const DateTime t = DateTime::from_time_t(static_cast<int64_t>(when));
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "_%04d-%02d-%02d_%02d-%02d-%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return folder + id + stamp;
}

std::string MakeClipboardPicturePath() {
    return ClipboardPicturePath(AppConfig::instance().get_clipboard_dir(), make_object_id(), std::time(nullptr));
}

}  // namespace shell
