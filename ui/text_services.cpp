#include "ui/text_services.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "platform/mul_div.h"
#include "platform/window/keys.h"
#include "ui/draw_target.h"
#include "ui/render_context_gdiplus.h"
#include "ui/skin_registry.h"

namespace ui {

using platform::LParam;
using platform::LResult;
using platform::WParam;

namespace {

bool g_refuse_creation = false;

constexpr char16_t kDefaultPasswordChar = u'\u2022';
constexpr uint32_t kAutoScrollTimer = 1;
constexpr uint32_t kAutoScrollMs = 100;
constexpr size_t kUndoLimit = 100;
constexpr int32_t kDefaultMaxLength = 32767;

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-8 of UTF-16 text, a lone surrogate becoming U+FFFD.
std::string LenientUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (IsHigh(text[i]) && i + 1 < text.size() && IsLow(text[i + 1])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (IsHigh(text[i]) || IsLow(text[i])) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

// Incoming text as the engine keeps it: up to the first zero character, control characters
// other than Tab and the line breaks dropped; a single-line text ends at its first line break.
std::u16string Sanitize(std::u16string_view in, bool multiline) {
    std::u16string out;
    out.reserve(in.size());
    for (char16_t c : in) {
        if (c == 0) break;
        if (c == u'\r' || c == u'\n') {
            if (!multiline) break;
        } else if (c < 0x20 && c != u'\t') {
            continue;
        } else if (c == 0x7F) {
            continue;
        }
        out += c;
    }
    return out;
}

void SetSourceColorRef(cairo_t* cr, uint32_t color) {
    cairo_set_source_rgb(cr, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                         ((color >> 16) & 0xFF) / 255.0);
}

int32_t PangoCeil(int value) { return PANGO_PIXELS_CEIL(value); }

}  // namespace

uint32_t GetSysColor(int32_t index) {
    switch (index) {
        case COLOR_WINDOW: return 0x00FFFFFF;
        case COLOR_WINDOWTEXT: return 0x00000000;
        case COLOR_HIGHLIGHT: return 0x00D77800;
        case COLOR_HIGHLIGHTTEXT: return 0x00FFFFFF;
        case COLOR_GRAYTEXT: return 0x006D6D6D;
        default: return 0x00F0F0F0;
    }
}

class TextServices::Impl {
public:
    explicit Impl(ITextHost* host);
    ~Impl();

    HRESULT SendMessage(uint32_t message, WParam wparam, LParam lparam, LResult* result);
    HRESULT Draw(DrawTarget* dc, const Rect* bounds, const Rect* update);
    HRESULT NaturalSize(int32_t* width, int32_t* height);
    void SetText(std::u16string_view text);
    const std::u16string& text() const { return text_; }
    void PropertyBitsChange(uint32_t mask, uint32_t bits);
    void Activate(const Rect* client);
    void Deactivate() { active_ = false; }
    void SetCursor() { host_->TxSetCursor(platform::IDC_IBEAM, true); }

private:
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
    int32_t NextCursor(int32_t i);
    int32_t PrevWordStart(int32_t i);
    int32_t NextWordStart(int32_t i);
    void WordAt(int32_t i, int32_t* start, int32_t* end);

    // ---- layout
    void ReadFormats();
    void ApplyFormat(PangoLayout* layout);
    void EnsureMaps();
    PangoLayout* EnsureLayout();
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
    void MouseDown(WParam wparam, Point p);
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
    uint32_t max_length_ = kDefaultMaxLength;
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
};

TextServices::Impl::Impl(ITextHost* host) : host_(host) {
    pango_ = CreatePangoContext();
    layout_ = pango_layout_new(pango_);
    measure_ = pango_layout_new(pango_);

    uint32_t bits = 0;
    host_->TxGetPropertyBits(~0u, &bits);
    props_ = bits;
    ReadFormats();
    host_->TxGetMaxLength(&max_length_);
    host_->TxGetScrollBars(&scroll_bars_);
    host_->TxGetBackStyle(&back_style_);
    host_->TxGetPasswordChar(&password_char_);
    host_->TxGetClientRect(&client_);
}

TextServices::Impl::~Impl() {
    g_object_unref(measure_);
    g_object_unref(layout_);
    g_object_unref(pango_);
}

// ---- Positions ------------------------------------------------------------------------------------

bool TextServices::Impl::IsBoundary(int32_t i) const {
    if (i <= 0 || i >= Length()) return true;
    if (IsLow(text_[i]) && IsHigh(text_[i - 1])) return false;
    if (text_[i] == u'\n' && text_[i - 1] == u'\r') return false;
    return true;
}

int32_t TextServices::Impl::Snap(int32_t i, bool forward) const {
    i = std::clamp(i, 0, Length());
    if (!IsBoundary(i)) i += forward ? 1 : -1;
    return i;
}

void TextServices::Impl::EnsureMaps() {
    if (!maps_dirty_) return;
    const int32_t n = Length();
    display_.clear();
    display_.reserve(text_.size() + 8);
    byte_of_.assign(n + 1, 0);
    cp_u16_.clear();
    cp_byte_.clear();
    cp_u16_.reserve(n + 1);
    cp_byte_.reserve(n + 1);
    const char16_t bullet = password_char_ ? password_char_ : kDefaultPasswordChar;
    const bool password = Password();
    for (int32_t i = 0; i < n;) {
        const int32_t byte = static_cast<int32_t>(display_.size());
        cp_u16_.push_back(i);
        cp_byte_.push_back(byte);
        uint32_t cp = text_[i];
        int32_t units = 1;
        if (IsHigh(text_[i]) && i + 1 < n && IsLow(text_[i + 1])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text_[i + 1] - 0xDC00);
            units = 2;
        } else if (IsHigh(text_[i]) || IsLow(text_[i])) {
            cp = 0xFFFD;
        }
        if (password) cp = (IsHigh(bullet) || IsLow(bullet)) ? 0xFFFD : bullet;
        AppendUtf8(display_, cp);
        for (int32_t k = 0; k < units; ++k) byte_of_[i + k] = byte;
        i += units;
    }
    byte_of_[n] = static_cast<int32_t>(display_.size());
    cp_u16_.push_back(n);
    cp_byte_.push_back(static_cast<int32_t>(display_.size()));
    maps_dirty_ = false;
}

int32_t TextServices::Impl::CpOf(int32_t i) const {
    auto it = std::upper_bound(cp_u16_.begin(), cp_u16_.end(), i);
    return static_cast<int32_t>(it - cp_u16_.begin()) - 1;
}

int32_t TextServices::Impl::IndexOfByte(int32_t byte) const {
    auto it = std::upper_bound(cp_byte_.begin(), cp_byte_.end(), byte);
    const int32_t k = std::max<int32_t>(0, static_cast<int32_t>(it - cp_byte_.begin()) - 1);
    return cp_u16_[k];
}

int32_t TextServices::Impl::PrevCodePoint(int32_t i) const {
    if (i <= 0) return 0;
    --i;
    if (i > 0 && ((IsLow(text_[i]) && IsHigh(text_[i - 1])) ||
                  (text_[i] == u'\n' && text_[i - 1] == u'\r'))) {
        --i;
    }
    return i;
}

int32_t TextServices::Impl::NextCursor(int32_t i) {
    EnsureLayout();
    int n_attrs = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout_, &n_attrs);
    const int32_t n_cp = static_cast<int32_t>(cp_u16_.size()) - 1;
    int32_t k = CpOf(i) + 1;
    while (k < n_cp && k < n_attrs && !attrs[k].is_cursor_position) ++k;
    return Snap(cp_u16_[std::min(k, n_cp)], true);
}

int32_t TextServices::Impl::PrevWordStart(int32_t i) {
    EnsureLayout();
    int n_attrs = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout_, &n_attrs);
    int32_t k = CpOf(i) - 1;
    while (k > 0 && (k >= n_attrs || !attrs[k].is_word_start)) --k;
    return cp_u16_[std::max(k, 0)];
}

int32_t TextServices::Impl::NextWordStart(int32_t i) {
    EnsureLayout();
    int n_attrs = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout_, &n_attrs);
    const int32_t n_cp = static_cast<int32_t>(cp_u16_.size()) - 1;
    int32_t k = CpOf(i) + 1;
    while (k < n_cp && (k >= n_attrs || !attrs[k].is_word_start)) ++k;
    return cp_u16_[std::min(k, n_cp)];
}

void TextServices::Impl::WordAt(int32_t i, int32_t* start, int32_t* end) {
    EnsureLayout();
    int n_attrs = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout_, &n_attrs);
    const int32_t n_cp = static_cast<int32_t>(cp_u16_.size()) - 1;
    auto boundary = [&](int32_t k) {
        return k <= 0 || k >= n_cp || k >= n_attrs || attrs[k].is_word_start ||
               attrs[k].is_word_end;
    };
    int32_t k = std::min(CpOf(i), std::max(n_cp - 1, 0));
    // Just after a word (past the end of a line) the word is meant, not the gap.
    if (k > 0 && k < n_attrs && attrs[k].is_word_end && !attrs[k].is_word_start) --k;
    int32_t s = k;
    while (!boundary(s)) --s;
    int32_t e = k + 1;
    while (!boundary(e)) ++e;
    *start = cp_u16_[std::clamp(s, 0, n_cp)];
    *end = cp_u16_[std::clamp(e, 0, n_cp)];
}

// ---- Layout ---------------------------------------------------------------------------------------

void TextServices::Impl::ReadFormats() {
    const CHARFORMAT2W* cf = nullptr;
    if (host_->TxGetCharFormat(&cf) == S_OK && cf) char_format_ = *cf;
    const PARAFORMAT2* pf = nullptr;
    if (host_->TxGetParaFormat(&pf) == S_OK && pf) para_format_ = *pf;
    ++format_version_;
    layout_dirty_ = true;
}

void TextServices::Impl::ApplyFormat(PangoLayout* layout) {
    std::u16string face(char_format_.szFaceName,
                        std::find(std::begin(char_format_.szFaceName),
                                  std::end(char_format_.szFaceName), u'\0'));
    const std::string family = SkinRegistry::ResolveFontFamily(face);
    const std::string families =
        family == SkinRegistry::kCjkFace ? family : family + "," + SkinRegistry::kCjkFace;
    int32_t px = platform::MulDiv(char_format_.yHeight, 96, 1440);
    if (px <= 0) px = SkinRegistry::kStockFontSize;
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, families.c_str());
    pango_font_description_set_absolute_size(font, static_cast<double>(px) * PANGO_SCALE);
    pango_font_description_set_weight(font, (char_format_.dwEffects & CFE_BOLD)
                                                ? PANGO_WEIGHT_BOLD
                                                : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(font, (char_format_.dwEffects & CFE_ITALIC)
                                               ? PANGO_STYLE_ITALIC
                                               : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);

    PangoAttrList* attrs = pango_attr_list_new();
    if (char_format_.dwEffects & CFE_UNDERLINE) {
        pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    }
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);

    const int32_t tab_twips =
        para_format_.cTabCount > 0 && para_format_.rgxTabs[0] > 0 ? para_format_.rgxTabs[0] : 720;
    PangoTabArray* tabs = pango_tab_array_new_with_positions(
        1, TRUE, PANGO_TAB_LEFT, std::max(1, platform::MulDiv(tab_twips, 96, 1440)));
    pango_layout_set_tabs(layout, tabs);
    pango_tab_array_free(tabs);

    const uint16_t align = para_format_.wAlignment;
    pango_layout_set_alignment(layout, align == PFA_CENTER  ? PANGO_ALIGN_CENTER
                                       : align == PFA_RIGHT ? PANGO_ALIGN_RIGHT
                                                            : PANGO_ALIGN_LEFT);
    pango_layout_set_single_paragraph_mode(layout, !Multiline());
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
}

PangoLayout* TextServices::Impl::EnsureLayout() {
    EnsureMaps();
    const int32_t width = WordWrap() ? std::max(client_.GetWidth(), 1) : -1;
    if (width != layout_width_) layout_dirty_ = true;
    if (!layout_dirty_) return layout_;
    ApplyFormat(layout_);
    pango_layout_set_text(layout_, display_.data(), static_cast<int>(display_.size()));
    pango_layout_set_width(layout_, width < 0 ? -1 : width * PANGO_SCALE);
    layout_width_ = width;
    layout_dirty_ = false;
    return layout_;
}

int32_t TextServices::Impl::AlignOffset() {
    if (layout_width_ >= 0) return 0;  // pango aligns within the wrap width
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout_, nullptr, &logical);
    const int32_t spare = client_.GetWidth() - logical.width;
    if (spare <= 0) return 0;
    if (para_format_.wAlignment == PFA_CENTER) return spare / 2;
    if (para_format_.wAlignment == PFA_RIGHT) return spare;
    return 0;
}

int32_t TextServices::Impl::LineHeight() {
    EnsureLayout();
    PangoLayoutIter* iter = pango_layout_get_iter(layout_);
    int y0 = 0, y1 = 0;
    pango_layout_iter_get_line_yrange(iter, &y0, &y1);
    pango_layout_iter_free(iter);
    return std::max(1, PangoCeil(y1 - y0));
}

Size TextServices::Impl::ContentSize() {
    EnsureLayout();
    PangoRectangle logical;
    pango_layout_get_extents(layout_, nullptr, &logical);
    return Size{PangoCeil(logical.x + logical.width) , PangoCeil(logical.height)};
}

int32_t TextServices::Impl::LineOf(int32_t index, bool at_line_end) {
    EnsureLayout();
    int line = 0, x = 0;
    pango_layout_index_to_line_x(layout_, byte_of_[index], 0, &line, &x);
    if (at_line_end && line > 0) {
        PangoLayoutLine* l = pango_layout_get_line_readonly(layout_, line);
        if (l && l->start_index == byte_of_[index] && !l->is_paragraph_start) --line;
    }
    return line;
}

Rect TextServices::Impl::CaretRectInLayout() {
    EnsureLayout();
    PangoRectangle pos;
    const int32_t byte = byte_of_[caret_];
    if (caret_at_line_end_ && caret_ > 0 && LineOf(caret_, true) != LineOf(caret_, false)) {
        PangoRectangle prev;
        pango_layout_index_to_pos(layout_, byte_of_[PrevCodePoint(caret_)], &prev);
        pos.x = prev.x + prev.width;
        pos.y = prev.y;
        pos.height = prev.height;
    } else {
        pango_layout_get_cursor_pos(layout_, byte, &pos, nullptr);
    }
    const int32_t x = PANGO_PIXELS(pos.x);
    const int32_t y = PANGO_PIXELS(pos.y);
    return Rect(x, y, x + 1, y + std::max(1, PangoCeil(pos.height)));
}

int32_t TextServices::Impl::HitTest(Point p, bool* at_line_end) {
    EnsureLayout();
    const int32_t lx = (p.x - client_.left - AlignOffset() + scroll_x_) * PANGO_SCALE;
    const int32_t ly = (p.y - client_.top + scroll_y_) * PANGO_SCALE;
    int byte = 0, trailing = 0;
    pango_layout_xy_to_index(layout_, lx, ly, &byte, &trailing);
    int32_t index = IndexOfByte(byte);
    if (trailing > 0) index = NextCursor(index);
    index = Snap(index, true);
    // Past the end of a wrapped line the caret stays on that line.
    if (at_line_end) {
        int line = 0, x = 0;
        pango_layout_index_to_line_x(layout_, byte, 0, &line, &x);
        *at_line_end = trailing > 0 && LineOf(index, false) != line;
    }
    return index;
}

// ---- State changes --------------------------------------------------------------------------------

void TextServices::Impl::ClampScroll() {
    const Size content = ContentSize();
    const int32_t max_y = std::max(0, content.cy - client_.GetHeight());
    const int32_t max_x = std::max(0, content.cx + 1 - client_.GetWidth());
    scroll_y_ = std::clamp(scroll_y_, 0, max_y);
    scroll_x_ = layout_width_ >= 0 ? 0 : std::clamp(scroll_x_, 0, max_x);
}

void TextServices::Impl::ScrollCaretIntoView() {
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
    ++refresh_depth_;
    for (int round = 0; round < 3; ++round) {
        refresh_again_ = false;
        EnsureLayout();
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

void TextServices::Impl::TextChanged() {
    ++text_version_;
    maps_dirty_ = true;
    layout_dirty_ = true;
}

void TextServices::Impl::SetSelection(int32_t anchor, int32_t caret, bool at_line_end) {
    // A collapsed selection inside a pair moves past it; a range widens to whole characters.
    caret_ = Snap(caret, anchor <= caret || anchor == caret);
    anchor_ = anchor == caret ? caret_ : Snap(anchor, anchor > caret);
    caret_at_line_end_ = at_line_end;
    typing_open_ = false;
}

void TextServices::Impl::MoveCaret(int32_t to, bool extend, bool at_line_end) {
    SetSelection(extend ? anchor_ : to, to, at_line_end);
    Refresh(true);
}

bool TextServices::Impl::Replace(int32_t from, int32_t to, std::u16string_view inserted,
                                 EditKind kind, bool undoable) {
    from = Snap(from, false);
    to = Snap(std::max(from, to), true);
    std::u16string add = Sanitize(inserted, Multiline());
    const int64_t room = static_cast<int64_t>(max_length_) - (Length() - (to - from));
    if (static_cast<int64_t>(add.size()) > room) {
        size_t cut = room > 0 ? static_cast<size_t>(room) : 0;
        if (cut > 0 && cut < add.size() &&
            ((IsHigh(add[cut - 1]) && IsLow(add[cut])) ||
             (add[cut - 1] == u'\r' && add[cut] == u'\n'))) {
            --cut;
        }
        add.resize(cut);
    }
    if (from == to && add.empty()) return false;

    if (undoable) {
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
        undo_.clear();
        redo_.clear();
    }
    text_.replace(from, to - from, add);
    TextChanged();
    const int32_t end = Snap(from + static_cast<int32_t>(add.size()), true);
    SetSelection(end, end);
    typing_open_ = kind == EditKind::kTyping;
    goal_x_ = -1;
    Refresh(true);
    if (event_mask_ & ENM_CHANGE) Notify(EN_CHANGE, nullptr);
    return true;
}

bool TextServices::Impl::Undo() {
    if (ReadOnly() || undo_.empty()) return false;
    Edit e = std::move(undo_.back());
    undo_.pop_back();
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
    SetSelection(end, end);
    undo_.push_back(std::move(e));
    Refresh(true);
    if (event_mask_ & ENM_CHANGE) Notify(EN_CHANGE, nullptr);
    return true;
}

void TextServices::Impl::SetText(std::u16string_view text) {
    const size_t zero = text.find(u'\0');
    std::u16string clean = Sanitize(text.substr(0, zero), Multiline());
    if (clean.size() > max_length_) {
        size_t cut = max_length_;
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
    if (Password() || ReadOnly() || SelMin() == SelMax()) return;
    Copy();
    Replace(SelMin(), SelMax(), u"", EditKind::kOther, true);
}

void TextServices::Impl::Paste() {
    if (ReadOnly()) return;
    const std::u16string clip = platform::GetClipboardText();
    if (clip.empty()) return;
    Replace(SelMin(), SelMax(), clip, EditKind::kOther, true);
}

// ---- Keys -----------------------------------------------------------------------------------------

void TextServices::Impl::VerticalMove(int32_t lines, bool extend) {
    EnsureLayout();
    const Rect caret = CaretRectInLayout();
    if (goal_x_ < 0) goal_x_ = caret.left * PANGO_SCALE;
    const int32_t goal = goal_x_;
    const int line_count = pango_layout_get_line_count(layout_);
    const int from = LineOf(caret_, caret_at_line_end_);
    const int target = std::clamp(from + lines, 0, line_count - 1);
    if (target == from) {
        // Beyond the first or last line the caret goes to the text's start or end.
        const int32_t to = lines < 0 ? 0 : Length();
        SetSelection(extend ? anchor_ : to, to);
        goal_x_ = goal;
        Refresh(true);
        return;
    }
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout_, target);
    PangoRectangle first;
    pango_layout_index_to_pos(layout_, line->start_index, &first);
    int byte = 0, trailing = 0;
    pango_layout_xy_to_index(layout_, goal, first.y + first.height / 2, &byte, &trailing);
    int32_t index = IndexOfByte(byte);
    for (int t = 0; t < trailing; ++t) index = NextCursor(index);
    const bool at_end = LineOf(index, false) != target;
    SetSelection(extend ? anchor_ : index, index, at_end);
    goal_x_ = goal;
    Refresh(true);
}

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
    const bool wrapped = next && !next->is_paragraph_start;
    if (!wrapped) {
        // Stop before the paragraph's line break.
        while (index > IndexOfByte(line->start_index) && index <= Length() && index > 0 &&
               (text_[index - 1] == u'\n' || text_[index - 1] == u'\r') &&
               index > IndexOfByte(line->start_index)) {
            index = PrevCodePoint(index);
        }
    }
    MoveCaret(index, extend, wrapped);
}

bool TextServices::Impl::KeyDown(int32_t key) {
    const bool ctrl = platform::GetKeyState(platform::VK_CONTROL) < 0;
    const bool shift = platform::GetKeyState(platform::VK_SHIFT) < 0;
    const int32_t lo = SelMin(), hi = SelMax();
    switch (key) {
        case platform::VK_LEFT:
            goal_x_ = -1;
            if (!shift && lo != hi) MoveCaret(lo, false);
            else if (ctrl) MoveCaret(PrevWordStart(caret_), shift);
            else {
                // One cursor position back (a whole cluster).
                EnsureLayout();
                int n_attrs = 0;
                const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout_, &n_attrs);
                int32_t k = CpOf(caret_) - 1;
                while (k > 0 && k < n_attrs && !attrs[k].is_cursor_position) --k;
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
            if (lo != hi) Replace(lo, hi, u"", EditKind::kOther, true);
            else if (ctrl) Replace(PrevWordStart(caret_), caret_, u"", EditKind::kOther, true);
            else Replace(PrevCodePoint(caret_), caret_, u"", EditKind::kOther, true);
            return true;
        case platform::VK_DELETE:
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
    if (IsHigh(c) && static_cast<int64_t>(Length() - (hi - lo)) + 2 > max_length_) {
        drop_low_ = true;
        return true;
    }
    if (line_break) {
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
        case SB_BOTTOM: value = INT32_MAX / 2; break;
        default: return;
    }
    ClampScroll();
    UpdateScrollBars();
    UpdateCaret();
    Invalidate();
}

void TextServices::Impl::MouseDown(WParam wparam, Point p) {
    if (!focused_) host_->TxSetFocus();
    bool at_end = false;
    const int32_t index = HitTest(p, &at_end);
    SetSelection((wparam & platform::MK_SHIFT) ? anchor_ : index, index, at_end);
    goal_x_ = -1;
    mouse_down_ = true;
    mouse_ = p;
    host_->TxSetCapture(true);
    Refresh(true);
}

void TextServices::Impl::MouseMove(Point p) {
    if (!mouse_down_) return;
    mouse_ = p;
    bool at_end = false;
    const int32_t index = HitTest(p, &at_end);
    if (index != caret_) {
        SetSelection(anchor_, index, at_end);
        Refresh(true);
    }
    const bool outside = !client_.Contains(p);
    if (outside && !timer_on_) {
        timer_on_ = host_->TxSetTimer(kAutoScrollTimer, kAutoScrollMs);
    } else if (!outside && timer_on_) {
        host_->TxKillTimer(kAutoScrollTimer);
        timer_on_ = false;
    }
}

void TextServices::Impl::MouseUp() {
    if (!mouse_down_) return;
    mouse_down_ = false;
    host_->TxSetCapture(false);
    if (timer_on_) {
        host_->TxKillTimer(kAutoScrollTimer);
        timer_on_ = false;
    }
}

void TextServices::Impl::AutoScroll() {
    if (!mouse_down_) return;
    const int32_t step = LineHeight();
    if (mouse_.y < client_.top) scroll_y_ -= step;
    else if (mouse_.y >= client_.bottom) scroll_y_ += step;
    if (mouse_.x < client_.left) scroll_x_ -= step;
    else if (mouse_.x >= client_.right) scroll_x_ += step;
    ClampScroll();
    const Point inside{std::clamp(mouse_.x, client_.left, std::max(client_.left, client_.right - 1)),
                       std::clamp(mouse_.y, client_.top, std::max(client_.top, client_.bottom - 1))};
    bool at_end = false;
    const int32_t index = HitTest(inside, &at_end);
    SetSelection(anchor_, index, at_end);
    Refresh(false);
}

// ---- Messages -------------------------------------------------------------------------------------

HRESULT TextServices::Impl::SendMessage(uint32_t message, WParam wparam, LParam lparam,
                                        LResult* result) {
    LResult r = 0;
    HRESULT hr = S_OK;
    auto point = [&] {
        return Point{static_cast<int16_t>(lparam & 0xFFFF),
                     static_cast<int16_t>((lparam >> 16) & 0xFFFF)};
    };
    switch (message) {
        case EM_EXSETSEL: {
            const auto* range = reinterpret_cast<const CHARRANGE*>(lparam);
            if (!range) {
                hr = E_INVALIDARG;
                break;
            }
            if (range->cpMin < 0) {
                SetSelection(SelMax(), SelMax());
            } else {
                const int32_t to = range->cpMax < 0 ? Length() : range->cpMax;
                SetSelection(range->cpMin, to);
            }
            goal_x_ = -1;
            Refresh(true);
            r = caret_;
            break;
        }
        case EM_EXGETSEL: {
            auto* range = reinterpret_cast<CHARRANGE*>(lparam);
            if (range) *range = CHARRANGE{SelMin(), SelMax()};
            break;
        }
        case EM_GETSEL: {
            if (auto* start = reinterpret_cast<uint32_t*>(wparam)) *start = SelMin();
            if (auto* end = reinterpret_cast<uint32_t*>(lparam)) *end = SelMax();
            r = (SelMin() > 0xFFFF || SelMax() > 0xFFFF) ? -1 : (SelMin() | (SelMax() << 16));
            break;
        }
        case EM_REPLACESEL: {
            const auto* s = reinterpret_cast<const char16_t*>(lparam);
            std::u16string_view add = s ? std::u16string_view(s) : std::u16string_view();
            Replace(SelMin(), SelMax(), add, EditKind::kOther, wparam != 0);
            break;
        }
        case EM_GETTEXTLENGTHEX: {
            const auto* how = reinterpret_cast<const GETTEXTLENGTHEX*>(wparam);
            if (!how || how->codepage == kCodePageUtf16) {
                r = Length() * ((how && (how->flags & GTL_NUMBYTES)) ? 2 : 1);
            } else {
                r = static_cast<LResult>(LenientUtf8(text_).size());
            }
            break;
        }
        case EM_GETTEXTEX: {
            const auto* how = reinterpret_cast<const GETTEXTEX*>(wparam);
            if (!how || !lparam || how->cb == 0) break;
            if (how->codepage == kCodePageUtf16) {
                auto* out = reinterpret_cast<char16_t*>(lparam);
                const size_t room = how->cb / 2;
                if (room == 0) break;
                size_t n = std::min(text_.size(), room - 1);
                if (n > 0 && n < text_.size() && IsHigh(text_[n - 1]) && IsLow(text_[n])) --n;
                std::copy(text_.begin(), text_.begin() + n, out);
                out[n] = 0;
                r = static_cast<LResult>(n);
            } else {
                auto* out = reinterpret_cast<char*>(lparam);
                const std::string utf8 = LenientUtf8(text_);
                size_t n = std::min<size_t>(utf8.size(), how->cb - 1);
                while (n > 0 && n < utf8.size() && (static_cast<uint8_t>(utf8[n]) & 0xC0) == 0x80)
                    --n;
                std::memcpy(out, utf8.data(), n);
                out[n] = 0;
                r = static_cast<LResult>(n);
            }
            break;
        }
        case EM_GETSELTEXT: {
            auto* out = reinterpret_cast<char16_t*>(lparam);
            if (!out) break;
            const int32_t n = SelMax() - SelMin();
            std::copy(text_.begin() + SelMin(), text_.begin() + SelMax(), out);
            out[n] = 0;
            r = n;
            break;
        }
        case EM_CHARFROMPOS: {
            const auto* p = reinterpret_cast<const Point*>(lparam);
            r = p ? HitTest(*p, nullptr) : 0;
            break;
        }
        case EM_SETLANGOPTIONS: lang_options_ = static_cast<uint32_t>(lparam); r = 1; break;
        case EM_SETEVENTMASK:
            r = event_mask_;
            event_mask_ = static_cast<uint32_t>(lparam);
            requested_height_ = -1;
            break;
        case EM_GETEVENTMASK: r = event_mask_; break;
        case EM_EXLIMITTEXT:
            max_length_ = lparam > 0 ? static_cast<uint32_t>(lparam) : kDefaultMaxLength;
            break;
        case EM_CANUNDO: r = !undo_.empty() && !ReadOnly(); break;
        case EM_CANREDO: r = !redo_.empty() && !ReadOnly(); break;
        case EM_UNDO: r = Undo(); break;
        case EM_REDO: r = Redo(); break;
        case WM_COPY: Copy(); break;
        case WM_CUT: Cut(); break;
        case WM_PASTE: Paste(); break;
        case platform::WM_KEYDOWN:
            if (!KeyDown(static_cast<int32_t>(wparam))) hr = S_FALSE;
            break;
        case platform::WM_CHAR:
            if (!Char(static_cast<char16_t>(wparam))) hr = S_FALSE;
            break;
        case platform::WM_LBUTTONDOWN: MouseDown(wparam, point()); break;
        case platform::WM_LBUTTONUP: MouseUp(); break;
        case platform::WM_LBUTTONDBLCLK: {
            int32_t start = 0, end = 0;
            WordAt(HitTest(point(), nullptr), &start, &end);
            SetSelection(start, end);
            Refresh(true);
            break;
        }
        case platform::WM_MOUSEMOVE: MouseMove(point()); break;
        case platform::WM_RBUTTONDOWN:
        case platform::WM_RBUTTONUP: break;
        case platform::WM_SETFOCUS:
            focused_ = true;
            caret_height_ = -1;
            UpdateCaret();
            Invalidate();
            break;
        case platform::WM_KILLFOCUS:
            MouseUp();
            focused_ = false;
            host_->TxShowCaret(false);
            Invalidate();
            break;
        case platform::WM_TIMER:
            if (wparam == kAutoScrollTimer) AutoScroll();
            else hr = S_FALSE;
            break;
        case platform::WM_VSCROLL:
        case platform::WM_HSCROLL:
            // The position travels whole from bit 16 up (MakeScrollWParam).
            Scroll(message == platform::WM_VSCROLL, static_cast<int32_t>(wparam & 0xFFFF),
                   static_cast<int32_t>(static_cast<uint32_t>(wparam >> 16)));
            break;
        default: hr = S_FALSE; break;
    }
    if (result) *result = r;
    return hr;
}

// ---- Drawing and sizes ----------------------------------------------------------------------------

HRESULT TextServices::Impl::Draw(DrawTarget* dc, const Rect* bounds, const Rect* update) {
    if (!dc || !dc->cr()) return E_INVALIDARG;
    if (bounds && !(*bounds == client_)) {
        // New bounds (an aligned rectangle moves with the text's height): this draw shows the
        // result, so nothing is invalidated again.
        client_ = *bounds;
        Refresh(false, false);
    }
    PangoLayout* layout = EnsureLayout();
    Rect clip = client_;
    if (update && !client_.Intersect(*update, &clip)) return S_OK;
    if (clip.IsEmpty()) return S_OK;

    cairo_t* cr = dc->cr();
    cairo_save(cr);
    cairo_rectangle(cr, clip.left, clip.top, clip.GetWidth(), clip.GetHeight());
    cairo_clip(cr);
    if (back_style_ != TXTBACK_TRANSPARENT) {
        SetSourceColorRef(cr, host_->TxGetSysColor(COLOR_WINDOW));
        cairo_paint(cr);
    }
    const double ox = client_.left + AlignOffset() - scroll_x_;
    const double oy = client_.top - scroll_y_;
    const uint32_t text_color = (char_format_.dwEffects & CFE_AUTOCOLOR)
                                    ? host_->TxGetSysColor(COLOR_WINDOWTEXT)
                                    : char_format_.crTextColor;
    const bool show_selection =
        SelMin() != SelMax() && (focused_ || !(props_ & TXTBIT_HIDESELECTION));
    const int32_t sel_lo = byte_of_[SelMin()], sel_hi = byte_of_[SelMax()];

    // Only the lines inside the clip are drawn; the selection band and its text colour go
    // line by line as well.
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
        int y0 = 0, y1 = 0;
        pango_layout_iter_get_line_yrange(iter, &y0, &y1);
        const double top = oy + static_cast<double>(y0) / PANGO_SCALE;
        const double bottom = oy + static_cast<double>(y1) / PANGO_SCALE;
        if (bottom < clip.top) continue;
        if (top > clip.bottom) break;
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        const double baseline = oy + static_cast<double>(pango_layout_iter_get_baseline(iter)) / PANGO_SCALE;
        const double lx = ox + static_cast<double>(logical.x) / PANGO_SCALE;

        SetSourceColorRef(cr, text_color);
        cairo_move_to(cr, lx, baseline);
        pango_cairo_show_layout_line(cr, line);

        const int32_t line_end = line->start_index + line->length;
        if (!show_selection || sel_hi <= line->start_index || sel_lo > line_end) continue;
        int* ranges = nullptr;
        int n_ranges = 0;
        pango_layout_line_get_x_ranges(line, std::max(sel_lo, line->start_index),
                                       std::min(sel_hi, line_end), &ranges, &n_ranges);
        if (n_ranges > 0) {
            cairo_save(cr);
            cairo_new_path(cr);
            for (int i = 0; i < n_ranges; ++i) {
                const double x0 = ox + static_cast<double>(ranges[2 * i]) / PANGO_SCALE;
                const double x1 = ox + static_cast<double>(ranges[2 * i + 1]) / PANGO_SCALE;
                cairo_rectangle(cr, x0, top, std::max(1.0, x1 - x0), bottom - top);
            }
            cairo_clip(cr);
            SetSourceColorRef(cr, host_->TxGetSysColor(COLOR_HIGHLIGHT));
            cairo_paint(cr);
            SetSourceColorRef(cr, host_->TxGetSysColor(COLOR_HIGHLIGHTTEXT));
            cairo_move_to(cr, lx, baseline);
            pango_cairo_show_layout_line(cr, line);
            cairo_restore(cr);
        }
        g_free(ranges);
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    cairo_restore(cr);
    return S_OK;
}

HRESULT TextServices::Impl::NaturalSize(int32_t* width, int32_t* height) {
    if (!width || !height) return E_INVALIDARG;
    EnsureMaps();
    const int32_t wrap = (*width > 0 && WordWrap()) ? *width : -1;
    PangoLayout* layout = nullptr;
    if (!layout_dirty_ && wrap == layout_width_) {
        layout = layout_;
    } else {
        if (measure_format_version_ != format_version_) {
            ApplyFormat(measure_);
            measure_format_version_ = format_version_;
            measure_text_version_ = ~0ull;
        }
        if (measure_text_version_ != text_version_) {
            pango_layout_set_text(measure_, display_.data(), static_cast<int>(display_.size()));
            measure_text_version_ = text_version_;
        }
        pango_layout_set_width(measure_, wrap < 0 ? -1 : wrap * PANGO_SCALE);
        layout = measure_;
    }
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    *width = PangoCeil(logical.x + logical.width);
    *height = PangoCeil(logical.height);
    return S_OK;
}

void TextServices::Impl::PropertyBitsChange(uint32_t mask, uint32_t bits) {
    constexpr uint32_t kPlain = TXTBIT_RICHTEXT | TXTBIT_MULTILINE | TXTBIT_READONLY |
                                TXTBIT_SHOWACCELERATOR | TXTBIT_USEPASSWORD |
                                TXTBIT_HIDESELECTION | TXTBIT_SAVESELECTION |
                                TXTBIT_AUTOWORDSEL | TXTBIT_VERTICAL | TXTBIT_WORDWRAP |
                                TXTBIT_ALLOWBEEP | TXTBIT_DISABLEDRAG;
    const uint32_t before = props_;
    props_ = (props_ & ~(mask & kPlain)) | (bits & mask & kPlain);
    if ((before ^ props_) & (TXTBIT_USEPASSWORD | TXTBIT_MULTILINE | TXTBIT_WORDWRAP)) {
        maps_dirty_ = true;
        layout_dirty_ = true;
        ++format_version_;
        ++text_version_;
    }
    if (mask & (TXTBIT_CHARFORMATCHANGE | TXTBIT_PARAFORMATCHANGE)) ReadFormats();
    if (mask & TXTBIT_BACKSTYLECHANGE) host_->TxGetBackStyle(&back_style_);
    if (mask & TXTBIT_MAXLENGTHCHANGE) host_->TxGetMaxLength(&max_length_);
    if (mask & TXTBIT_SCROLLBARCHANGE) {
        host_->TxGetScrollBars(&scroll_bars_);
        sent_range_[0] = sent_range_[1] = sent_pos_[0] = sent_pos_[1] = -1;
    }
    if (mask & (TXTBIT_VIEWINSETCHANGE | TXTBIT_CLIENTRECTCHANGE | TXTBIT_EXTENTCHANGE)) {
        host_->TxGetClientRect(&client_);
    }
    Refresh(false);
}

void TextServices::Impl::Activate(const Rect* client) {
    active_ = true;
    if (client) client_ = *client;
    else host_->TxGetClientRect(&client_);
    Refresh(false);
}

// ---- The interface --------------------------------------------------------------------------------

TextServices::TextServices(ITextHost* host) : impl_(std::make_unique<Impl>(host)) {}
TextServices::~TextServices() = default;

HRESULT TextServices::QueryInterface(const Guid& iid, void** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_ITextServices) {
        *out = this;
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

uint32_t TextServices::AddRef() { return ++refs_; }

uint32_t TextServices::Release() {
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT TextServices::TxSendMessage(uint32_t message, WParam wparam, LParam lparam,
                                    LResult* result) {
    return impl_->SendMessage(message, wparam, lparam, result);
}

HRESULT TextServices::TxDraw(uint32_t, int32_t, void*, void*, DrawTarget* dc, DrawTarget*,
                             const Rect* bounds, const Rect*, const Rect* update, void*, uint32_t,
                             int32_t) {
    return impl_->Draw(dc, bounds, update);
}

HRESULT TextServices::TxGetNaturalSize(uint32_t, DrawTarget*, void*, DrawTarget*, uint32_t mode,
                                       const Size*, int32_t* width, int32_t* height) {
    if (mode != TXTNS_FITTOCONTENT) return E_INVALIDARG;
    return impl_->NaturalSize(width, height);
}

HRESULT TextServices::TxSetText(std::u16string_view text) {
    impl_->SetText(text);
    return S_OK;
}

HRESULT TextServices::TxGetText(std::u16string* text) {
    if (!text) return E_INVALIDARG;
    *text = impl_->text();
    return S_OK;
}

HRESULT TextServices::OnTxSetCursor(uint32_t, int32_t, void*, void*, DrawTarget*, DrawTarget*,
                                    const Rect*, int32_t, int32_t) {
    impl_->SetCursor();
    return S_OK;
}

HRESULT TextServices::OnTxPropertyBitsChange(uint32_t mask, uint32_t bits) {
    impl_->PropertyBitsChange(mask, bits);
    return S_OK;
}

HRESULT TextServices::OnTxInPlaceActivate(const Rect* client) {
    impl_->Activate(client);
    return S_OK;
}

HRESULT TextServices::OnTxInPlaceDeactivate() {
    impl_->Deactivate();
    return S_OK;
}

void TextServices::SetRefuseCreationForTesting(bool refuse) { g_refuse_creation = refuse; }

HRESULT CreateTextServices(IUnknown* outer, ITextHost* host, IUnknown** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (outer || !host) return E_INVALIDARG;
    if (g_refuse_creation) return E_FAIL;
    *out = new TextServices(host);
    return S_OK;
}

}  // namespace ui
