#pragma once
// The desktop widget's four day lists as the window drives them (desk_widget::WidgetLists):
// notes and to-dos read on the widget's worker loop once a second and, when they changed,
// brought up to date row by row (only changed rows are filled again); check-ins read on the
// worker once a second and updated in place; accounting items read on the worker every half
// second. The UI thread never reads a store: a locked or slow one only delays the lists. Nothing
// is read while the widget is hidden.
//
//   widget->SetLists(std::make_unique<desk_widget::TodayLists>());  // before Create
//
// Thread: the UI thread, except the reads posted to the widget's task loop.

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "accounts/bill_records.h"
#include "platform/window/window_defs.h"
#include "storage/record_clock.h"
#include "ui/control_ref.h"
#include "ui/list_box.h"
#include "ui/option.h"
#include "ui/tab_box.h"
#include "widget/widget_lists.h"

namespace desk_widget {

class TodayLists : public WidgetLists, public INotifyTaskItemCheckBoxSelectChanged {
public:
    using Clock = std::function<std::time_t()>;
    explicit TodayLists(Clock clock = nullptr);
    ~TodayLists() override;

    void Attach(DesktopWidgetWndEx* widget) override;
    void PostListLoad() override;
    void FillLists(std::vector<Kesto::FileObject>* notes, std::vector<TodoObj>* todos) override;
    void LoadTodayCheckins() override;
    void LoadTodayBills() override;
    void ClearBills() override;

    // The to-do rows' check box.
    void OnChecked(const std::string& id) override;
    void OnUnchecked(const std::string& id) override;

    // The check-in read of the day of `now`.
    struct CheckinRead {
        std::time_t now = 0;
        std::vector<ClockIn::ClockinObj> items;
    };

    // The reads' results, on the UI thread.
    void ApplyBills(std::vector<BillItemObj> items);
    void ApplyCheckins(std::time_t now, std::vector<ClockIn::ClockinObj> items);

    // Forgets the shown notes and to-dos: the next load rebuilds both lists.
    void ResetForTesting();
    // How many loads the lists have taken (changed or not).
    int fills() const { return fills_; }

private:
    bool Shown() const;
    void RebuildCheckinList(ui::ListBox* list, const std::vector<ClockIn::ClockinObj>& items);
    // False when the list was emptied (the stored items go too; the next tick rebuilds).
    bool UpdateCheckinRows(ui::ListBox* list, const std::vector<ClockIn::ClockinObj>& items);
    void RebuildBillList(ui::ListBox* list, const std::vector<BillItemObj>& items);
    void UpdateBillRows(ui::ListBox* list, const std::vector<BillItemObj>& items);
    void PostTodoCheck(const std::string& id, bool checked);

    Clock clock_;
    int fills_ = 0;
    // The last shown notes and to-dos, and the first-fill flag (one widget per process).
    std::vector<Kesto::FileObject> shown_notes_;
    std::vector<TodoObj> shown_todos_;
    bool refill_ = true;
    DesktopWidgetWndEx* widget_ = nullptr;
    TodayControls controls_;
    ui::ControlRef<ui::Option> opt_expand_;

    std::mutex checkin_lock_;
    std::vector<ClockIn::ClockinObj> checkins_;
    std::string day_text_;
    std::mutex bill_lock_;
    std::vector<BillItemObj> bills_;

    // The worker hands its accounting read back through this window's messages.
    platform::WindowHandle relay_;
    // One read of each kind in flight at a time: a slow store does not pile up reads.
    std::shared_ptr<std::atomic<bool>> list_load_busy_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> bill_load_busy_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> checkin_load_busy_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace desk_widget
