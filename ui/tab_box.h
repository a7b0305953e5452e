#pragma once
// A box that shows one of its children, the selected page; the others stay out of sight (alpha
// 0) and out of reach (mouse off), and without "fadeswitch" also hidden. With "fadeswitch" a
// switch slides the old page out and the new one in by one box width.
//
// Ownership: as a box. Thread: the UI thread only.

#include <cstdint>

#include "ui/box.h"

namespace ui {

class TabBox : public Box {
public:
    TabBox() = default;

    int GetCurSel() const { return selected_index_; }
    bool IsFadeSwitch() const { return fade_switch_; }
    void SetFadeSwitch(bool on) { fade_switch_ = on; }

    void SetAttribute(const std::u16string& name, const std::u16string& value) override;
    bool Add(Control* child) override;
    bool AddAt(Control* child, size_t index) override;
    bool Remove(Control* child) override;
    bool RemoveAt(size_t index) override;
    void RemoveAll() override;

    // Shows the page at `index`; false (and nothing changed) outside the children. Raises Select
    // with wParam the new index and lParam the old one when the selection changes.
    bool SelectItem(int index);
    // The end of a page's slide out: the page becomes unusable.
    void OnSlideOutDone(int index);

private:
    void HidePage(Control* page);
    void ShowPage(Control* page);
    void MakeUnusable(Control* page);
    void Slide(Control* page, int32_t start, int32_t end, bool leaving, int index);

    int selected_index_ = -1;
    bool fade_switch_ = false;
};

}  // namespace ui
