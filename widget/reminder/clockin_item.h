#pragma once
// One check-in card of the reminder pop-up: the item's icon, its title with today's count and
// target, its reminder times, a progress ring, a clock-in button and a body that opens the
// item's log. Built from "remind_widget/card_item.xml". A card counts what it still has to do
// today into the pop-up's R while it is in its list.
//
// Thread: the UI thread only.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/weak_callback.h"
#include "storage/record_clock.h"
#include "ui/button.h"
#include "ui/circle_progress.h"
#include "ui/label.h"
#include "ui/list_box.h"

class ClockinItem;

struct ClockinCardRecord {
    std::string id;
    std::string icon_id;
    std::u16string title;
    std::string time;  // epoch seconds in decimal; its local date is the card's day
    ClockinItem* card = nullptr;
};

namespace remind {

// What orders two cards.
struct CardKey {
    bool pending = false;  // done below repeats
    std::string tips;      // "tips_times", "0" when empty
    std::string create;    // "create_time" in decimal
};
// Pending before done (a done card's tips get "3" in front), then the smaller tips, then the
// later creation; byte order.
bool card_before(const CardKey& a, const CardKey& b);

// The widest a card title may be.
inline constexpr int kTitleWidth = 144;
// The title cut before its last "(" with "..." inserted until it fits `max_width`, as removing
// one character at a time before the "..." would (the first character stays); a text that fits
// or has no "(" is unchanged. `measure` gives a text's width; it is asked O(log n) times.
std::u16string FitTitle(const std::u16string& text, int max_width,
                        const std::function<int(const std::u16string&)>& measure);

// No glyph of the card's fonts is narrower than 2 px: more units than this never show.
inline constexpr size_t kTitleUnits = kTitleWidth / 2;
// What of a title is measured and shown: its beginning and the part from its last "(" on, each
// cut after the whole clusters that could show (ui::ShownTextEnd), so a title of any length or
// shape costs a card the same few measurements.
std::u16string ShownTitle(std::u16string_view text);

// Epoch seconds of a decimal text (digits after an optional sign; anything else 0).
int64_t ReadEpoch(const std::string& text);
// The local date "YYYY-MM-DD" of an instant, as the stores' day keys.
std::string DayKey(int64_t seconds);

}  // namespace remind

class ClockinItem : public ui::ListContainerElement {
public:
    static constexpr const char16_t* kSkin = u"remind_widget/card_item.xml";
    static constexpr int64_t kSuccessDelayMs = 350;
    static constexpr int64_t kNoticeEndMs = 1000;

    using Hook = std::function<void(ClockinItem*)>;
    struct Hooks {
        Hook count;     // the card changed R
        Hook open_log;  // the body was clicked
        Hook done;      // a check-in was recorded
    };
    using PostDelayed = std::function<void(vbase::WeakClosure, int64_t)>;
    // Store work off the UI thread, false when it could not be posted.
    using PostWork = std::function<bool(vbase::Closure)>;

    ClockinItem();

    // Fills the card from the record and the store (Part's Init); `list` is "list_card".
    // False when the skin lacks a control the card needs.
    bool Init(const ClockinCardRecord& record, ui::ListBox* list, Hooks hooks, PostDelayed post_delayed,
              std::time_t now);
    // Takes the card's share out of R and the card out of its list.
    bool Remove();
    // Orders the cards of the card's list and refreshes their icons.
    void SortList();
    void RefreshIcon();
    static void RefreshAllIcons(ui::ListBox* list);
    ClockinCardRecord GetRecord();

    int Repeats() const { return repeats_; }
    int Done() const { return done_; }
    bool IsRemoved() const { return removed_; }
    bool IsBusy() const { return busy_; }
    remind::CardKey Key() const { return {done_ < repeats_, tips_, create_}; }
    ui::Label* Title() const { return title_; }
    ui::Label* Notice() const { return notice_; }
    ui::Label* Complete() const { return complete_; }
    ui::CircleProgress* Progress() const { return progress_; }
    ui::Button* ClockinButton() const { return clockin_; }
    ui::Button* Body() const { return body_; }
    ui::Label* Icon() const { return icon_; }

    // What a card reads from the check-in store: the item and its count on the card's day.
    struct StoreRead {
        bool found = false;
        ClockIn::ClockinObj item;
        bool counted = false;
        int count = 0;
    };
    static StoreRead ReadStore(const std::string& id, int64_t day_time);
    // A read made on the worker that the next Init takes instead of reading the store itself.
    void SetStoreRead(StoreRead read) { store_read_ = std::move(read); }
    // Where the clock-in button records its log; without one (or when it cannot post) the log is
    // recorded at once. What it answers comes back through the card's delayed posts.
    void SetPostWork(PostWork post_work) { post_work_ = std::move(post_work); }
    // The user's click on the clock-in button.
    bool OnClockinClick(ui::EventArgs* args = nullptr);
    // The default icon beside the executable.
    static std::u16string DefaultIcon();

private:
    void AddToRemaining();
    void SubtractFromRemaining(int n);
    void SetTitleText(const std::u16string& text);
    void ShowIcon(const std::u16string& icon, const std::u16string& copy);
    void SetPaths(const std::string& icon_id);
    void ShowNotice(bool show, const std::u16string& text);
    void OnClockinLogged(bool recorded);
    void ShowSuccess();
    void EndNotice();
    void SetProgress();
    std::u16string CountedTitle(const std::u16string& title) const;

    std::recursive_mutex lock_;
    ClockinCardRecord record_;
    ui::ListBox* list_ = nullptr;
    Hooks hooks_;
    PostDelayed post_delayed_;
    PostWork post_work_;
    std::optional<StoreRead> store_read_;
    int repeats_ = 0;
    int done_ = 0;
    std::string tips_;
    std::string create_;
    std::u16string item_title_;
    std::u16string icon_path_;
    std::u16string copy_path_;
    bool pending_ = false;
    bool busy_ = false;
    bool removed_ = false;

    ui::Label* icon_ = nullptr;
    ui::Label* title_ = nullptr;
    ui::Button* body_ = nullptr;
    ui::Button* clockin_ = nullptr;
    ui::Label* times_ = nullptr;
    ui::CircleProgress* progress_ = nullptr;
    ui::Label* complete_ = nullptr;
    ui::Label* notice_ = nullptr;
};
