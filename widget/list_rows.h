#pragma once
// The rows of the desktop widget's four lists. Each is built from its own skin with
// CreateRowControl (which makes "LabelEx"), filled from one record, and hands the user's
// double-clicks, ticks and check-ins to the main window as AppMessages.
//
// Thread: the UI thread only.

#include <cstdint>
#include <functional>
#include <string>

#include "accounts/bill_records.h"
#include "platform/window/window_defs.h"
#include "storage/record_clock.h"
#include "ui/button.h"
#include "ui/check_box.h"
#include "ui/circle_progress.h"
#include "ui/label.h"
#include "ui/list_box.h"
#include "widget/widget_lists.h"

class LabelEx;

class ILabelDoubleClickNotify {
public:
    virtual ~ILabelDoubleClickNotify() = default;
    virtual void OnLabelDoubleClick(LabelEx* label) = 0;
};

// A label that reports the double-clicks it receives.
class LabelEx : public ui::Label {
public:
    void SetDoubleClickListener(ILabelDoubleClickNotify* listener) { listener_ = listener; }
    void ButtonDown(ui::EventArgs* args) override;

private:
    ILabelDoubleClickNotify* listener_ = nullptr;
};

namespace desk_widget {
// The rows' control factory: "LabelEx", else none (the toolkit's own classes).
ui::Control* CreateRowControl(const std::u16string& class_name);
}  // namespace desk_widget

class CNoteItem : public ui::ListContainerElement, public ILabelDoubleClickNotify {
public:
    static constexpr const char16_t* kSkin = u"desktop_widget/note_item_ex.xml";

    void SetMainWindow(platform::WindowHandle window) { main_window_ = window; }
    // The tooltip comes ready-made (desk_widget::ContentTooltip): a content is never converted whole.
    void SetNote(const std::u16string& date, const std::u16string& title, const std::u16string& tooltip,
                 const std::u16string& id);
    void OnLabelDoubleClick(LabelEx* label) override;

private:
    void GoToNote();

    ui::Label* title_ = nullptr;
    ui::Label* date_ = nullptr;
    std::u16string id_;
    platform::WindowHandle main_window_;
    bool bound_ = false;
};

class CTaskItem : public ui::ListContainerElement, public ILabelDoubleClickNotify {
public:
    static constexpr const char16_t* kSkin = u"desktop_widget/item_task_ex.xml";
    static constexpr const char16_t* kCompletedText = u"已完成";

    void SetMainWindow(platform::WindowHandle window) { main_window_ = window; }
    void SetTask(const std::u16string& id, const std::u16string& time, const std::u16string& title, bool completed,
                 const std::u16string& tooltip, INotifyTaskItemCheckBoxSelectChanged* listener);
    void ShowCompleted(bool completed, const std::u16string& date_text);
    void OnLabelDoubleClick(LabelEx* label) override;

    ui::CheckBox* check() const { return check_; }

private:
    void GoToTask();

    ui::CheckBox* check_ = nullptr;
    ui::Label* title_ = nullptr;
    ui::Label* date_ = nullptr;
    ui::Label* line_ = nullptr;
    std::u16string id_;
    INotifyTaskItemCheckBoxSelectChanged* listener_ = nullptr;
    platform::WindowHandle main_window_;
    bool bound_ = false;
};

class CDesk_Clockin_Item : public ui::ListContainerElement, public ILabelDoubleClickNotify {
public:
    static constexpr const char16_t* kSkin = u"desktop_widget/clockin_item.xml";

    bool SetClockin(const ClockIn::ClockinObj& item, platform::WindowHandle main_window);
    // Where the check-in button records its log (the widget's worker, false when it could not
    // post) and how the answer comes back to the UI thread; without them the log is recorded at
    // once.
    using PostWork = std::function<bool(vbase::Closure)>;
    using PostBack = std::function<void(vbase::Closure)>;
    void SetStoreWork(PostWork post_work, PostBack post_back);
    bool UpdateClockin(const ClockIn::ClockinObj& item);
    std::string GetId() const;
    void OnLabelDoubleClick(LabelEx*) override {}

private:
    void ShowCounts(int32_t clock_time, int32_t repeats);
    void DoClockin();
    void ShowClockedIn(int64_t after, int32_t repeats);

    PostWork post_work_;
    PostBack post_back_;
    ui::Label* id_ = nullptr;
    ui::Control* complete_ = nullptr;
    ui::Button* button_ = nullptr;
    ui::Label* title_ = nullptr;
    ui::Label* times_ = nullptr;
    ui::Label* total_ = nullptr;
    ui::CircleProgress* progress_ = nullptr;
    ClockIn::ClockinObj item_;
    platform::WindowHandle main_window_;
};

class CDesk_bill_Item : public ui::ListContainerElement {
public:
    static constexpr const char16_t* kSkin = u"desktop_widget/bill_item.xml";

    bool SetBill(const BillItemObj& item, platform::WindowHandle main_window);
    bool UpdateBill(const BillItemObj& item);
    const std::string& GetId() const { return id_; }
    int32_t type() const { return type_; }

private:
    void ShowBill(const BillItemObj& item);

    ui::Label* class_name_ = nullptr;
    ui::Label* money_ = nullptr;
    ui::Label* detail_ = nullptr;
    std::string id_;
    int32_t type_ = 0;
    BillItemObj item_;
    platform::WindowHandle main_window_;
};
