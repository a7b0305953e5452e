#pragma once
// Inside the text engine (ui/text_services.h): the state it keeps and the helpers its units
// share. The engine is split by what its parts do:
//   text_services.cpp           the interface, creation, property bits, incoming text
//   text_services_layout.cpp    positions, the pango layout, hit testing, drawing, natural size
//   text_services_edit.cpp      selection, the text store with its undo history, the clipboard,
//                               and bringing scroll bars, caret and size requests up to date
//   text_services_input.cpp     editing keys, characters, scrolling and the mouse
//   text_services_messages.cpp  the messages, answered by families
// Not for use outside these units.
//
// Thread: the UI thread only.

#include <pango/pango.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/text_services.h"

namespace ui {

namespace text_detail {

inline constexpr char16_t kDefaultPasswordChar = u'\u2022';
inline constexpr uint32_t kAutoScrollTimer = 1;
inline constexpr uint32_t kAutoScrollMs = 100;
inline constexpr size_t kUndoLimit = 100;
inline constexpr int32_t kDefaultMaxLength = 32767;

inline bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Incoming text as the engine keeps it: up to the first zero character, control characters
// other than Tab and the line breaks dropped; a single-line text ends at its first line break.
std::u16string Sanitize(std::u16string_view in, bool multiline);

}  // namespace text_detail

class TextServices::Impl {
public:
    explicit Impl(ITextHost* host);
    ~Impl();

    HRESULT SendMessage(uint32_t message, platform::WParam wparam, platform::LParam lparam,
                        platform::LResult* result);
    HRESULT Draw(DrawTarget* dc, const Rect* bounds, const Rect* update);
    HRESULT NaturalSize(int32_t* width, int32_t* height);
    void SetText(std::u16string_view text);
    const std::u16string& text() const { return text_; }
    void PropertyBitsChange(uint32_t mask, uint32_t bits);
    void Activate(const Rect* client);
    void Deactivate() { active_ = false; }
    void SetCursor() { host_->TxSetCursor(platform::IDC_IBEAM, true); }

private:
    struct Message {
        uint32_t id;
        platform::WParam wparam;
        platform::LParam lparam;
        Point point() const {
            return Point{static_cast<int16_t>(lparam & 0xFFFF),
                         static_cast<int16_t>((lparam >> 16) & 0xFFFF)};
        }
    };
    struct Answer {
        platform::LResult result = 0;
        HRESULT hr = S_OK;
    };
    // Each family answers the messages it knows and returns false for any other.
    bool SelectionMessage(const Message& m, Answer& a);
    bool TextMessage(const Message& m, Answer& a);
    bool SettingMessage(const Message& m, Answer& a);
    bool InputMessage(const Message& m, Answer& a);
    platform::LResult GetTextEx(const GETTEXTEX& how, platform::LParam buffer) const;

    enum class EditKind { kTyping, kOther };
    struct Edit {
        int32_t pos = 0;
        std::u16string removed;
        std::u16string inserted;
        int32_t anchor_before = 0;
        int32_t caret_before = 0;
        EditKind kind = EditKind::kOther;
    };

    int32_t Length() const { return static_cast<int32_t>(text_.size()); }
    int32_t SelMin() const { return std::min(anchor_, caret_); }
    int32_t SelMax() const { return std::max(anchor_, caret_); }
    bool Multiline() const { return props_ & TXTBIT_MULTILINE; }
    bool ReadOnly() const { return props_ & TXTBIT_READONLY; }
    bool Password() const { return props_ & TXTBIT_USEPASSWORD; }
    bool WordWrap() const { return props_ & TXTBIT_WORDWRAP; }

    // ---- positions
    bool IsBoundary(int32_t i) const;
    int32_t Snap(int32_t i, bool forward) const;
    int32_t CpOf(int32_t i) const;
    int32_t IndexOfByte(int32_t byte) const;
    int32_t PrevCodePoint(int32_t i) const;
    int32_t CodePointCount() const { return static_cast<int32_t>(cp_u16_.size()) - 1; }
    // The layout's attributes, one a code point and one more at the end; `*count` of them.
    const PangoLogAttr* LogAttrs(int* count);
    int32_t NextCursor(int32_t i);
    int32_t PrevWordStart(int32_t i);
    int32_t NextWordStart(int32_t i);
    void WordAt(int32_t i, int32_t* start, int32_t* end);

    // ---- layout
    void ReadFormats();
    void ApplyFormat(PangoLayout* layout);
    void EnsureMaps();
    PangoLayout* EnsureLayout();
    // The measuring layout holds the current text and format laid out at `width`.
    bool MeasureHolds(int32_t width) const;
    int32_t AlignOffset();
    int32_t LineHeight();
    int32_t LineOf(int32_t index, bool at_line_end);
    Rect CaretRectInLayout();
    int32_t HitTest(Point client_point, bool* at_line_end);
    Size ContentSize();

    // ---- state changes
    void Refresh(bool scroll_to_caret, bool invalidate = true);
    void UpdateScrollBars();
    void UpdateCaret();
    void ScrollCaretIntoView();
    void ClampScroll();
    void Invalidate() { host_->TxInvalidateRect(nullptr, false); }
    void TextChanged();
    void Notify(uint32_t code, void* data) { host_->TxNotify(code, data); }
    void SetSelection(int32_t anchor, int32_t caret, bool at_line_end = false);
    void MoveCaret(int32_t to, bool extend, bool at_line_end = false);
    bool Replace(int32_t from, int32_t to, std::u16string_view inserted, EditKind kind,
                 bool undoable);
    bool Undo();
    bool Redo();
    void Copy();
    void Cut();
    void Paste();
    bool KeyDown(int32_t key);
    bool Char(char16_t c);
    void VerticalMove(int32_t lines, bool extend);
    void HomeEnd(bool end, bool ctrl, bool extend);
    void Scroll(bool vertical, int32_t code, int32_t position);
    void MouseDown(platform::WParam wparam, Point p);
    void MouseMove(Point p);
    void MouseUp();
    void AutoScroll();
    void CheckRequestResize();

    ITextHost* host_;
    std::u16string text_;
    int32_t anchor_ = 0;
    int32_t caret_ = 0;
    bool caret_at_line_end_ = false;  // the caret shows at the end of the line before a wrap
    int32_t goal_x_ = -1;             // pango units, kept across vertical moves

    uint32_t props_ = 0;
    CHARFORMAT2W char_format_;
    PARAFORMAT2 para_format_;
    uint32_t max_length_ = text_detail::kDefaultMaxLength;
    uint32_t scroll_bars_ = 0;
    int32_t back_style_ = TXTBACK_OPAQUE;
    char16_t password_char_ = 0;
    uint32_t event_mask_ = 0;
    uint32_t lang_options_ = 0;
    bool focused_ = false;
    bool active_ = false;
    Rect client_;
    int32_t scroll_x_ = 0;
    int32_t scroll_y_ = 0;
    int32_t sent_range_[2] = {-1, -1};  // by SB_HORZ/SB_VERT
    int32_t sent_pos_[2] = {-1, -1};
    int32_t caret_height_ = -1;
    int32_t requested_height_ = -1;

    PangoContext* pango_ = nullptr;
    PangoLayout* layout_ = nullptr;
    PangoLayout* measure_ = nullptr;
    bool layout_dirty_ = true;
    bool maps_dirty_ = true;
    uint64_t text_version_ = 0;
    uint64_t measure_text_version_ = ~0ull;
    uint64_t format_version_ = 0;
    uint64_t measure_format_version_ = ~0ull;
    int32_t layout_width_ = -1;  // wrap width the layout was made for, -1 none
    std::string display_;
    std::vector<int32_t> byte_of_;  // by UTF-16 index, n + 1 entries
    std::vector<int32_t> cp_u16_;   // UTF-16 index of each code point, plus n
    std::vector<int32_t> cp_byte_;  // byte offset of each code point, plus the byte count

    std::vector<Edit> undo_;
    std::vector<Edit> redo_;
    bool typing_open_ = false;
    bool drop_low_ = false;

    bool mouse_down_ = false;
    bool timer_on_ = false;
    Point mouse_;
    int refresh_depth_ = 0;
    bool refresh_again_ = false;
    bool scroll_caret_when_placed_ = false;
};

}  // namespace ui
