#pragma once
// Lists whose rows are selected one at a time by mouse, keys, wheel or code. `ListBox` is a
// scrollable box of rows; each row, a `ListContainerElement` (an option over a box), knows its
// list and its index, which the list keeps right through insertions, moves and removals, and the
// selection follows its row. The list and its rows talk through `IListOwner`.
//
// The application's list rows and the popup menu's items derive from ListContainerElement; the
// tree, the virtual list and the combo's drop-down build on ListBox.
//
// Ownership: a list owns its rows as a box does; a removed row dies after the current event
// (through the window's delayed deletion). Thread: the UI thread only.

#include <cstdint>
#include <string>

#include "ui/option.h"
#include "ui/scrollable_box.h"

namespace ui {

class IListOwner {
public:
    virtual ~IListOwner() = default;
    virtual int GetCurSel() const = 0;
    virtual bool SelectItem(int index, bool take_focus = false, bool notify = true) = 0;
    virtual void ForwardEvent(EventArgs* args) = 0;
    // Scrolls the least amount that brings `rect` (content coordinates) into view.
    virtual void EnsureVisible(const Rect& rect) = 0;
    virtual void StopScroll() {}
};

class ListBox : public ScrollableBox, public IListOwner {
public:
    explicit ListBox(Layout* layout = new Layout());

    // ---- IListOwner
    int GetCurSel() const override { return cur_sel_; }
    // Clears the old selection, then selects the visible, enabled row at `index`; false (and
    // nothing selected) for anything else. Select goes out (wParam new, lParam old) with notify.
    bool SelectItem(int index, bool take_focus = false, bool notify = true) override;
    void ForwardEvent(EventArgs* args) override;
    void EnsureVisible(const Rect& rect) override;
    void StopScroll() override;

    // ---- control and box
    void SetAttribute(const std::u16string& name, const std::u16string& value) override;
    void HandleEvent(EventArgs* args) override;
    void ButtonDown(EventArgs* args) override;
    bool SetItemIndex(Control* child, size_t new_index) override;
    bool Add(Control* child) override;
    bool AddAt(Control* child, size_t index) override;
    bool Remove(Control* child) override;
    bool RemoveAt(size_t index) override;
    void RemoveAll() override;

    // The first row named `name` (exactly) to the top of the view; false when there is none,
    // nothing to scroll or it lies above.
    virtual bool ScrollItemToTopByName(const std::u16string& name);
    // The first visible, non-floating row whose bottom is at or below the top of the view.
    virtual Control* GetTopItem();
    bool ScrollItemToTop(Control* row);
    // Removal with index and selection bookkeeping; false for an index out of range.
    bool RemoveItemAt(int index);

    bool IsScrollSelect() const { return scroll_select_; }
    void SetScrollSelect(bool on) { scroll_select_ = on; }

private:
    // Gives the rows from `from` on their index again.
    void Renumber(size_t from, size_t to);

    bool scroll_select_ = false;
    int cur_sel_ = -1;
};

class ListContainerElement : public OptionTemplate<Box> {
public:
    ListContainerElement();

    bool IsListContainerElement() const override { return true; }
    void SetFadeVisible(bool visible) override;
    void HandleEvent(EventArgs* args) override;
    // Selecting goes through the list; a row never unselects itself this way.
    void Selected(bool select, bool notify = true) override;

    IListOwner* GetOwner() const { return owner_; }
    void SetOwner(IListOwner* owner) { owner_ = owner; }
    int GetIndex() const { return index_; }
    void SetIndex(int index) { index_ = index; }
    // The option's own selection, which does not call back into the list.
    void SetSelectedDirect(bool select, bool notify) { OptionTemplate<Box>::Selected(select, notify); }

private:
    int index_ = -1;
    IListOwner* owner_ = nullptr;
};

class HListBox : public ListBox {
public:
    HListBox() : ListBox(new HLayout()) {}
};

class VListBox : public ListBox {
public:
    VListBox() : ListBox(new VLayout()) {}
};

class TileListBox : public ListBox {
public:
    TileListBox() : ListBox(new TileLayout()) {}
};

}  // namespace ui
