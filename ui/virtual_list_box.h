#pragma once
// A list of any number of same-height data items shown with a small, fixed pool of rows. The
// provider gives the item count, makes rows and fills a row with an item; the list gives the
// scroll range the height of all items and, as the view moves, moves the pooled rows to the
// visible items and refills them instead of making new ones.
//
// "Virtual" below: the provider has more items than the list has rows. Rows are placed by the
// list itself then, not by the column layout, and only when a row edge has come into view.
//
// Ownership: the provider is the application's; rows are the list's, as any list row.
// Thread: the UI thread only (the provider is called there).

#include <cstdint>
#include <utility>

#include "ui/list_box.h"

namespace ui {

class VirtualItemProvider {
public:
    virtual ~VirtualItemProvider() = default;
    virtual Control* CreateElement() = 0;
    virtual void FillElement(Control* row, int index) = 0;
    virtual int GetElementCount() = 0;
};

class VirtualListBox : public ListBox {
public:
    explicit VirtualListBox(Layout* layout = nullptr);

    void SetPos(Rect pos) override;
    void HandleEvent(EventArgs* args) override;
    void RemoveAll() override;
    void SetScrollPos(Point pos) override;

    virtual void SetDataProvider(VirtualItemProvider* provider) { provider_ = provider; }
    virtual void SetElementHeight(int height) { element_height_ = height; }
    // Makes the pool: up to `max_count` rows, filled with the first items.
    virtual void InitElement(int max_count);
    // After the data changed: the pool follows the count and the rows are filled again.
    virtual void Refresh();
    // Hooks for derived lists: the arrow keys do nothing else here.
    virtual void OnKeyDown(int key) {}
    virtual void OnKeyUp(int key) {}

    // Moves the pool to the items in view; without `force` only when a row edge shows.
    void ReArrangeChild(bool force);
    // (needed, direction): 1 = the pool runs from the top item down, -1 = it keeps spare rows above.
    std::pair<bool, int> NeedReArrange();

    VirtualItemProvider* GetDataProvider() const { return provider_; }
    int GetElementHeight() const { return element_height_; }
    int GetMaxElementCount() const { return max_element_count_; }
    // The provider's count; 0 without one or for a negative answer.
    int ItemCount() const;
    bool IsVirtual() const { return ItemCount() > GetCount(); }
    // Virtual and with a positive element height: the rows are the list's to place.
    bool ArrangesVirtually() const { return element_height_ > 0 && IsVirtual(); }

private:
    void Fill(Control* row, int index);

    VirtualItemProvider* provider_ = nullptr;
    int element_height_ = 0;
    int max_element_count_ = 0;
    int last_scroll_y_ = 0;
    bool arranged_once_ = false;
    bool small_pool_logged_ = false;
};

// The column layout of a virtual list: in virtual mode the content is as high as all items and
// the list places the rows.
class VirtualLayout : public VLayout {
public:
    Size ArrangeChild(const std::vector<Control*>& items, Rect rect) override;
};

}  // namespace ui
