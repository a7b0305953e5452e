#pragma once
// A box that shows the text of its selected item and, when activated, opens its list of items in
// a drop-down window under (or above) itself. The list belongs to the combo; while the drop-down
// is open the list lives in the drop-down's root, and when the drop-down loses the focus (a pick,
// a press elsewhere) the list is taken out again and the drop-down closes and deletes itself.
//
// Ownership: the combo owns its list and the list's items; an item taken out with `Remove` is the
// caller's again, items removed by index or all at once are deleted. The drop-down window owns
// itself and only borrows the list. Thread: the UI thread only.

#include <memory>
#include <string>

#include "ui/box.h"
#include "ui/list_box.h"
#include "ui/window.h"

namespace ui {

class Combo;

class CComboWnd : public Window {
public:
    explicit CComboWnd(Combo* combo) : combo_(combo) {}

    std::u16string WindowClassName() const override { return u"ComboWnd"; }
    void OnFinalMessage(platform::WindowHandle hwnd) override;
    platform::LResult HandleMessage(uint32_t message, platform::WParam wparam, platform::LParam lparam) override;

    // Places and shows the drop-down. False when its window could not be made: this object is
    // gone then and the combo's pointer cleared.
    bool Open();
    bool IsClosing() const { return closing_; }
    // The combo died first.
    void ForgetCombo();

private:
    // Gives the list back to the combo (out of the root, no window, no parent).
    void ReleaseList();

    Combo* combo_;
    bool closing_ = false;
};

class Combo : public Box {
public:
    Combo();
    ~Combo() override;

    void Activate() override;
    void SetAttribute(const std::u16string& name, const std::u16string& value) override;
    void PaintText(IRenderContext* context) override;
    int GetCount() const override;
    bool Add(Control* child) override;
    bool Remove(Control* child) override;
    bool RemoveAt(size_t index) override;
    void RemoveAll() override;

    // False for a negative index, one not below the count, or the current one; else selects it
    // in the list quietly (no focus, no events).
    bool SelectItem(int index);
    int GetCurSel() const { return cur_sel_; }
    // The selected item's text; empty with none.
    std::u16string GetText() const;
    void SetDropBoxSize(int32_t width, int32_t height);
    Size GetDropBoxSize() const { return drop_size_; }
    bool IsPopupTop() const { return popup_top_; }
    std::u16string GetDropBoxAttributeList() const { return drop_box_attributes_; }
    ListBox* GetListBox() const { return list_.get(); }
    CComboWnd* GetDropDown() const { return drop_down_; }

private:
    friend class CComboWnd;
    bool OnListSelect(EventArgs* args);

    CComboWnd* drop_down_ = nullptr;
    std::unique_ptr<ListBox> list_;
    int cur_sel_ = -1;
    Size drop_size_{0, 150};
    std::u16string drop_box_attributes_;
    bool popup_top_ = false;
};

}  // namespace ui
