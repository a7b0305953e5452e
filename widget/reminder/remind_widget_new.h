#pragma once
// The reminder pop-up: a small tool window kept above the others at the bottom-right corner of
// the screen, with a to-do tab (due to-dos the user ticks and completes, postpones or silences)
// and a check-in tab. The main window owns it: it creates it on the first reminder, adds and
// removes notices and turns the messages the pop-up posts into page calls. The pop-up shows and
// hides itself, keeps the two count badges and records usage statistics for what the user does.
//
//   auto* popup = new RemindWidgetNew(main_hwnd);     // never deleted by the owner
//   popup->CreatePopup();                              // hidden until the first notice
//   popup->AddTodoNotice(id, title, time);
//
// Messages posted to the owner: UM_TASK_NOTICE_COMPLETE, UM_TASK_NOTICE_POSTPONE (lParam the
// minutes) and UM_TASK_NOTICE_DISABLE with a new narrow id text (app_messages::NewText) that the
// receiver frees; UM_TASK_NOTICE_SETTINGS (0, 0).
//
// Thread: the UI thread only. Locks are recursive and taken in the order removal, list, row.

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <json/value.h>

#include "base/weak_callback.h"
#include "ui/button.h"
#include "ui/check_box.h"
#include "ui/control_ref.h"
#include "ui/label.h"
#include "ui/list_box.h"
#include "ui/option.h"
#include "ui/tab_box.h"
#include "ui/window_impl_base.h"
#include "widget/reminder/clockin_item.h"
#include "widget/reminder/notice_item.h"


class RemindWidgetNew : public ui::WindowImplBase {
public:
    // Delayed and repeating work on the UI thread and the wall clock. The program's posts to
    // thread 0; tests give their own clock.
    struct Scheduler {
        std::function<void(vbase::WeakClosure task, int64_t delay_ms)> post_delayed;
        std::function<void(vbase::WeakClosure task, int64_t period_ms)> post_repeating;
        std::function<std::time_t()> now;
        // Store work off the UI thread (the program's check-in worker), false when it could not
        // be posted; without it the work runs at once.
        std::function<bool(vbase::Closure work)> post_work;
    };
    static Scheduler DefaultScheduler();

    static constexpr int64_t kTickMs = 5000;
    static constexpr int64_t kHintMs = 2000;
    static constexpr int64_t kRemovalPauseMs = 1200;

    explicit RemindWidgetNew(platform::WindowHandle owner, Scheduler scheduler = DefaultScheduler());

    // The toolkit's create: owned by the owner, a layered tool window kept above, hidden.
    bool CreatePopup();

    std::u16string WindowClassName() const override;
    std::u16string GetSkinFolder() override { return u"remind_widget"; }
    std::u16string GetSkinFile() override { return u"remind_widget_new.xml"; }
    platform::LResult HandleMessage(uint32_t message, platform::WParam wparam, platform::LParam lparam) override;
    void InitWindow() override;

    // ---- to-do notices
    void AddTodoNotice(const std::u16string& id, const std::u16string& title, const std::u16string& time);
    // Reason 1 to 5; 3 and 4 pause 1200 ms before removing the last row.
    void RemoveTodoNotice(const std::u16string& id, int reason);
    void ClearAll();
    bool HasTodoNotice(const std::u16string& id);
    bool IndexTodoNotice(const NoticeRecord& record);
    bool UnindexTodoNotice(const std::u16string& id);
    void ClearTodoIndex();
    void UpdateNoticeTimeAndSort(const std::u16string& id, const std::u16string& time);

    // ---- check-in cards
    // The card of the item (an existing one of the same day, or a new one), or none when the
    // old card's day has passed and the new time is not today.
    ClockinItem* AddClockinNotice(const std::string& id, const std::string& icon_id, const std::u16string& title,
                                  const std::string& time, bool show);
    // AddClockinNotice with the item and its count read where the scheduler does store work; the
    // card follows on the UI thread, and `shown` runs then if the card brought the pop-up up.
    void PostClockinNotice(const std::string& id, const std::string& icon_id, const std::u16string& title,
                           const std::string& time, bool show, std::function<void()> shown);
    // Rebuilds the item's card from the store (mode 1 also selects it and scrolls it to the top).
    void RefreshClockinCard(const std::string& id, int mode);
    void RemoveClockinCard(const std::string& id);
    bool FindCard(const std::string& id, std::string* time, ClockinCardRecord* record);
    bool DropCardOfDay(const ClockinCardRecord& record, const std::string& day);
    bool IndexCard(const ClockinCardRecord& record);
    void ClearCardIndex();
    std::vector<ClockinItem*> Cards() const;
    size_t CardIndexSize() const { return card_index_.size(); }

    // ---- the window
    // which 0 the to-do tab, 1 the check-in tab, anything else decides by itself.
    void ShowTab(int which);
    void EnsureOnScreen();
    void PlaceAtCorner();
    void SetTodoBadge(const std::u16string& text);
    void SetClockinBadge(const std::u16string& text);
    // Sets the used flag for an action; records the event while "push_status" is not "0".
    void AddStatistic(const std::string& stat_id, const std::string& memo);

    // ---- state, for the main window and tests
    int TodoRowCount() const;
    int CardCount() const;
    bool IsUsed() const { return used_ != 0; }
    bool IsShown() const;
    // The rows this window made, in list order (not the skin's own controls in the list).
    std::vector<NoticeItem*> Rows() const;
    size_t TodoIndexSize() const { return todo_index_.size(); }

private:
    bool OnTabSelected(ui::EventArgs* args);
    bool OnClick(ui::EventArgs* args);
    bool OnSettingsButton(ui::EventArgs* args);
    bool OnSelectAll(ui::EventArgs* args);
    bool OnUnselectAll(ui::EventArgs* args);
    void OnNoticeSelectionChanged(int ticked);
    void OnTick();
    void OnRowButton(const std::u16string& name);
    void OnCardCountChanged(ClockinItem* card);
    void OnCardOpenLog(ClockinItem* card);
    void OnCardClockedIn(ClockinItem* card);
    void ScrollCardIntoView(ClockinItem* card);
    // AddClockinNotice with the store already read (on the worker) when `read` is given.
    ClockinItem* AddCard(const std::string& id, const std::string& icon_id, const std::u16string& title,
                         const std::string& time, bool show, const ClockinItem::StoreRead* read);
    void ShowRefreshedCard(const ClockinCardRecord& record, int mode, const ClockinItem::StoreRead* read);
    void PostJson(uint32_t message, const Json::Value& value);
    void FinishTodoRemoval(bool found, bool target);
    // Reads the checksum of the base data where the scheduler does store work; `refresh_icons`
    // redraws the cards' icons when it changed, else it is only kept.
    void ReadBaseMd5(bool refresh_icons);
    void OnBaseMd5(bool ok, const std::string& md5, bool refresh_icons);
    void ShowPopup();
    void HidePopup();
    void SelectTab(bool todo);
    void ShowEmpty(const char16_t* text);
    void WriteDate();
    void RefreshSelectAllText();
    // A row leaves the list (and the mirror of the rows' ids).
    void RemoveRow(NoticeItem* row);
    void RemoveFirstHiddenRow();
    // Moves one row to its place among the others, which are in order.
    void PlaceRow(NoticeItem* row);
    void ForgetRowId(const std::u16string& id);
    void PostToOwner(uint32_t message, const std::u16string& id, platform::LParam lparam);

    platform::WindowHandle owner_;
    Scheduler scheduler_;
    std::recursive_mutex list_lock_;
    std::recursive_mutex removal_lock_;
    std::map<std::u16string, NoticeRecord> todo_index_;
    std::map<std::string, ClockinCardRecord> card_index_;
    // The ids the rows hold, with their counts: HasTodoNotice without a walk over the rows.
    std::unordered_map<std::u16string, int> row_ids_;
    // Rows hidden by a removal and still in the list.
    int hidden_rows_ = 0;
    // Bumped by ClearAll and by a card's removal: a card whose store read was still on the
    // worker then is not added when the read comes back.
    uint64_t cards_cleared_ = 0;
    std::map<std::string, uint64_t> card_removals_;
    std::string base_md5_;
    bool md5_reading_ = false;
    int used_ = 0;
    vbase::WeakCallbackFlag hint_tasks_;
    vbase::WeakCallbackFlag removal_tasks_;

    // Controls found by name: a skin may put one in a list the window empties.
    ui::ControlRef<ui::ListBox> list_;
    ui::ControlRef<ui::ListBox> list_card_;
    ui::ControlRef<ui::TabBox> tab_show_;
    ui::ControlRef<ui::Option> pt_todo_;
    ui::ControlRef<ui::Option> pt_daka_;
    ui::ControlRef<ui::Button> btn_todo_;
    ui::ControlRef<ui::Button> btn_daka_;
    ui::ControlRef<ui::CheckBox> select_all_;
    std::vector<ui::ControlRef<ui::Option>> later_options_;
    ui::ControlRef<ui::Label> date_time_;
    ui::ControlRef<ui::Label> date_time_card_;
    ui::ControlRef<ui::Label> nodata_label_;
    ui::ControlRef<ui::Label> notice_clock_;
};
