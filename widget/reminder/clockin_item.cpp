/*
 * Keeps a check-in card in step with R, the process-wide count of check-ins still due. Init reads
 * the store, adds the card's share to R, writes the title and sorts the list. A click records a
 * log, directly or through posted work, and the answer then raises the card's count and lowers R
 * by one; Remove takes out what is left. Notices run as a chain of delayed posts, and busy_ turns
 * further clicks away meanwhile.
 */
#include "widget/reminder/clockin_item.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "base/config/app_config.h"
#include "base/date_time.h"
#include "base/string_util.h"
#include "model/mexports.h"
#include "platform/image_codec.h"
#include "ui/string_helper.h"
#include "ui/window.h"
#include "widget/reminder/notice_item.h"
#include "widget/reminder/resize_image_to_png_34.h"

namespace remind {

// Cards in the same state compare by tips, then by creation, both as text, so creation times of
// equal length sort as numbers do. Across states, pending "09:30" against done "08:00" compares
// "09:30" with "308:00" and the pending card comes first; this holds while pending tips sort below
// "3".
bool card_before(const CardKey& a, const CardKey& b) {
    if (a.pending == b.pending) {
        if (a.tips == b.tips) return a.create > b.create;
        return a.tips < b.tips;
    }
    const std::string at = a.pending ? a.tips : "3" + a.tips;
    const std::string bt = b.pending ? b.tips : "3" + b.tips;
    return at < bt;
}

std::u16string FitTitle(const std::u16string& text, int max_width,
                        const std::function<int(const std::u16string&)>& measure) {
    if (measure(text) <= max_width) return text;
    const size_t paren = text.rfind(u'(');
    if (paren == std::u16string::npos) return text;
    const std::u16string tail = u"..." + text.substr(paren);
    auto with = [&](size_t kept) { return text.substr(0, kept) + tail; };
    // Removing one character at a time stops at the first length that fits, or with one
    // character kept. Widths grow with the kept prefix, so the longest prefix that fits is found
    // by bisection.
    if (measure(with(paren)) <= max_width || paren == 0) return with(paren);
    size_t lo = 1;           // kept whether it fits or not
    size_t hi = paren - 1;   // the longest still possible
    while (lo < hi) {
        // Rounding up keeps mid above lo, so lo = mid makes progress; rounded down, lo 3 and hi 4
        // would give 3 forever. A "(" at index 1 starts with hi 0, skips the loop and keeps one
        // character.
        const size_t mid = lo + (hi - lo + 1) / 2;
        if (measure(with(mid)) <= max_width) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return with(lo);
}

std::u16string ShownTitle(std::u16string_view text) {
    const auto shown = [](std::u16string_view part) {
        return std::u16string(part.substr(0, ui::ShownTextEnd(part, kTitleUnits)));
    };
    // With the last "(" at 200, the title before it and the count after it are cut separately, so
    // the count survives for FitTitle to find. At 72 or below, one cut is enough.
    const size_t paren = text.rfind(u'(');
    if (paren == std::u16string_view::npos || paren <= kTitleUnits) return shown(text);
    return shown(text.substr(0, paren)) + shown(text.substr(paren));
}

int64_t ReadEpoch(const std::string& text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Tested before multiplying, so value * 10 + 9 still fits; a number too large gives 0 as a
        // whole. The loop ends at the first character that is no digit: "12x" gives 12, "x" gives
        // 0.
        if (value > (INT64_MAX - 9) / 10) return 0;
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

std::string DayKey(int64_t seconds) { return DateTime::from_time_t(seconds).to_string().substr(0, 10); }

}  // namespace remind

namespace {

bool FileExists(const std::u16string& path) {
    struct stat st{};
    const std::string narrow = vbase::Utf16ToUtf8(path);
    return !narrow.empty() && ::stat(narrow.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A file that decodes as a picture. Only a file that exists is decoded, once per change of
// its size or time: the cards refresh their icons at every sort.
bool IsPicture(const std::u16string& path) {
    struct stat st{};
    const std::string narrow = vbase::Utf16ToUtf8(path);
    if (narrow.empty() || ::stat(narrow.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    struct Seen {
        int64_t size = -1;
        int64_t mtime_ns = -1;
        bool picture = false;
    };
    static std::map<std::string, Seen> seen;
    const int64_t mtime_ns = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    // A new entry holds size and time -1, so the first call decodes. A failed decode is remembered
    // too, until the file changes. The map is shared between cards without a lock, which relies on
    // the UI thread being the sole caller.
    Seen& entry = seen[narrow];
    if (entry.size != st.st_size || entry.mtime_ns != mtime_ns) {
        entry = {st.st_size, mtime_ns, platform::DecodeImageFile(narrow) != nullptr};
    }
    return entry.picture;
}

// At most 18 digits, so an accepted id fits into 64 bits; empty text and a minus sign are refused.
bool AllDigits(const std::string& text) {
    return !text.empty() && text.size() <= 18 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::u16string Decimal(int64_t value) { return vbase::Utf8ToUtf16(std::to_string(value)); }

}  // namespace

ClockinItem::ClockinItem() = default;

std::u16string ClockinItem::DefaultIcon() {
    return vbase::CurrentModuleDirectory() + u"resources/themes/default/remind_widget/notice/1-1.png";
}

void ClockinItem::SetPaths(const std::string& icon_id) {
    // The id names a file in the icon folder only when it is a number: "/" or ".." never reach
    // the path.
    if (!AllDigits(icon_id)) {
        icon_path_.clear();
        copy_path_.clear();
        return;
    }
    const std::u16string folder = vbase::Utf8ToUtf16(AppConfig::instance().get_app_data_dir() + "/imgs/clockicon/");
    icon_path_ = folder + vbase::Utf8ToUtf16(icon_id) + u".png";
    copy_path_ = folder + vbase::Utf8ToUtf16(icon_id) + u"_34_34.png";
}

void ClockinItem::ShowIcon(const std::u16string& icon, const std::u16string& copy) {
    if (icon.empty() || !icon_) return;
    // A file that is not a picture would leave the card blank: the image shown stays.
    if (IsPicture(icon)) {
        icon_->SetBkImage(icon);
        // The copy is written only when absent, from an icon just found to decode. Testing it
        // afterwards shows a fresh copy at once, while a failed one leaves the full icon in place.
        if (!FileExists(copy)) resize_image_to_png_34(icon, copy);
    }
    if (IsPicture(copy)) icon_->SetBkImage(copy);
}

// Uses no card, so it can run on the worker. An item that is not valid counts as missing. The
// count has its own answer: when it fails, Init still takes the item and leaves done_ as it was.
ClockinItem::StoreRead ClockinItem::ReadStore(const std::string& id, int64_t day_time) {
    StoreRead read;
    ModelError error;
    read.found = MExports::find_clock_in_by_id(id, read.item, error) && read.item.is_valid();
    if (read.found) {
        ModelError count_error;
        read.counted = MExports::get_clock_log_times_by_time(id, day_time, read.count, count_error);
    }
    return read;
}

// Meant to run once per card: a second run would add the card's share to R again.
bool ClockinItem::Init(const ClockinCardRecord& record, ui::ListBox* list, Hooks hooks, PostDelayed post_delayed,
                       std::time_t now) {
    (void)now;
    record_ = record;
    list_ = list;
    post_delayed_ = std::move(post_delayed);
    busy_ = false;
    SetPaths(record.icon_id);
    auto find = [this](const char16_t* name) -> ui::Control* {
        return FindControl([name](ui::Control* c, void*) -> ui::Control* { return c->GetName() == name ? c : nullptr; },
                           nullptr, ui::UIFIND_ALL);
    };
    icon_ = dynamic_cast<ui::Label*>(find(u"icon"));
    title_ = dynamic_cast<ui::Label*>(find(u"label_title"));
    body_ = dynamic_cast<ui::Button*>(find(u"button_card"));
    clockin_ = dynamic_cast<ui::Button*>(find(u"button_card_clockin"));
    times_ = dynamic_cast<ui::Label*>(find(u"lable_datetime"));
    progress_ = dynamic_cast<ui::CircleProgress*>(find(u"circleprogress"));
    complete_ = dynamic_cast<ui::Label*>(find(u"label_complete"));
    notice_ = dynamic_cast<ui::Label*>(find(u"notice_clock"));
    // notice_ may be absent, as ShowNotice and EndNotice check it themselves. This return comes
    // before R is touched, so a card that fails leaves no share behind.
    if (!icon_ || !title_ || !body_ || !clockin_ || !times_ || !progress_ || !complete_) return false;
    ShowIcon(icon_path_, copy_path_);
    clockin_->AttachEvent(ui::EventKind::Click, ToWeakCallback([this](ui::EventArgs* a) { return OnClockinClick(a); }));

    std::string tips_times;
    item_title_ = record.title;
    // A read handed over by SetStoreRead is used up here; otherwise the store is read on this
    // thread, for the day of the record's time.
    const StoreRead read = store_read_ ? std::move(*store_read_) : ReadStore(record.id, remind::ReadEpoch(record.time));
    store_read_.reset();
    // A missing item leaves the record unset (its sentinels): the card keeps the page's title.
    if (read.found) {
        const ClockIn::ClockinObj& item = read.item;
        tips_times = item.tips_times;
        tips_ = item.tips_times.empty() ? "0" : item.tips_times;
        create_ = std::to_string(item.create_time);
        SetPaths(std::to_string(item.icon_id));
        ShowIcon(icon_path_, copy_path_);
        repeats_ = item.repeats;
        if (read.counted) done_ = read.count;
        if (done_ >= repeats_) complete_->SetVisible(true);
        item_title_ = vbase::Utf8ToUtf16(item.title);
    }
    SetProgress();
    hooks_ = std::move(hooks);
    // Needs hooks_ in place to report the change, and comes before the title because it limits the
    // count to the target: 5 logs of 3 read "(3/3)" and add nothing to R, while 1 of 3 adds 2.
    AddToRemaining();
    SetTitleText(CountedTitle(item_title_));
    std::string spaced = tips_times;
    std::replace(spaced.begin(), spaced.end(), ',', ' ');
    times_->SetText(vbase::Utf8ToUtf16(spaced));
    // A click only marks the card. Sorting waits until the pointer leaves, so the card does not
    // move away from under it.
    AttachEvent(ui::EventKind::MouseLeave, ToWeakCallback([this](ui::EventArgs*) {
                    if (pending_) SortList();
                    pending_ = false;
                    return true;
                }));
    body_->AttachEvent(ui::EventKind::Click, ToWeakCallback([this](ui::EventArgs*) {
                           if (hooks_.open_log) hooks_.open_log(this);
                           return true;
                       }));
    SortList();
    return true;
}

// The count goes last because FitTitle and ShownTitle look for the last "(": "Run (5 km)(1/3)" is
// shortened before "(1/3)", whatever brackets the title has.
std::u16string ClockinItem::CountedTitle(const std::u16string& title) const {
    return title + u"(" + Decimal(done_) + u"/" + Decimal(repeats_) + u")";
}

void ClockinItem::SetProgress() {
    // No division by a zero target.
    const int value = repeats_ > 0 ? std::clamp(done_ * 100 / repeats_, 0, 100) : 0;
    progress_->SetValue(value);
}

void ClockinItem::AddToRemaining() {
    if (done_ >= repeats_) {
        done_ = repeats_;
        complete_->SetVisible(true);
    }
    remind::RemainingClockinCount() += repeats_ - done_;
    if (hooks_.count) hooks_.count(this);
}

// The caller passes n because done_ may already have been raised: a recorded check-in passes 1,
// Remove passes the rest. Limiting done_ here does not alter R.
void ClockinItem::SubtractFromRemaining(int n) {
    if (done_ >= repeats_) {
        done_ = repeats_;
        complete_->SetVisible(true);
    }
    remind::RemainingClockinCount() -= n;
    if (hooks_.count) hooks_.count(this);
}

void ClockinItem::SetTitleText(const std::u16string& text) {
    std::u16string one_line = text;
    one_line.erase(std::remove(one_line.begin(), one_line.end(), u'\n'), one_line.end());
    // The text layer ends a text at a NUL, so one would hide the rest from the measuring too.
    one_line.erase(std::remove(one_line.begin(), one_line.end(), u'\0'), one_line.end());
    const size_t first = one_line.find_first_not_of(u' ');
    one_line.erase(0, first == std::u16string::npos ? one_line.size() : first);
    ui::Label* label = title_;
    auto measure = [label](const std::u16string& t) -> int {
        return ui::MeasureControlText(label->GetWindow(), t, label->GetFont(), label->GetTextStyle(), 0).GetWidth() - 1;
    };
    // ShownTitle goes first so that FitTitle measures a short text. The width less 1 is compared
    // with 144, so a measured 145 still fits.
    title_->SetText(remind::FitTitle(remind::ShownTitle(one_line), remind::kTitleWidth, measure));
}

// Unlike ShowIcon, this sets an image in each case, so a card whose files were deleted falls back
// to the default at the next sort.
void ClockinItem::RefreshIcon() {
    if (!icon_) return;
    if (!copy_path_.empty() && IsPicture(copy_path_)) {
        icon_->SetBkImage(copy_path_);
    } else if (!icon_path_.empty() && IsPicture(icon_path_)) {
        icon_->SetBkImage(icon_path_);
    } else {
        icon_->SetBkImage(DefaultIcon());
    }
}

void ClockinItem::RefreshAllIcons(ui::ListBox* list) {
    if (!list) return;
    for (int i = 0; i < list->GetCount(); ++i) {
        if (auto* card = dynamic_cast<ClockinItem*>(list->GetItemAt(i))) card->RefreshIcon();
    }
}

void ClockinItem::SortList() {
    if (!list_) return;
    std::vector<ClockinItem*> cards;
    for (int i = 0; i < list_->GetCount(); ++i) {
        if (auto* card = dynamic_cast<ClockinItem*>(list_->GetItemAt(i))) cards.push_back(card);
    }
    std::stable_sort(cards.begin(), cards.end(),
                     [](ClockinItem* a, ClockinItem* b) { return remind::card_before(a->Key(), b->Key()); });
    // Going upwards, a card out of place sits further down, so moving it leaves the settled rows
    // alone. The index counts cards only, which expects no other elements among them.
    for (size_t i = 0; i < cards.size(); ++i) {
        if (cards[i]->GetIndex() != static_cast<int>(i)) list_->SetItemIndex(cards[i], i);
        cards[i]->RefreshIcon();
    }
}

ClockinCardRecord ClockinItem::GetRecord() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return record_;
}

bool ClockinItem::OnClockinClick(ui::EventArgs*) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    pending_ = true;
    if (busy_) return true;
    ShowNotice(true, u"打卡中...");
    if (done_ >= repeats_) {
        SetTitleText(CountedTitle(record_.title));
        complete_->SetVisible(true);
        progress_->SetValue(100);
        ShowNotice(false, u"打卡中...");
        return true;
    }
    const std::string id = record_.id;
    if (post_work_ && post_delayed_) {
        // The check-in store may be locked: the button waits under its notice, the UI does not.
        const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
        // The work takes copies of the id and the poster and reads no member of the card, which
        // may be gone by then. `this` is used only in the closure tied to the weak flag.
        const PostDelayed post_back = post_delayed_;
        if (post_work_([this, id, alive, post_back] {
                ModelError error;
                const bool recorded = MExports::create_local_clock_log(id, error);
                post_back(vbase::MakeWeakCallback(alive, vbase::Closure([this, recorded] { OnClockinLogged(recorded); })),
                          0);
            })) {
            return true;
        }
    }
    ModelError error;
    // Takes lock_ again on the same thread, which the recursive mutex permits.
    OnClockinLogged(MExports::create_local_clock_log(id, error));
    return true;
}

void ClockinItem::OnClockinLogged(bool recorded) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!recorded || removed_) {
        // Refused (no user, not a check-in day): nothing was recorded, so nothing is counted. A
        // card taken out meanwhile no longer counts in R.
        ShowNotice(false, u"打卡中...");
        return;
    }
    // From 2 of 3, done_ becomes 3, the ring 100, the title ends in "(3/3)" and R falls by 1. The
    // done hook runs after these steps, so it sees the new numbers.
    ++done_;
    if (done_ >= repeats_) complete_->SetVisible(true);
    SetProgress();
    SetTitleText(CountedTitle(record_.title));
    SubtractFromRemaining(1);
    if (hooks_.done) hooks_.done(this);
    if (auto* list = dynamic_cast<ui::ListBox*>(GetOwner())) list->SelectItem(GetIndex(), false, true);
    // The button stays disabled through the chain: the success text comes after 350 ms and ends
    // 1000 ms later.
    if (post_delayed_) post_delayed_(ToWeakCallback(vbase::Closure([this] { ShowSuccess(); })), kSuccessDelayMs);
}

// Notice, button and busy_ change together, so clicks are refused for as long as a notice is up.
void ClockinItem::ShowNotice(bool show, const std::u16string& text) {
    if (!notice_ || removed_) return;
    notice_->SetText(text);
    notice_->SetFadeVisible(show);
    clockin_->SetEnabled(!show);
    busy_ = show;
}

void ClockinItem::ShowSuccess() {
    ShowNotice(true, u"打卡成功");
    if (post_delayed_) post_delayed_(ToWeakCallback(vbase::Closure([this] { EndNotice(); })), kNoticeEndMs);
}

void ClockinItem::EndNotice() {
    if (!notice_ || removed_) return;
    notice_->SetText(u"打卡成功");
    notice_->SetFadeVisible(false);
    clockin_->SetEnabled(true);
    busy_ = false;
}

bool ClockinItem::Remove() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // A count above the target would make the difference negative and raise R.
    if (repeats_ < done_) repeats_ = done_;
    SubtractFromRemaining(repeats_ - done_);
    // Set before the list lets go of the card, so posts still on their way change nothing. R is
    // lowered even when the card has no list and the answer is false.
    removed_ = true;
    auto* list = dynamic_cast<ui::ListBox*>(GetOwner());
    return list && list->Remove(this);
}
