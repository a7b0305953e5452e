#pragma once
// A rectangle asked for a window while its map is still on the way to the window manager. A
// manager that takes the window on only after the request went by (fluxbox on a busy machine lets
// it through as for a window of no one's, then frames the window where it was mapped) answers
// with a rectangle the window was never asked for: the layer asks once more, after the map.

#include <optional>
#include <utility>

#include "platform/window/window_defs.h"

namespace platform::gtk {

class AskedWhileMapping {
public:
    // Shown; `was_mapped`: it already was, and its map is where it was.
    void Shown(bool was_mapped) {
        if (was_mapped) return;
        mapping_ = true;
        asked_.reset();
    }
    void Hidden() {
        mapping_ = false;
        asked_.reset();
    }
    // A later request stands for itself.
    void Asked(const Rect& r) {
        if (mapping_)
            asked_ = r;
        else
            asked_.reset();
    }
    void Mapped() { mapping_ = false; }
    // The manager's first rectangle after the map: the one to ask for again, when it is not it.
    std::optional<Rect> AskAgain(const Rect& shown) {
        if (mapping_ || !asked_) return std::nullopt;
        const Rect asked = *std::exchange(asked_, std::nullopt);
        if (asked == shown) return std::nullopt;
        return asked;
    }

private:
    bool mapping_ = false;
    std::optional<Rect> asked_;
};

}  // namespace platform::gtk
