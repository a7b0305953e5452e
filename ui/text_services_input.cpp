// The text engine's editing keys, typed characters, scrolling and the mouse.

#include "platform/window/keys.h"
#include "ui/pango_units.h"
#include "ui/text_services_impl.h"

namespace ui {

using platform::WParam;
using text_detail::IsHigh;
using text_detail::IsLow;
using text_detail::kAutoScrollMs;
using text_detail::kAutoScrollTimer;

// ---- Keys -----------------------------------------------------------------------------------------

void TextServices::Impl::VerticalMove(int32_t lines, bool extend) {
    // Works on laid-out lines, so a wrapped paragraph counts as several. The layout comes first
    // because CaretRectInLayout and LineOf read maps that EnsureLayout rebuilds.
    EnsureLayout();
    const Rect caret = CaretRectInLayout();
    // A negative goal_x_ means no column is held. The first vertical move takes it from the caret
    // and later ones keep it, so passing through a short line does not lose the column.
    if (goal_x_ < 0) goal_x_ = PangoUnits(caret.left);
    const int32_t goal = goal_x_;
    const int line_count = pango_layout_get_line_count(layout_);
    const int from = LineOf(caret_, caret_at_line_end_);
    const int target = std::clamp(from + lines, 0, line_count - 1);
    if (target == from) {
        // Beyond the first or last line the caret goes to the text's start or end.
        const int32_t to = lines < 0 ? 0 : Length();
        SetSelection(extend ? anchor_ : to, to);
        // The column is put back after SetSelection, whatever that call leaves in goal_x_.
        goal_x_ = goal;
        Refresh(true);
        return;
    }
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout_, target);
    PangoRectangle first;
    pango_layout_index_to_pos(layout_, line->start_index, &first);
    int byte = 0, trailing = 0;
    // The probe is at half the line's height, so rounding at a line's edge cannot pick the
    // neighbouring line.
    pango_layout_xy_to_index(layout_, goal, first.y + first.height / 2, &byte, &trailing);
    int32_t index = IndexOfByte(byte);
    for (int t = 0; t < trailing; ++t) index = NextCursor(index);
    const bool at_end = LineOf(index, false) != target;
    SetSelection(extend ? anchor_ : index, index, at_end);
    goal_x_ = goal;
    Refresh(true);
}

// With Ctrl the target is the start or end of the whole text, and no layout is needed. Otherwise
// it is the laid-out line on which the caret shows, so caret_at_line_end_ has to take part in
// finding it.
void TextServices::Impl::HomeEnd(bool end, bool ctrl, bool extend) {
    if (ctrl) {
        MoveCaret(end ? Length() : 0, extend);
        return;
    }
    EnsureLayout();
    const int line_no = LineOf(caret_, caret_at_line_end_);
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout_, line_no);
    if (!end) {
        MoveCaret(IndexOfByte(line->start_index), extend);
        return;
    }
    const int32_t end_byte = line->start_index + line->length;
    int32_t index = IndexOfByte(end_byte);
    if (end_byte >= static_cast<int32_t>(display_.size())) index = Length();
    PangoLayoutLine* next = pango_layout_get_line_readonly(layout_, line_no + 1);
    // Pango returns null for a line number past the last. A following line that does not start a
    // paragraph means this one ended by wrapping and has no line break to step over.
    const bool wrapped = next && !next->is_paragraph_start;
    if (!wrapped) {
        // Stop before the paragraph's line break.
        while (index > IndexOfByte(line->start_index) && index <= Length() && index > 0 &&
               (text_[index - 1] == u'\n' || text_[index - 1] == u'\r') &&
               index > IndexOfByte(line->start_index)) {
            // A CR LF pair goes in one step. The loop stops at the line's start, so End on an
            // empty line does not climb to the line above.
            index = PrevCodePoint(index);
        }
    }
    // At a wrap this index is also the start of the next line; the flag is what keeps the caret on
    // the line just ended.
    MoveCaret(index, extend, wrapped);
}

// True means the key is taken, even if it changed nothing, as Backspace in a read-only text. False
// leaves it to the caller.
bool TextServices::Impl::KeyDown(int32_t key) {
    // GetKeyState sets the top bit of a signed value while the key is down, hence the test for
    // negative.
    const bool ctrl = platform::GetKeyState(platform::VK_CONTROL) < 0;
    const bool shift = platform::GetKeyState(platform::VK_SHIFT) < 0;
    const int32_t lo = SelMin(), hi = SelMax();
    switch (key) {
        case platform::VK_LEFT:
            goal_x_ = -1;
            // Without Shift a selection collapses to its near edge and the caret goes no further:
            // with 3 to 7 selected, Left gives 3 and Right gives 7.
            if (!shift && lo != hi) MoveCaret(lo, false);
            else if (ctrl) MoveCaret(PrevWordStart(caret_), shift);
            else {
                // One cursor position back (a whole cluster).
                int n_attrs = 0;
                // LogAttrs must run before CpOf, since it brings up to date the maps that CpOf
                // only reads.
                const PangoLogAttr* attrs = LogAttrs(&n_attrs);
                int32_t k = CpOf(caret_) - 1;
                while (k > 0 && k < n_attrs && !attrs[k].is_cursor_position) --k;
                // At the start of the text CpOf gives 0 and k becomes -1; the max brings it back
                // to the first entry.
                MoveCaret(Snap(cp_u16_[std::max(k, 0)], false), shift);
            }
            return true;
        case platform::VK_RIGHT:
            goal_x_ = -1;
            if (!shift && lo != hi) MoveCaret(hi, false);
            else if (ctrl) MoveCaret(NextWordStart(caret_), shift);
            else MoveCaret(NextCursor(caret_), shift);
            return true;
        case platform::VK_UP:
        case platform::VK_DOWN:
            VerticalMove(key == platform::VK_UP ? -1 : 1, shift);
            return true;
        case platform::VK_PRIOR:
        case platform::VK_NEXT: {
            // A client 100 pixels high with lines of 18 moves 5 lines and shifts the view by 90
            // pixels. A client lower than one line still moves by one.
            const int32_t lines = std::max(1, client_.GetHeight() / LineHeight());
            const int32_t delta = key == platform::VK_PRIOR ? -lines : lines;
            scroll_y_ += delta * LineHeight();
            VerticalMove(delta, shift);
            return true;
        }
        case platform::VK_HOME:
        case platform::VK_END:
            goal_x_ = -1;
            HomeEnd(key == platform::VK_END, ctrl, shift);
            return true;
        case platform::VK_BACK:
            if (ReadOnly()) return true;
            // Without a selection Backspace takes one code point, so it can remove a combining
            // accent and leave its letter. Delete takes everything up to the next cursor position.
            if (lo != hi) Replace(lo, hi, u"", EditKind::kOther, true);
            else if (ctrl) Replace(PrevWordStart(caret_), caret_, u"", EditKind::kOther, true);
            else Replace(PrevCodePoint(caret_), caret_, u"", EditKind::kOther, true);
            return true;
        case platform::VK_DELETE:
            // Tested before ReadOnly, so Shift+Delete reaches Cut for a read-only text too.
            if (shift && !ctrl) {
                Cut();
                return true;
            }
            if (ReadOnly()) return true;
            if (lo != hi) Replace(lo, hi, u"", EditKind::kOther, true);
            else if (ctrl) Replace(caret_, NextWordStart(caret_), u"", EditKind::kOther, true);
            else Replace(caret_, NextCursor(caret_), u"", EditKind::kOther, true);
            return true;
        case platform::VK_INSERT:
            if (ctrl && !shift) Copy();
            else if (shift && !ctrl) Paste();
            return true;
        default: break;
    }
    // Letter keys have the codes of their capitals. Without Ctrl they are refused here, and their
    // text goes in through Char.
    if (!ctrl) return false;
    switch (key) {
        case 'A': SetSelection(0, Length()); Refresh(true); return true;
        case 'C': Copy(); return true;
        case 'X': Cut(); return true;
        case 'V': Paste(); return true;
        case 'Z': Undo(); return true;
        case 'Y': Redo(); return true;
        default: return false;
    }
}

bool TextServices::Impl::Char(char16_t c) {
    const bool line_break = c == u'\r' || c == u'\n';
    // Backspace and Ctrl with a letter also produce control characters, such as 3 for Ctrl+C.
    // KeyDown deals with those keys, so nothing may be inserted for them here.
    if (c < 0x20 && c != u'\t' && !line_break) return false;
    if (c == 0x7F) return false;
    if (ReadOnly()) return true;
    if (line_break && !Multiline()) return true;
    const int32_t lo = SelMin(), hi = SelMax();
    // A high surrogate is refused unless its low half fits too; that half is then dropped.
    if (drop_low_ && IsLow(c)) {
        drop_low_ = false;
        return true;
    }
    drop_low_ = false;
    // The selection's length is taken off because it will be replaced. With a limit of 10 and 9
    // units of text, 9 + 2 is too long; with one unit selected, 8 + 2 fits. The 64-bit sum keeps
    // the comparison with the unsigned limit signed.
    if (IsHigh(c) && static_cast<int64_t>(Length() - (hi - lo)) + 2 > max_length_) {
        drop_low_ = true;
        return true;
    }
    if (line_break) {
        // CR and LF are both stored as a single LF.
        Replace(lo, hi, u"\n", EditKind::kTyping, true);
    } else {
        const char16_t s[2] = {c, 0};
        Replace(lo, hi, std::u16string_view(s, 1), EditKind::kTyping, true);
    }
    return true;
}

// ---- Scrolling and the mouse ----------------------------------------------------------------------

void TextServices::Impl::Scroll(bool vertical, int32_t code, int32_t position) {
    EnsureLayout();
    // A reference, so one switch serves both axes; the left and right scroll codes have the same
    // values as up and down.
    int32_t& value = vertical ? scroll_y_ : scroll_x_;
    const int32_t page = vertical ? client_.GetHeight() : client_.GetWidth();
    const int32_t line = vertical ? LineHeight() : std::max(1, LineHeight());
    switch (code) {
        case SB_LINEUP: value -= line; break;
        case SB_LINEDOWN: value += line; break;
        case SB_PAGEUP: value -= std::max(1, page); break;
        case SB_PAGEDOWN: value += std::max(1, page); break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: value = position; break;
        case SB_TOP: value = 0; break;
        // A value beyond any real end, for ClampScroll to bring back. Half the maximum leaves room
        // to add to it without overflow.
        case SB_BOTTOM: value = INT32_MAX / 2; break;
        default: return;
    }
    // The offset must be clamped before the scroll bars and the caret are worked out from it.
    ClampScroll();
    UpdateScrollBars();
    UpdateCaret();
    Invalidate();
}

void TextServices::Impl::MouseDown(WParam wparam, Point p) {
    if (!focused_) host_->TxSetFocus();
    bool at_end = false;
    const int32_t index = HitTest(p, &at_end);
    // Shift keeps the anchor: with the anchor at 3, a click at 7 selects 3 to 7. Without it both
    // ends land on the clicked index.
    SetSelection((wparam & platform::MK_SHIFT) ? anchor_ : index, index, at_end);
    goal_x_ = -1;
    mouse_down_ = true;
    mouse_ = p;
    // Capture keeps the moves coming after the pointer leaves the client area, which MouseMove
    // needs to start the scroll timer.
    host_->TxSetCapture(true);
    Refresh(true);
}

void TextServices::Impl::MouseMove(Point p) {
    if (!mouse_down_) return;
    // Stored even if the index stays the same, because AutoScroll works from the last point
    // between moves.
    mouse_ = p;
    bool at_end = false;
    const int32_t index = HitTest(p, &at_end);
    if (index != caret_) {
        SetSelection(anchor_, index, at_end);
        Refresh(true);
    }
    const bool outside = !client_.Contains(p);
    if (outside && !timer_on_) {
        // Holds the host's answer, so a timer that was refused is asked for again at the next move
        // outside.
        timer_on_ = host_->TxSetTimer(kAutoScrollTimer, kAutoScrollMs);
    } else if (!outside && timer_on_) {
        host_->TxKillTimer(kAutoScrollTimer);
        timer_on_ = false;
    }
}

void TextServices::Impl::MouseUp() {
    if (!mouse_down_) return;
    // Cleared before the capture is released, so a call back into MouseUp or MouseMove during the
    // release finds no drag and returns.
    mouse_down_ = false;
    host_->TxSetCapture(false);
    if (timer_on_) {
        host_->TxKillTimer(kAutoScrollTimer);
        timer_on_ = false;
    }
}

void TextServices::Impl::AutoScroll() {
    if (!mouse_down_) return;
    // Each timer tick moves one line height on both axes, so a pointer held still outside goes on
    // scrolling and selecting.
    const int32_t step = LineHeight();
    if (mouse_.y < client_.top) scroll_y_ -= step;
    else if (mouse_.y >= client_.bottom) scroll_y_ += step;
    if (mouse_.x < client_.left) scroll_x_ -= step;
    else if (mouse_.x >= client_.right) scroll_x_ += step;
    ClampScroll();
    // The hit test uses the nearest pixel inside the client: with x from 0 to 100, a pointer at
    // 130 gives 99. The inner max keeps the upper bound from falling below the lower one for an
    // empty client, which std::clamp does not allow.
    const Point inside{std::clamp(mouse_.x, client_.left, std::max(client_.left, client_.right - 1)),
                       std::clamp(mouse_.y, client_.top, std::max(client_.top, client_.bottom - 1))};
    bool at_end = false;
    const int32_t index = HitTest(inside, &at_end);
    SetSelection(anchor_, index, at_end);
    Refresh(false);
}

}  // namespace ui
