// The text engine's positions, its pango layout, hit testing, drawing and natural size.

#include <pango/pangocairo.h>

#include "platform/code_page.h"
#include "platform/mul_div.h"
#include "ui/draw_target.h"
#include "ui/pango_units.h"
#include "ui/skin_registry.h"
#include "ui/text_services_impl.h"

namespace ui {

// Positions converted with PangoUnits are mixed with values divided by PANGO_SCALE, so both must
// use one scale.
static_assert(kPangoScale == PANGO_SCALE);

using platform::AppendUtf8;
using text_detail::IsHigh;
using text_detail::IsLow;
using text_detail::kDefaultPasswordChar;

namespace {

// Red is in the lowest byte: 0x0000FF is pure red and 0xFF0000 pure blue.
void SetSourceColorRef(cairo_t* cr, uint32_t color) {
    cairo_set_source_rgb(cr, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                         ((color >> 16) & 0xFF) / 255.0);
}

// Rounds up, so a size of one pixel and a fraction reports two and the last row or column is not
// cut off.
int32_t PangoCeil(int value) { return PANGO_PIXELS_CEIL(value); }

}  // namespace

// ---- Positions ------------------------------------------------------------------------------------

bool TextServices::Impl::IsBoundary(int32_t i) const {
    // Both ends of the text count as boundaries; this also keeps the two reads below within the
    // string.
    if (i <= 0 || i >= Length()) return true;
    if (IsLow(text_[i]) && IsHigh(text_[i - 1])) return false;
    if (text_[i] == u'\n' && text_[i - 1] == u'\r') return false;
    return true;
}

int32_t TextServices::Impl::Snap(int32_t i, bool forward) const {
    i = std::clamp(i, 0, Length());
    // What may not be split is two units long, so one step is enough. In "a", CR, LF, "b" index 2
    // lies inside the pair: forward gives 3, backward 1.
    if (!IsBoundary(i)) i += forward ? 1 : -1;
    return i;
}

// Builds the UTF-8 text given to pango and the maps between its bytes, the UTF-16 indexes and the
// code points. For "a", a two-byte letter and a surrogate pair, byte_of_ is 0 1 3 3 7, cp_u16_ is
// 0 1 2 4 and cp_byte_ is 0 1 3 7. CpOf, IndexOfByte and direct reads of the maps do not rebuild
// them, so this or EnsureLayout must run first after a change.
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
            // For the pair D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text_[i + 1] - 0xDC00);
            units = 2;
        } else if (IsHigh(text_[i]) || IsLow(text_[i])) {
            // Half a pair has no UTF-8 form; the replacement character stands for it on screen,
            // while text_ keeps the original unit.
            cp = 0xFFFD;
        }
        // Each code point becomes one bullet and the maps count the bullet's bytes, so carets and
        // hits still find the real text. With the three-byte default, "ab" has byte_of_ 0 3 6.
        if (password) cp = (IsHigh(bullet) || IsLow(bullet)) ? 0xFFFD : bullet;
        AppendUtf8(display_, cp);
        // Both halves of a pair lead to the byte where the character starts.
        for (int32_t k = 0; k < units; ++k) byte_of_[i + k] = byte;
        i += units;
    }
    // The closing entries make the end of the text a valid position in all three maps, even for an
    // empty text.
    byte_of_[n] = static_cast<int32_t>(display_.size());
    cp_u16_.push_back(n);
    cp_byte_.push_back(static_cast<int32_t>(display_.size()));
    maps_dirty_ = false;
}

int32_t TextServices::Impl::CpOf(int32_t i) const {
    // Finds the last code point that starts at or before i, so the low half of a pair gives the
    // pair itself: with starts 0 1 2 4, index 3 gives code point 2.
    auto it = std::upper_bound(cp_u16_.begin(), cp_u16_.end(), i);
    return static_cast<int32_t>(it - cp_u16_.begin()) - 1;
}

int32_t TextServices::Impl::IndexOfByte(int32_t byte) const {
    auto it = std::upper_bound(cp_byte_.begin(), cp_byte_.end(), byte);
    // A byte inside a character gives that character's start: with starts 0 1 3 7, byte 5 gives
    // entry 2. The max covers a byte before the first entry.
    const int32_t k = std::max<int32_t>(0, static_cast<int32_t>(it - cp_byte_.begin()) - 1);
    return cp_u16_[k];
}

int32_t TextServices::Impl::PrevCodePoint(int32_t i) const {
    if (i <= 0) return 0;
    --i;
    // Reads text_ directly and needs no maps. A surrogate pair or a CR LF counts as one step back.
    if (i > 0 && ((IsLow(text_[i]) && IsHigh(text_[i - 1])) ||
                  (text_[i] == u'\n' && text_[i - 1] == u'\r'))) {
        --i;
    }
    return i;
}

const PangoLogAttr* TextServices::Impl::LogAttrs(int* count) {
    // The returned array belongs to the layout: it must not be freed, nor kept across a change of
    // text or format.
    EnsureLayout();
    return pango_layout_get_log_attrs_readonly(layout_, count);
}

int32_t TextServices::Impl::NextCursor(int32_t i) {
    int n_attrs = 0;
    const PangoLogAttr* attrs = LogAttrs(&n_attrs);
    const int32_t n_cp = CodePointCount();
    // The search starts one past the current code point, so it moves on even from a cursor
    // position. At the end of the text k exceeds n_cp, and the min returns the end again.
    int32_t k = CpOf(i) + 1;
    while (k < n_cp && k < n_attrs && !attrs[k].is_cursor_position) ++k;
    return Snap(cp_u16_[std::min(k, n_cp)], true);
}

int32_t TextServices::Impl::PrevWordStart(int32_t i) {
    int n_attrs = 0;
    const PangoLogAttr* attrs = LogAttrs(&n_attrs);
    // Starting one back makes a caret already at a word's start go to the word before. In "one
    // two", 5 gives 4 and 4 gives 0.
    int32_t k = CpOf(i) - 1;
    while (k > 0 && (k >= n_attrs || !attrs[k].is_word_start)) --k;
    return cp_u16_[std::max(k, 0)];
}

int32_t TextServices::Impl::NextWordStart(int32_t i) {
    int n_attrs = 0;
    const PangoLogAttr* attrs = LogAttrs(&n_attrs);
    const int32_t n_cp = CodePointCount();
    // In "one two", 0 gives 4; from 4 there is no further word start and the result is 7, the end.
    int32_t k = CpOf(i) + 1;
    while (k < n_cp && (k >= n_attrs || !attrs[k].is_word_start)) ++k;
    return cp_u16_[std::min(k, n_cp)];
}

void TextServices::Impl::WordAt(int32_t i, int32_t* start, int32_t* end) {
    int n_attrs = 0;
    const PangoLogAttr* attrs = LogAttrs(&n_attrs);
    const int32_t n_cp = CodePointCount();
    auto boundary = [&](int32_t k) {
        // Starts and ends of words both stop the search, so a position between two words yields
        // the gap there. Positions outside the attributes count as boundaries, which ends both
        // loops.
        return k <= 0 || k >= n_cp || k >= n_attrs || attrs[k].is_word_start ||
               attrs[k].is_word_end;
    };
    // The end of the text has no character of its own, so the last one is taken. For an empty text
    // k is 0 and the clamps below make start and end both 0.
    int32_t k = std::min(CpOf(i), std::max(n_cp - 1, 0));
    // Just after a word (past the end of a line) the word is meant, not the gap.
    if (k > 0 && k < n_attrs && attrs[k].is_word_end && !attrs[k].is_word_start) --k;
    // In "one two", index 5 widens to 4 and 7. Index 3 is a word's end, was moved back to 2 above,
    // and widens to 0 and 3.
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
    // The format is copied, so the host's pointer is not needed afterwards. If the host gives
    // none, the previous format stays.
    if (host_->TxGetCharFormat(&cf) == S_OK && cf) char_format_ = *cf;
    const PARAFORMAT2* pf = nullptr;
    if (host_->TxGetParaFormat(&pf) == S_OK && pf) para_format_ = *pf;
    // The new version outdates the measuring layout, the flag the main one; both are needed
    // because each layout is checked in its own way.
    ++format_version_;
    layout_dirty_ = true;
}

void TextServices::Impl::ApplyFormat(PangoLayout* layout) {
    std::u16string face(char_format_.szFaceName,
                        std::find(std::begin(char_format_.szFaceName),
                                  std::end(char_format_.szFaceName), u'\0'));
    const std::string family = SkinRegistry::ResolveFontFamily(face);
    // Pango tries the families in order, so characters missing from the chosen face come from the
    // CJK face. It is not listed twice when it is the chosen one.
    const std::string families =
        family == SkinRegistry::kCjkFace ? family : family + "," + SkinRegistry::kCjkFace;
    // Heights are in twips, 1440 to the inch, and the screen is taken at 96 pixels per inch: 240
    // twips give 16 pixels. A height that comes to zero or less falls back to the stock size.
    int32_t px = platform::MulDiv(char_format_.yHeight, 96, 1440);
    if (px <= 0) px = SkinRegistry::kStockFontSize;
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, families.c_str());
    pango_font_description_set_absolute_size(font, PangoFontSize(px));
    pango_font_description_set_weight(font, (char_format_.dwEffects & CFE_BOLD)
                                                ? PANGO_WEIGHT_BOLD
                                                : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(font, (char_format_.dwEffects & CFE_ITALIC)
                                               ? PANGO_STYLE_ITALIC
                                               : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout, font);
    // The layout took its own copy of the description, so this one is released here.
    pango_font_description_free(font);

    PangoAttrList* attrs = pango_attr_list_new();
    if (char_format_.dwEffects & CFE_UNDERLINE) {
        pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    }
    // Set even when the list is empty, or a layout used before would keep an underline that has
    // been switched off.
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);

    // Of the paragraph's tab stops the first alone is read. Without one, 720 twips give half an
    // inch, 48 pixels.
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
    // In this mode pango keeps line separators on the one line instead of starting new paragraphs
    // at them.
    pango_layout_set_single_paragraph_mode(layout, !Multiline());
    // Breaks between words, and inside a word that is wider than the line. It has no effect while
    // the layout's width is -1.
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
}

PangoLayout* TextServices::Impl::EnsureLayout() {
    // The maps come first, because MeasureHolds compares display_ and pango_layout_set_text is
    // given it.
    EnsureMaps();
    // An edit not placed yet has no width: its text is laid out unwrapped until it is, not one
    // line per character (a long text would take many times the work of its final layout).
    const int32_t width = WordWrap() && client_.GetWidth() > 0 ? client_.GetWidth() : -1;
    // A change of the client's width or of word wrap is noticed here, without anyone marking the
    // layout dirty.
    if (width != layout_width_) layout_dirty_ = true;
    if (!layout_dirty_) return layout_;
    if (MeasureHolds(width)) {
        // The natural size was just measured at this width (a window sizing the edit to its
        // text): that layout is the one needed, so the text is not shaped again.
        std::swap(layout_, measure_);
        // After the swap measure_ holds the outdated layout. Its versions are set to a value the
        // counters do not reach, so NaturalSize fills it again before use.
        measure_format_version_ = ~0ull;
        measure_text_version_ = ~0ull;
    } else {
        ApplyFormat(layout_);
        pango_layout_set_text(layout_, display_.data(), static_cast<int>(display_.size()));
        pango_layout_set_width(layout_, width < 0 ? -1 : PangoUnits(width));
    }
    layout_width_ = width;
    layout_dirty_ = false;
    return layout_;
}

bool TextServices::Impl::MeasureHolds(int32_t width) const {
    if (measure_format_version_ != format_version_ || measure_text_version_ != text_version_) return false;
    // The measuring layout may have been used at several widths, so the width is asked of pango
    // itself.
    if (pango_layout_get_width(measure_) != (width < 0 ? -1 : PangoUnits(width))) return false;
    const char* text = pango_layout_get_text(measure_);
    // The shown text is compared too, so a layout with other content is refused even if the
    // versions agree.
    return text && std::string_view(text) == std::string_view(display_);
}

int32_t TextServices::Impl::AlignOffset() {
    if (layout_width_ >= 0) return 0;  // pango aligns within the wrap width
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout_, nullptr, &logical);
    // The unwrapped block is placed as a whole: text 120 wide in a client of 200 leaves 80, giving
    // 40 for centre and 80 for right. Text wider than the client starts at the left edge, where
    // scroll_x_ can reach its beginning.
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
    // The first line's height stands for all lines. Pango gives even an empty text one line, and
    // the minimum of 1 keeps KeyDown from dividing by zero when it pages.
    pango_layout_iter_get_line_yrange(iter, &y0, &y1);
    pango_layout_iter_free(iter);
    return std::max(1, PangoCeil(y1 - y0));
}

Size TextServices::Impl::ContentSize() {
    EnsureLayout();
    PangoRectangle logical;
    pango_layout_get_extents(layout_, nullptr, &logical);
    // The right edge counts, not the bare width, because an aligned text can start some way in
    // from the left.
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
    // The flag matters only if it changes the line. Pango would put this index at the start of the
    // next line, so the caret is placed at the right edge of the character before it.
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
    // One pixel wide and at least one high, in layout pixels: the client's origin, AlignOffset and
    // scrolling are not included.
    return Rect(x, y, x + 1, y + std::max(1, PangoCeil(pos.height)));
}

int32_t TextServices::Impl::HitTest(Point p, bool* at_line_end) {
    EnsureLayout();
    // Reverses the origin used in Draw: with client_.left 10, no alignment offset and scroll_x_
    // 30, a point at 50 is 70 pixels into the layout. The 64-bit start keeps the sum from
    // overflowing.
    const int32_t lx = PangoUnits(int64_t{p.x} - client_.left - AlignOffset() + scroll_x_);
    const int32_t ly = PangoUnits(int64_t{p.y} - client_.top + scroll_y_);
    int byte = 0, trailing = 0;
    pango_layout_xy_to_index(layout_, lx, ly, &byte, &trailing);
    int32_t index = IndexOfByte(byte);
    // A non-zero trailing means the far half of the character was hit, so the caret goes after its
    // whole cluster.
    if (trailing > 0) index = NextCursor(index);
    index = Snap(index, true);
    // Past the end of a wrapped line the caret stays on that line.
    if (at_line_end) {
        // This is the line of the character that was hit. If the index after it counts to another
        // line, the hit was at a wrap and the caller must keep the caret on the upper line.
        int line = 0, x = 0;
        pango_layout_index_to_line_x(layout_, byte, 0, &line, &x);
        *at_line_end = trailing > 0 && LineOf(index, false) != line;
    }
    return index;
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
    // An update area that misses the client is no failure; there is just nothing to paint.
    if (update && !client_.Intersect(*update, &clip)) return S_OK;
    if (clip.IsEmpty()) return S_OK;

    cairo_t* cr = dc->cr();
    cairo_save(cr);
    cairo_rectangle(cr, clip.left, clip.top, clip.GetWidth(), clip.GetHeight());
    cairo_clip(cr);
    // With a transparent back style the background is left as it was, for whatever lies beneath to
    // show through.
    if (back_style_ != TXTBACK_TRANSPARENT) {
        SetSourceColorRef(cr, host_->TxGetSysColor(COLOR_WINDOW));
        cairo_paint(cr);
    }
    const double ox = client_.left + AlignOffset() - scroll_x_;
    const double oy = client_.top - scroll_y_;
    const uint32_t text_color = (char_format_.dwEffects & CFE_AUTOCOLOR)
                                    ? host_->TxGetSysColor(COLOR_WINDOWTEXT)
                                    : char_format_.crTextColor;
    // The selection shows whenever the edit has the focus; without it, TXTBIT_HIDESELECTION
    // decides.
    const bool show_selection =
        SelMin() != SelMax() && (focused_ || !(props_ & TXTBIT_HIDESELECTION));
    // Pango counts in bytes, so the selection is converted once here. EnsureLayout above has made
    // the map current.
    const int32_t sel_lo = byte_of_[SelMin()], sel_hi = byte_of_[SelMax()];

    // Only the lines inside the clip are drawn; the selection band and its text colour go
    // line by line as well.
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
        int y0 = 0, y1 = 0;
        pango_layout_iter_get_line_yrange(iter, &y0, &y1);
        const double top = oy + static_cast<double>(y0) / PANGO_SCALE;
        const double bottom = oy + static_cast<double>(y1) / PANGO_SCALE;
        // In a do-while loop continue goes to the condition, so the iterator still moves to the
        // next line.
        if (bottom < clip.top) continue;
        // Lines come from top to bottom, so all that follow lie below the clip as well.
        if (top > clip.bottom) break;
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        const double baseline = oy + static_cast<double>(pango_layout_iter_get_baseline(iter)) / PANGO_SCALE;
        const double lx = ox + static_cast<double>(logical.x) / PANGO_SCALE;

        // The whole line is drawn in the normal colour first; the selected part is painted over it
        // below.
        SetSourceColorRef(cr, text_color);
        cairo_move_to(cr, lx, baseline);
        pango_cairo_show_layout_line(cr, line);

        const int32_t line_end = line->start_index + line->length;
        if (!show_selection || sel_hi <= line->start_index || sel_lo > line_end) continue;
        int* ranges = nullptr;
        int n_ranges = 0;
        // Text of mixed direction can split one selection into several bands, returned as pairs of
        // left and right edges. The selection is cut to this line before asking.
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
            // The bands become the clip, then the entire line is drawn again in the highlight
            // colour. Glyphs cut by the selection's edge thus change colour exactly there, without
            // being shaped anew.
            cairo_clip(cr);
            SetSourceColorRef(cr, host_->TxGetSysColor(COLOR_HIGHLIGHT));
            cairo_paint(cr);
            SetSourceColorRef(cr, host_->TxGetSysColor(COLOR_HIGHLIGHTTEXT));
            cairo_move_to(cr, lx, baseline);
            pango_cairo_show_layout_line(cr, line);
            // Takes the band clip away again, or the next line would be drawn within it.
            cairo_restore(cr);
        }
        // Pango allocates the array for the caller; freeing null is allowed when there was none.
        g_free(ranges);
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    cairo_restore(cr);
    return S_OK;
}

HRESULT TextServices::Impl::NaturalSize(int32_t* width, int32_t* height) {
    if (!width || !height) return E_INVALIDARG;
    EnsureMaps();
    // The width is both input and output: a positive value is the wrap width if word wrap is on,
    // otherwise the text is measured unwrapped. The caller's value is overwritten with the result.
    const int32_t wrap = (*width > 0 && WordWrap()) ? *width : -1;
    PangoLayout* layout = nullptr;
    if (!layout_dirty_ && wrap == layout_width_) {
        layout = layout_;
    } else {
        // Format, text and width are set separately, so measuring the same text at another width
        // changes the width alone. The versions left here let EnsureLayout take this layout over.
        if (measure_format_version_ != format_version_) {
            ApplyFormat(measure_);
            measure_format_version_ = format_version_;
            // A change of format makes the text be set again as well.
            measure_text_version_ = ~0ull;
        }
        if (measure_text_version_ != text_version_) {
            pango_layout_set_text(measure_, display_.data(), static_cast<int>(display_.size()));
            measure_text_version_ = text_version_;
        }
        pango_layout_set_width(measure_, wrap < 0 ? -1 : PangoUnits(wrap));
        layout = measure_;
    }
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    *width = PangoCeil(logical.x + logical.width);
    *height = PangoCeil(logical.height);
    return S_OK;
}

}  // namespace ui
