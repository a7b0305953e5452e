// The text engine's selection, its text store with the undo history, the clipboard, and how a
// change reaches the host: scroll bars, caret and size requests.

#include "platform/clipboard.h"
#include "ui/text_services_impl.h"

namespace ui {

using text_detail::IsHigh;
using text_detail::IsLow;
using text_detail::kUndoLimit;
using text_detail::Sanitize;

// ---- State changes --------------------------------------------------------------------------------

void TextServices::Impl::ClampScroll() {
    // Needs a current layout, as the limits come from the content size. The extra 1 in the
    // horizontal limit leaves a column for the caret after the last character: content 300 wide in
    // a client 200 wide scrolls to 101 at most.
    const Size content = ContentSize();
    const int32_t max_y = std::max(0, content.cy - client_.GetHeight());
    const int32_t max_x = std::max(0, content.cx + 1 - client_.GetWidth());
    scroll_y_ = std::clamp(scroll_y_, 0, max_y);
    // A layout width of 0 or more means the lines are laid out to a width, so there is nothing to
    // scroll to sideways.
    scroll_x_ = layout_width_ >= 0 ? 0 : std::clamp(scroll_x_, 0, max_x);
}

void TextServices::Impl::ScrollCaretIntoView() {
    // Moves the view by the least amount that shows the caret. With a client height of 100, no
    // scrolling and a caret bottom at 130, scroll_y_ becomes 30. The result can lie outside the
    // limits, so ClampScroll has to follow.
    const Rect caret = CaretRectInLayout();
    const int32_t h = client_.GetHeight();
    if (caret.top < scroll_y_) scroll_y_ = caret.top;
    else if (caret.bottom > scroll_y_ + h) scroll_y_ = caret.bottom - h;
    if (layout_width_ < 0) {
        const int32_t w = client_.GetWidth();
        const int32_t x = caret.left + AlignOffset();
        if (x < scroll_x_) scroll_x_ = x;
        else if (x + 1 > scroll_x_ + w) scroll_x_ = x + 1 - w;
    }
}

// Tells the host just what differs from the last values sent, for the bars it asked for. Each
// value is stored before its call: a host that answers with TXTBIT_SCROLLBARCHANGE resets the
// stored values to -1, and storing afterwards would wipe out that reset.
void TextServices::Impl::UpdateScrollBars() {
    const Size content = ContentSize();
    struct Bar {
        int32_t which;
        uint32_t style;
        int32_t range;
        int32_t pos;
    };
    const Bar bars[2] = {{SB_HORZ, platform::WS_HSCROLL, content.cx + 1, scroll_x_},
                         {SB_VERT, platform::WS_VSCROLL, content.cy, scroll_y_}};
    for (const Bar& bar : bars) {
        if (!(scroll_bars_ & bar.style)) continue;
        if (sent_range_[bar.which] != bar.range) {
            sent_range_[bar.which] = bar.range;
            host_->TxSetScrollRange(bar.which, 0, bar.range, true);
        }
        if (sent_pos_[bar.which] != bar.pos) {
            sent_pos_[bar.which] = bar.pos;
            host_->TxSetScrollPos(bar.which, bar.pos, true);
        }
    }
}

// Turns the caret's layout position into client coordinates by adding the client origin and
// alignment offset and taking off the scroll position, so it must run after scrolling has settled.
void TextServices::Impl::UpdateCaret() {
    if (!focused_) return;
    const Rect caret = CaretRectInLayout();
    if (caret.GetHeight() != caret_height_) {
        caret_height_ = caret.GetHeight();
        host_->TxCreateCaret(nullptr, 1, caret_height_);
    }
    host_->TxSetCaretPos(client_.left + AlignOffset() + caret.left - scroll_x_,
                         client_.top + caret.top - scroll_y_);
}

void TextServices::Impl::CheckRequestResize() {
    if (!(event_mask_ & ENM_REQUESTRESIZE)) return;
    const Size content = ContentSize();
    if (content.cy == requested_height_) return;
    // Recorded before the notification, so that a refresh caused by the host's answer does not ask
    // for the same height again.
    requested_height_ = content.cy;
    REQRESIZE request;
    request.nmhdr.code = EN_REQUESTRESIZE;
    request.rc = Rect(0, 0, client_.GetWidth(), content.cy);
    Notify(EN_REQUESTRESIZE, &request);
}

// The host may answer a scroll range or a resize request by moving the client rectangle, which
// comes back here; the inner call only marks the work, the outer one repeats it.
void TextServices::Impl::Refresh(bool scroll_to_caret, bool invalidate) {
    if (refresh_depth_ > 0) {
        refresh_again_ = true;
        return;
    }
    // Not placed yet (no width): nothing is laid out for it, not even a long text; the caret is
    // brought into view once the edit has its place.
    if (client_.GetWidth() <= 0) {
        // Remembers a wish to show the caret across several calls; a later call without that wish
        // must not cancel it.
        scroll_caret_when_placed_ = scroll_caret_when_placed_ || scroll_to_caret;
        scroll_x_ = scroll_y_ = 0;
        if (invalidate) Invalidate();
        return;
    }
    if (scroll_caret_when_placed_) {
        scroll_caret_when_placed_ = false;
        scroll_to_caret = true;
    }
    ++refresh_depth_;
    // Three rounds at most: a host whose every answer changes the client rectangle again would
    // otherwise keep the loop going for ever.
    for (int round = 0; round < 3; ++round) {
        refresh_again_ = false;
        EnsureLayout();
        // The order matters: the caret sets the scroll position, the clamp corrects it, and then
        // the bars and the size request report the final numbers.
        if (scroll_to_caret) ScrollCaretIntoView();
        ClampScroll();
        UpdateScrollBars();
        CheckRequestResize();
        if (!refresh_again_) break;
    }
    UpdateCaret();
    --refresh_depth_;
    if (invalidate) Invalidate();
}

// Marks the caches as stale without rebuilding them; callers follow up with Refresh, which lays
// the text out once.
void TextServices::Impl::TextChanged() {
    ++text_version_;
    maps_dirty_ = true;
    layout_dirty_ = true;
}

void TextServices::Impl::SetSelection(int32_t anchor, int32_t caret, bool at_line_end) {
    // A collapsed selection inside a pair moves past it; a range widens to whole characters.
    caret_ = Snap(caret, anchor <= caret || anchor == caret);
    // With a surrogate pair at units 2 and 3, (3, 3) becomes (4, 4), and a backward selection from
    // 3 to 0 gets its anchor at 4.
    anchor_ = anchor == caret ? caret_ : Snap(anchor, anchor > caret);
    caret_at_line_end_ = at_line_end;
    // Any selection change ends the current typing run, so text typed after a caret move becomes
    // an undo step of its own.
    typing_open_ = false;
}

void TextServices::Impl::MoveCaret(int32_t to, bool extend, bool at_line_end) {
    SetSelection(extend ? anchor_ : to, to, at_line_end);
    Refresh(true);
}

// The common path for edits: snaps the range, filters and shortens the insertion, records history,
// changes the text, then updates the view and notifies. Returns false, with history and text
// untouched, when nothing would be removed or inserted.
bool TextServices::Impl::Replace(int32_t from, int32_t to, std::u16string_view inserted,
                                 EditKind kind, bool undoable) {
    from = Snap(from, false);
    // An end before the start counts as an empty range at `from`.
    to = Snap(std::max(from, to), true);
    std::u16string add = Sanitize(inserted, Multiline());
    // The replaced part frees its own room: limit 10, length 8 and 3 units replaced leave 5.
    // Signed 64-bit arithmetic lets the result go below zero when the text is already over a
    // lowered limit.
    const int64_t room = static_cast<int64_t>(max_length_) - (Length() - (to - from));
    if (static_cast<int64_t>(add.size()) > room) {
        size_t cut = room > 0 ? static_cast<size_t>(room) : 0;
        // Steps back one unit if the cut would separate a surrogate pair or a "\r\n".
        if (cut > 0 && cut < add.size() &&
            ((IsHigh(add[cut - 1]) && IsLow(add[cut])) ||
             (add[cut - 1] == u'\r' && add[cut] == u'\n'))) {
            --cut;
        }
        add.resize(cut);
    }
    if (from == to && add.empty()) return false;

    if (undoable) {
        // Joins consecutive typing into one undo step. After "abc" typed at 5, the entry ends at 5
        // + 3 = 8, so a character inserted at 8 is appended to it; one typed elsewhere, or over a
        // selection, starts a new entry.
        const bool merge = kind == EditKind::kTyping && typing_open_ && !undo_.empty() &&
                           undo_.back().kind == EditKind::kTyping &&
                           undo_.back().pos + static_cast<int32_t>(undo_.back().inserted.size()) ==
                               from &&
                           from == to;
        if (merge) {
            undo_.back().inserted += add;
        } else {
            Edit e;
            e.pos = from;
            // Must be copied before text_ changes below, as Undo needs the old characters.
            e.removed = text_.substr(from, to - from);
            e.inserted = add;
            e.anchor_before = anchor_;
            e.caret_before = caret_;
            e.kind = kind;
            undo_.push_back(std::move(e));
            if (undo_.size() > kUndoLimit) undo_.erase(undo_.begin());
        }
        redo_.clear();
    } else {
        // Stored positions refer to the text as it was, so an edit that is not recorded makes both
        // histories useless.
        undo_.clear();
        redo_.clear();
    }
    text_.replace(from, to - from, add);
    TextChanged();
    // Snapped because the insertion can join its neighbour: a high surrogate put before a lone low
    // one forms a pair, and the caret must go past it.
    const int32_t end = Snap(from + static_cast<int32_t>(add.size()), true);
    SetSelection(end, end);
    // Has to follow SetSelection, which closes the typing run.
    typing_open_ = kind == EditKind::kTyping;
    goal_x_ = -1;
    Refresh(true);
    // Sent last, so a host that reads the text or selection in its handler finds the finished
    // state.
    if (event_mask_ & ENM_CHANGE) Notify(EN_CHANGE, nullptr);
    return true;
}

bool TextServices::Impl::Undo() {
    if (ReadOnly() || undo_.empty()) return false;
    Edit e = std::move(undo_.back());
    undo_.pop_back();
    // Edits text_ directly instead of through Replace, which would record a new step and clear
    // redo_. An entry with "abc" inserted at 5 takes out three units there and puts the removed
    // text back.
    text_.replace(e.pos, e.inserted.size(), e.removed);
    TextChanged();
    SetSelection(e.anchor_before, e.caret_before);
    redo_.push_back(std::move(e));
    Refresh(true);
    if (event_mask_ & ENM_CHANGE) Notify(EN_CHANGE, nullptr);
    return true;
}

bool TextServices::Impl::Redo() {
    if (ReadOnly() || redo_.empty()) return false;
    Edit e = std::move(redo_.back());
    redo_.pop_back();
    text_.replace(e.pos, e.removed.size(), e.inserted);
    TextChanged();
    const int32_t end = e.pos + static_cast<int32_t>(e.inserted.size());
    // Redo leaves the caret after the inserted text, whereas Undo brings back the selection from
    // before the edit.
    SetSelection(end, end);
    undo_.push_back(std::move(e));
    Refresh(true);
    if (event_mask_ & ENM_CHANGE) Notify(EN_CHANGE, nullptr);
    return true;
}

void TextServices::Impl::SetText(std::u16string_view text) {
    // Without a zero character find gives npos, and substr then takes the whole text.
    const size_t zero = text.find(u'\0');
    std::u16string clean = Sanitize(text.substr(0, zero), Multiline());
    if (clean.size() > max_length_) {
        size_t cut = max_length_;
        // Reading clean[cut] is in range, since the text is longer than the limit here.
        if (cut > 0 && IsHigh(clean[cut - 1]) && IsLow(clean[cut])) --cut;
        clean.resize(cut);
    }
    text_ = std::move(clean);
    undo_.clear();
    redo_.clear();
    TextChanged();
    SetSelection(0, 0);
    scroll_x_ = scroll_y_ = 0;
    Refresh(false);
    if (event_mask_ & ENM_CHANGE) Notify(EN_CHANGE, nullptr);
}

void TextServices::Impl::Copy() {
    if (Password() || SelMin() == SelMax()) return;
    platform::SetClipboardText(std::u16string_view(text_).substr(SelMin(), SelMax() - SelMin()));
}

void TextServices::Impl::Cut() {
    // Repeats Copy's password test because Copy returns without a word; without the test here the
    // text would be deleted with no copy made.
    if (Password() || ReadOnly() || SelMin() == SelMax()) return;
    Copy();
    Replace(SelMin(), SelMax(), u"", EditKind::kOther, true);
}

void TextServices::Impl::Paste() {
    if (ReadOnly()) return;
    const std::u16string clip = platform::GetClipboardText();
    // Returning here keeps the selected text when the clipboard has no text to replace it.
    if (clip.empty()) return;
    Replace(SelMin(), SelMax(), clip, EditKind::kOther, true);
}

}  // namespace ui
