/*
 * Shows the selected item's text in a box and opens the item list in a popup window on activation.
 * Activate creates a CComboWnd, whose WM_CREATE borrows the combo's list into its own root; a pick
 * or a lost focus commits the selection, takes the list out again and posts the close. The list's
 * current index is mirrored in cur_sel_, which is what painting and GetText read. Combo and popup
 * point at each other and either may go first, so each clears the other's pointer, and code that
 * runs handlers or window messages checks a weak flag afterwards.
 */
#include "ui/combo.h"

#include <algorithm>

#include "platform/tick_source.h"
#include "platform/window/desktop.h"
#include "platform/window/messages.h"
#include "platform/window/window.h"
#include "ui/attribute_values.h"
#include "ui/dpi_scale.h"
#include "ui/label.h"

namespace ui {

namespace {

// The caption parts of an item: rows are labelled boxes, plain labels serve too.
struct ItemText {
    std::u16string text;
    std::u16string colour;
    std::u16string font;
    Rect padding;
    bool found = false;
};

// The box form is tried first, then the plain label. An item of another type returns with found
// false, and PaintText then draws nothing for it.
ItemText TextOf(Control* item) {
    ItemText out;
    if (auto* box = dynamic_cast<LabelTemplate<Box>*>(item)) {
        out = {box->GetText(), box->GetStateTextColor(ControlState::Normal), box->GetFont(), box->GetTextPadding(), true};
    } else if (auto* label = dynamic_cast<LabelTemplate<Control>*>(item)) {
        out = {label->GetText(), label->GetStateTextColor(ControlState::Normal), label->GetFont(),
               label->GetTextPadding(), true};
    }
    return out;
}

}  // namespace

// ---- the combo ---------------------------------------------------------------------------------------

Combo::Combo() : list_(std::make_unique<ListBox>(new VLayout())) {
    list_->GetLayout()->SetPadding(Rect(1, 1, 1, 1));
    list_->SetBorderSizes(Rect(1, 1, 1, 1));
    // Off by default so that Remove can hand an item back alive; RemoveAt, RemoveAll and the
    // destructor switch it on when the items must be deleted.
    list_->SetAutoDestroy(false);
    list_->EnableScrollBars(true, false);
    // The weak flag keeps the callback from using a combo that is gone; it then answers true,
    // which lets the list's other handlers run.
    list_->AttachEvent(EventKind::Select, [this, alive = GetWeakFlag()](EventArgs* args) {
        return alive.expired() || OnListSelect(args);
    });
}

Combo::~Combo() {
    if (CComboWnd* drop = drop_down_) {
        // The pointer is cleared and the list taken back before the window is destroyed.
        // Destroying it leads to OnFinalMessage, which must find no combo there, since this one is
        // half destroyed.
        drop_down_ = nullptr;
        drop->ForgetCombo();
        platform::DestroyWindow(drop->GetHWND());
    }
    // Items taken out stay the caller's; the ones still in the list die with it.
    list_->SetDelayedDestroy(false);
    list_->SetAutoDestroy(true);
    list_.reset();
}

int Combo::GetCount() const { return list_->GetCount(); }

bool Combo::Add(Control* child) {
    if (!child) return false;
    // Control's default handling passes PointerDown and PointerUp on to the parent unless this
    // flag is set, so without it a touch would not press the row itself.
    child->SetReceivePointerMsg(true);
    const bool added = list_->Add(child);
    // Read back after each change of the items, because the list decides which index is selected
    // once items come or go.
    cur_sel_ = list_->GetCurSel();
    return added;
}

bool Combo::Remove(Control* child) {
    const bool removed = list_->Remove(child);
    cur_sel_ = list_->GetCurSel();
    Invalidate();
    return removed;
}

// Items removed by index or all at once have no one left to hold them: they die with the removal.
// Only `Remove` hands the named item back to the caller.
bool Combo::RemoveAt(size_t index) {
    list_->SetAutoDestroy(true);
    const bool removed = list_->RemoveAt(index);
    // Switched back at once; left on, a later Remove would delete the item it promises to return.
    list_->SetAutoDestroy(false);
    cur_sel_ = list_->GetCurSel();
    Invalidate();
    return removed;
}

void Combo::RemoveAll() {
    list_->SetAutoDestroy(true);
    list_->RemoveAll();
    list_->SetAutoDestroy(false);
    cur_sel_ = -1;
    Invalidate();
}

bool Combo::SelectItem(int index) {
    // Refusing the current index makes the commit in WM_KILLFOCUS a no-op after a pick, since
    // OnListSelect has stored the index by then.
    if (index < 0 || index >= list_->GetCount() || index == cur_sel_) return false;
    cur_sel_ = index;
    list_->SelectItem(index, false, false);
    Invalidate();
    return true;
}

std::u16string Combo::GetText() const {
    if (cur_sel_ < 0) return {};
    Control* item = list_->GetItemAt(static_cast<size_t>(cur_sel_));
    return item ? TextOf(item).text : std::u16string();
}

void Combo::SetDropBoxSize(int32_t width, int32_t height) {
    // Stored scaled, so Open uses it as it is: at 150 percent, 200 by 100 is kept as 300 by 150.
    DpiScale::GetInstance().ScaleInt(width);
    DpiScale::GetInstance().ScaleInt(height);
    drop_size_ = Size{width, height};
}

void Combo::SetAttribute(const std::u16string& name, const std::u16string& value) {
    if (name == u"dropbox") {
        // The text is kept for the getter alone; the attributes themselves go to the list, not to
        // the combo.
        drop_box_attributes_ = value;
        list_->ApplyAttributeList(value);
    } else if (name == u"vscrollbar") {
        // The list always has its vertical bar.
    } else if (name == u"dropboxsize") {
        const Size size = AttributeValue::ToSize(value);
        SetDropBoxSize(size.cx, size.cy);
    } else if (name == u"popuptop") {
        popup_top_ = AttributeValue::ToBool(value);
    } else {
        Box::SetAttribute(name, value);
    }
}

void Combo::Activate() {
    // An open drop-down blocks a second one, since both would want the one list.
    if (!CanActivate() || drop_down_) return;
    auto* drop = new CComboWnd(this);
    drop_down_ = drop;
    // Open runs window messages that may destroy the combo. The flag is therefore tested before
    // drop_down_ is read, and that pointer must still name this popup before it is used below.
    const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
    // A drop-down that could not be made is gone; the next activation tries again.
    if (!drop->Open() || alive.expired() || drop_down_ != drop) return;
    EventArgs click;
    click.kind = EventKind::Click;
    click.sender = this;
    click.timestamp = platform::TickCount32();
    click.mouse_point = drop->GetLastMousePos();
    DispatchEvent(&click);
    // A click handler may have destroyed the combo, so no member may be touched before this test.
    if (alive.expired()) return;
    Invalidate();
}

bool Combo::OnListSelect(EventArgs* args) {
    if (args->sender != list_.get()) return true;
    CComboWnd* drop = drop_down_;
    // Posted and not sent: the list is still dispatching this selection, and the handler of that
    // message takes it out of its root. The zero wparam differs from the popup's own handle, so
    // the popup takes it as a real loss of focus.
    if (drop) drop->PostMessage(platform::WM_KILLFOCUS, 0, 0);
    cur_sel_ = list_->GetCurSel();
    if (Control* item = cur_sel_ >= 0 ? list_->GetItemAt(static_cast<size_t>(cur_sel_)) : nullptr) {
        // The picked row was hot or pushed; without the reset it would still look so when the list
        // opens again.
        item->SetHotAlpha(0);
        item->SetState(ControlState::Normal);
        item->Invalidate();
    }
    // The pointer is compared before it is followed, as the popup may be gone by now. Without an
    // open drop-down the selection is stored but no Select event is raised.
    if (drop && drop == drop_down_ && platform::IsWindow(drop->GetHWND())) {
        EventArgs select;
        select.kind = EventKind::Select;
        select.sender = this;
        select.timestamp = platform::TickCount32();
        select.mouse_point = drop->GetLastMousePos();
        // The handler gets the new index in wparam.
        select.wparam = static_cast<platform::WParam>(cur_sel_);
        select.lparam = static_cast<platform::LParam>(-1);
        DispatchEvent(&select);
    }
    return true;
}

void Combo::PaintText(IRenderContext* context) {
    if (cur_sel_ < 0 || !context) return;
    Control* item = list_->GetItemAt(static_cast<size_t>(cur_sel_));
    if (!item) return;
    const ItemText text = TextOf(item);
    // An item without a text colour is not drawn, as there is no default colour here.
    if (!text.found || text.text.empty() || text.colour.empty()) return;
    // The item's own padding is applied to the combo's rectangle: left 10 with padding 4 starts
    // the text at 14. The sums are made in 64 bits and clamped, so extreme values cannot overflow.
    Rect rect = pos_;
    rect.left = Clamp32(int64_t{rect.left} + text.padding.left);
    rect.top = Clamp32(int64_t{rect.top} + text.padding.top);
    rect.right = Clamp32(int64_t{rect.right} - text.padding.right);
    rect.bottom = Clamp32(int64_t{rect.bottom} - text.padding.bottom);
    context->DrawText(rect, text.text, TextColorArgb(text.colour), text.font,
                      DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS, 255, false, true);
}

// ---- the drop-down -----------------------------------------------------------------------------------

bool CComboWnd::Open() {
    Combo* combo = combo_;
    Window* owner = combo->GetWindow();
    const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
    const auto fail = [&] {
        // An expired flag means OnFinalMessage has already deleted this object; going on would
        // read freed memory and delete it twice.
        if (alive.expired()) return false;  // gone through its final message
        if (combo_ && combo_->drop_down_ == this) combo_->drop_down_ = nullptr;
        delete this;
        return false;
    };
    if (!owner) return fail();
    const platform::WindowHandle owner_hwnd = owner->GetHWND();

    // The raw position less the scroll offset gives the owner's client coordinates, which
    // to_screen expects.
    Rect pos = combo->GetPos(true);
    const Point scroll = combo->GetScrollOffset();
    pos = Rect(Clamp32(int64_t{pos.left} - scroll.x), Clamp32(int64_t{pos.top} - scroll.y),
               Clamp32(int64_t{pos.right} - scroll.x), Clamp32(int64_t{pos.bottom} - scroll.y));
    const Size size = combo->GetDropBoxSize();
    // A configured width below 1 means as wide as the combo. A combo from 10 to 110 with bottom 30
    // gives left 10, top 31 and right 110; the bottom follows once the rows are measured.
    Rect rect(pos.left, Clamp32(int64_t{pos.bottom} + 1), size.cx >= 1 ? Clamp32(int64_t{pos.left} + size.cx) : pos.right, 0);
    ListBox* list = combo->GetListBox();
    int64_t height = 0;
    for (int i = 0; i < list->GetCount(); ++i) {
        Control* item = list->GetItemAt(static_cast<size_t>(i));
        if (!item || !item->IsVisible()) continue;
        height += std::max(item->EstimateSize(Size{rect.GetWidth(), size.cy}).cy, 0);
    }
    // Five rows of 24 give 122; ten rows would give 242 and are cut to the configured height, 150
    // by default.
    const int32_t drop_height = Clamp32(std::min<int64_t>(height + 2, size.cy));
    rect.bottom = Clamp32(int64_t{rect.top} + drop_height);
    const auto to_screen = [owner_hwnd](Rect r) {
        platform::Point points[2] = {{r.left, r.top}, {r.right, r.bottom}};
        platform::MapWindowPoints(owner_hwnd, platform::WindowHandle(), points, 2);
        return Rect(points[0].x, points[0].y, points[1].x, points[1].y);
    };
    rect = to_screen(rect);
    // Tested in screen coordinates. With the owner's client area at 0,0, a combo from 700 to 724
    // and a drop height of 122 end at 847; if the work area ends at 800, the popup goes above
    // instead, from 578 to 700. The width is taken from the mapped rectangle, since moving it does
    // not change it.
    if (rect.bottom > platform::GetPrimaryWorkArea().bottom || combo->IsPopupTop())
        rect = to_screen(Rect(pos.left, Clamp32(int64_t{pos.top} - drop_height), rect.right - rect.left + pos.left, pos.top));

    const platform::WindowHandle hwnd =
        Create(owner_hwnd, u"", platform::WS_POPUP, platform::WS_EX_TOOLWINDOW, true, rect);
    if (!hwnd) return fail();
    platform::ShowWindow(hwnd, platform::SW_SHOW);
    if (alive.expired()) return false;
    // Activating the popup would draw the owner's title bar as inactive. The message goes to the
    // topmost window of the chain to keep it looking active.
    platform::WindowHandle top = hwnd;
    while (const platform::WindowHandle parent = platform::GetParent(top)) top = parent;
    platform::SendMessage(top, platform::WM_NCACTIVATE, 1, 0);
    return !alive.expired();
}

void CComboWnd::ForgetCombo() {
    // Must come before combo_ is cleared, because ReleaseList finds the list through it.
    ReleaseList();
    combo_ = nullptr;
    closing_ = true;
}

// May run several times on the way down, from the lost focus, the final message and a dying combo,
// so each step first checks that the list is still here.
void CComboWnd::ReleaseList() {
    if (!combo_) return;
    ListBox* list = combo_->GetListBox();
    if (root_ && root_->GetItemIndex(list) >= 0) root_->Remove(list);
    if (list->GetWindow() == this) list->SetWindow(nullptr, nullptr, false);
}

platform::LResult CComboWnd::HandleMessage(uint32_t message, platform::WParam wparam, platform::LParam lparam) {
    switch (message) {
    case platform::WM_CREATE: {
        Init(hwnd_);
        auto* root = new Box();
        // The root only borrows the list; with automatic destruction the list would be deleted
        // along with the popup.
        root->SetAutoDestroy(false);
        if (combo_) root->Add(combo_->GetListBox());
        SetRoot(root);
        if (combo_)
            if (Window* owner = combo_->GetWindow()) SetResourcePath(owner->GetResourcePath());
        shadow_.SetShadowAttached(false);
        return 0;
    }
    case platform::WM_CLOSE:
        if (combo_) {
            const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
            // Gives the focus back to the combo before the window goes. Focus handlers can end
            // this window, hence the test of the flag after it.
            combo_->SetWindow(combo_->GetWindow(), combo_->GetParent(), false);
            combo_->SetPos(combo_->GetPos());
            combo_->SetFocus();
            if (alive.expired()) return 0;
        }
        break;
    case platform::WM_KILLFOCUS:
        // The wparam names the window that gets the focus, and closing_ lets this run once. It is
        // set before the selection is committed, so a further loss of focus meanwhile does not
        // start a second close.
        if (platform::WindowHandle(static_cast<uint64_t>(wparam)) != hwnd_ && !closing_) {
            closing_ = true;
            PostMessage(platform::WM_CLOSE);
            if (combo_) {
                const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
                combo_->SelectItem(combo_->GetListBox()->GetCurSel());
                if (alive.expired()) return 0;
            }
            ReleaseList();
        }
        break;
    default:
        break;
    }
    // A closing popup skips the toolkit's handling and goes to DefWindowProc, which destroys the
    // window on WM_CLOSE.
    if (!closing_) {
        bool handled = false;
        const platform::LResult result = DoHandleMessage(message, wparam, lparam, handled);
        if (handled) return result;
    }
    return platform::DefWindowProc(hwnd_, message, wparam, lparam);
}

void CComboWnd::OnFinalMessage(platform::WindowHandle hwnd) {
    ReleaseList();
    if (combo_) {
        // The combo may already have another popup; only a pointer to this one is cleared.
        if (combo_->drop_down_ == this) combo_->drop_down_ = nullptr;
        combo_->Invalidate();
    }
    Window::OnFinalMessage(hwnd);
    delete this;
}

}  // namespace ui
