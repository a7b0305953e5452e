/*
 * Adds a caption to the base class it is given: setters store text, style and colours and ask for
 * a new layout or a repaint, EstimateText measures, and PaintText draws. Measuring and drawing
 * share two members: text_style_, whose single-line bit both refresh from single_line_, and
 * measured_text_, which EstimateText fills and DrawTextOnce hands to the context. Literal text
 * wins over the string id. Attributes not recognised here go on to the base.
 */
#pragma once
// Text on a control: a text or a language-string id, a font id, text-format flags, padding,
// per-state text colours, measuring for automatic sizes and drawing. One template over the
// plain control (`Label`) and over the box (`LabelBox`, a container with a caption).
//
// Ownership and thread: as the base.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>

#include "ui/attribute_values.h"
#include "ui/box.h"
#include "ui/control.h"
#include "ui/dpi_scale.h"
#include "ui/render_context.h"
#include "ui/skin_registry.h"
#include "ui/string_helper.h"
#include "ui/string_table.h"
#include "ui/window.h"

namespace ui {

// Applies the words of an "align" value to a text style. Words are found as substrings, so
// "vcenter" also centres horizontally; "left_vcenter" is the left-aligned, vertically centred one.
inline uint32_t ApplyAlignWords(uint32_t style, const std::u16string& value) {
    auto has = [&value](const char16_t* word) { return value.find(word) != std::u16string::npos; };
    // Has to be tested first: this value also contains "left", "center" and "vcenter", and the
    // steps below would centre it horizontally.
    if (has(u"left_vcenter")) return (style & ~0x3u) | 0x24u;
    // The words take effect in this fixed order, whatever their order in the value, each working
    // on the bits the earlier ones left: from 0x20, "right bottom" gives 0x2 after right and 0x2A
    // after bottom.
    if (has(u"left")) style &= ~0x27u;
    if (has(u"center")) style = (style & ~0x2u) | 0x1u;
    if (has(u"right")) style = (style & ~0x25u) | 0x2u;
    if (has(u"top")) style = (style & ~0xCu) | 0x20u;
    if (has(u"vcenter")) style = (style & ~0x8u) | 0x25u;
    if (has(u"bottom")) style = (style & ~0x4u) | 0x28u;
    return style;
}

// The ARGB of a colour name; 0 (nothing drawn) for an empty or unknown name.
inline uint32_t TextColorArgb(const std::u16string& name) {
    return name.empty() ? 0 : SkinRegistry::GetTextColor(name);
}

// The context text is measured with: the window's, or a scratch one for a control not yet in a
// window. `kept` receives what the window's context may draw the text from.
inline Rect MeasureControlText(Window* window, const std::u16string& text, const std::u16string& font_id,
                               uint32_t style, int width, std::shared_ptr<const MeasuredText>* kept = nullptr) {
    if (window && window->GetRenderContext())
        return window->GetRenderContext()->MeasureText(text, font_id, style, width, kept);
    // The scratch context is not asked for anything to keep, and an older result may describe
    // another text or style, so it is dropped.
    if (kept) kept->reset();
    std::unique_ptr<IRenderContext> scratch = SkinRegistry::CreateRenderContext();
    return scratch ? scratch->MeasureText(text, font_id, style, width) : Rect();
}

// T supplies the position, the fixed sizes, the control state and the hot-fade values. They are
// reached through this-> because names in a base that depends on T are not found without it.
template <typename T>
class LabelTemplate : public T {
public:
    // DT_SINGLELINE here agrees with the initial true of single_line_, which decides that bit at
    // each measure and paint.
    static constexpr uint32_t kDefaultStyle = DT_SINGLELINE | DT_NOCLIP | DT_END_ELLIPSIS;

    LabelTemplate() {
        // A plain label takes the size of its text; a box with a caption stretches.
        const int32_t size = std::is_same_v<T, Box> ? PlaceHolder::kStretch : PlaceHolder::kAuto;
        this->fixed_width_ = size;
        this->fixed_height_ = size;
        // Hot and Pushed get no entry, so PaintText falls back to the normal colour until one is
        // set.
        text_colors_[ControlState::Normal] = SkinRegistry::GetDefaultTextColorName();
        text_colors_[ControlState::Disabled] = SkinRegistry::GetDefaultDisabledTextColorName();
    }

    // The id is looked up at each call and only while the literal text is empty; the result is not
    // stored in the label.
    virtual std::u16string GetText() const {
        if (text_.empty() && !text_id_.empty()) return StringTable::GetInstance().GetStringById(text_id_);
        return text_;
    }
    virtual std::string GetUTF8Text() const {
        std::string out;
        StringHelper::UnicodeToUtf8(GetText(), out);
        return out;
    }
    // Setting an empty text brings the string id back into use, if there is one.
    virtual void SetText(const std::u16string& text) {
        if (text == text_) return;
        text_ = text;
        TextChanged();
    }
    virtual void SetUTF8Text(const std::string& text) {
        std::u16string wide;
        StringHelper::Utf8ToUtf16(text.c_str(), wide);
        SetText(wide);
    }
    virtual void SetTextId(const std::u16string& id) {
        if (id == text_id_) return;
        text_id_ = id;
        TextChanged();
    }
    virtual void SetUTF8TextId(const std::string& id) {
        std::u16string wide;
        StringHelper::Utf8ToUtf16(id.c_str(), wide);
        SetTextId(wide);
    }
    std::u16string GetTextId() const { return text_id_; }

    uint32_t GetTextStyle() const { return text_style_; }
    // The DT_SINGLELINE bit passed here lasts only until the next measure or paint of a non-empty
    // text; SetSingleLine is the way to change it.
    void SetTextStyle(uint32_t style) {
        text_style_ = style;
        this->Invalidate();
    }
    std::u16string GetFont() const { return font_id_; }
    void SetFont(const std::u16string& id) {
        font_id_ = id;
        this->Invalidate();
    }
    bool IsSingleLine() const { return single_line_; }
    void SetSingleLine(bool single) {
        if (single == single_line_) return;
        single_line_ = single;
        this->Invalidate();
    }
    bool IsLineLimit() const { return line_limit_; }
    void SetLineLimit(bool limit) {
        if (limit == line_limit_) return;
        line_limit_ = limit;
        this->Invalidate();
    }
    bool IsClearType() const { return clear_type_; }
    Rect GetTextPadding() const { return text_padding_; }
    // Takes unscaled pixels. GetTextPadding returns the scaled values, so passing its result back
    // in would scale them twice while scaling is on.
    void SetTextPadding(Rect padding) {
        DpiScale::GetInstance().ScaleRect(padding);
        text_padding_ = padding;
        this->ArrangeOrInvalidate();
    }

    std::u16string GetStateTextColor(ControlState state) const {
        auto it = text_colors_.find(state);
        return it == text_colors_.end() ? std::u16string() : it->second;
    }
    // A hot colour also calls EnableHotFade, which is why SetAttribute sends the hot colour here
    // and the other states to SetStateTextColorPlain.
    void SetStateTextColor(ControlState state, const std::u16string& color) {
        if (state == ControlState::Hot) this->EnableHotFade();
        text_colors_[state] = color;
        this->Invalidate();
    }

    // A hot text colour alone is enough; without one the base decides.
    bool HasHotLook() override { return !GetStateTextColor(ControlState::Hot).empty() || T::HasHotLook(); }

    void SetAttribute(const std::u16string& name, const std::u16string& value) override {
        // Only the exact text "true" switches a flag on; any other value, an empty one included,
        // switches it off.
        const bool on = value == u"true";
        if (name == u"align") {
            text_style_ = ApplyAlignWords(text_style_, value);
        } else if (name == u"endellipsis") {
            text_style_ = on ? (text_style_ | DT_END_ELLIPSIS) : (text_style_ & ~DT_END_ELLIPSIS);
        } else if (name == u"linelimit") {
            SetLineLimit(on);
        } else if (name == u"singleline") {
            SetSingleLine(on);
        } else if (name == u"text") {
            SetText(value);
        } else if (name == u"textid") {
            SetTextId(value);
        } else if (name == u"font") {
            SetFont(value);
        } else if (name == u"normaltextcolor") {
            SetStateTextColorPlain(ControlState::Normal, value);
        } else if (name == u"hottextcolor") {
            SetStateTextColor(ControlState::Hot, value);
        } else if (name == u"pushedtextcolor") {
            SetStateTextColorPlain(ControlState::Pushed, value);
        } else if (name == u"disabledtextcolor") {
            SetStateTextColorPlain(ControlState::Disabled, value);
        } else if (name == u"textpadding") {
            int32_t v[4] = {0, 0, 0, 0};
            AttributeValue::ReadList(value, v, 4);
            SetTextPadding(Rect(v[0], v[1], v[2], v[3]));
        } else if (name == u"cleartype") {
            clear_type_ = on;
        } else {
            T::SetAttribute(name, value);
        }
    }

    // Gives the text size plus the padding; an empty text takes no room, not even for its padding.
    // A fixed width of zero or more is passed on as the measuring width, and a negative one is
    // replaced by 0. need_estimate is set to true in one case and otherwise left as the caller had
    // it.
    Size EstimateText(Size available, bool& need_estimate) override {
        text_style_ = single_line_ ? (text_style_ | DT_SINGLELINE) : (text_style_ & ~DT_SINGLELINE);
        const std::u16string text = GetText();
        if (text.empty()) return Size{0, 0};
        const int32_t fixed_width = this->fixed_width_;
        Rect measured = MeasureControlText(this->GetWindow(), text, font_id_, text_style_,
                                           fixed_width >= 0 ? fixed_width : 0, &measured_text_);
        const int32_t padding_x = SatAdd(text_padding_.left, text_padding_.right);
        const int32_t padding_y = SatAdd(text_padding_.top, text_padding_.bottom);
        int32_t width = measured.GetWidth();
        if (this->fixed_height_ == PlaceHolder::kAuto && !single_line_ && fixed_width == PlaceHolder::kAuto &&
            this->max_width_ == PlaceHolder::kStretch) {
            // The height hangs on the width the layout will give.
            need_estimate = true;
            const int32_t room = SatAdd(available.cx, -padding_x);
            // Text 300 wide with 200 available and padding of 10 on both sides has a room of 180:
            // it is measured again at 180, and the returned width is 200. When the padding alone
            // exceeds the space, room is negative; measuring then uses 0, and adding the padding
            // back still gives the available width.
            if (width > room) {
                // No holder is passed this time, so measured_text_ keeps what the first
                // measurement left.
                measured = MeasureControlText(this->GetWindow(), text, font_id_, text_style_, std::max(room, 0));
                width = room;
            }
        }
        return Size{SatAdd(padding_x, width), SatAdd(padding_y, measured.GetHeight())};
    }

    void PaintText(IRenderContext* context) override {
        const std::u16string text = GetText();
        if (text.empty()) return;
        const Rect rect = TextRect();
        ControlState state = this->state_;
        auto color_of = [this](ControlState s) { return GetStateTextColor(s); };
        // Missing colours fall back step by step, and the order matters: Pushed becomes Hot, and
        // the next line can turn that Hot into Normal. Disabled goes straight to Normal.
        if (state == ControlState::Pushed && color_of(state).empty()) state = ControlState::Hot;
        if (state == ControlState::Hot && color_of(state).empty()) state = ControlState::Normal;
        if (state == ControlState::Disabled && color_of(state).empty()) state = ControlState::Normal;
        text_style_ = single_line_ ? (text_style_ | DT_SINGLELINE) : (text_style_ & ~DT_SINGLELINE);
        const std::u16string hot = color_of(ControlState::Hot);
        // The state tested is the one after the fallback, so a pushed label that has a hot colour
        // but no pushed one fades as well. The normal text is drawn opaque and the hot text over
        // it, stronger as hot_alpha_ rises.
        if (this->IsFadeHot() && (state == ControlState::Normal || state == ControlState::Hot) &&
            !hot.empty()) {
            const std::u16string normal = color_of(ControlState::Normal);
            if (!normal.empty()) DrawTextOnce(context, rect, text, normal, 255);
            // Without the clamp the cast to uint8_t would wrap, and 256 would draw as 0.
            const int32_t alpha = std::clamp(this->hot_alpha_, 0, 255);
            if (alpha > 0) DrawTextOnce(context, rect, text, hot, static_cast<uint8_t>(alpha));
            return;
        }
        DrawTextOnce(context, rect, text, color_of(state), 255);
    }

protected:
    // The sum is formed in 64 bits and then clamped, so INT32_MAX plus 1 stays INT32_MAX instead
    // of overflowing.
    static int32_t SatAdd(int64_t a, int64_t b) {
        const int64_t s = a + b;
        return static_cast<int32_t>(std::clamp<int64_t>(s, INT32_MIN, INT32_MAX));
    }
    // The position less the padding.
    Rect TextRect() const {
        const Rect& pos = this->pos_;
        // Right and bottom padding are widened before the minus sign, since the negation of
        // INT32_MIN does not fit 32 bits.
        return Rect(SatAdd(pos.left, text_padding_.left), SatAdd(pos.top, text_padding_.top),
                    SatAdd(pos.right, -int64_t{text_padding_.right}), SatAdd(pos.bottom, -int64_t{text_padding_.bottom}));
    }
    // With line_limit_off the line limit is off and clear type on, whatever the members say.
    // measured_text_ may be null here, as it is before any measurement and after one made with a
    // scratch context.
    void DrawTextOnce(IRenderContext* context, const Rect& rect, const std::u16string& text,
                      const std::u16string& color, uint8_t alpha, bool line_limit_off = false) {
        context->DrawText(rect, text, TextColorArgb(color), font_id_, text_style_, alpha,
                          line_limit_off ? false : line_limit_, line_limit_off ? true : clear_type_,
                          measured_text_.get());
    }
    void SetStateTextColorPlain(ControlState state, const std::u16string& color) {
        text_colors_[state] = color;
        this->Invalidate();
    }
    // A new text can change an automatic size, so a repaint alone would not be enough.
    void TextChanged() { this->ArrangeOrInvalidate(); }

    std::u16string font_id_;
    uint32_t text_style_ = kDefaultStyle;
    bool single_line_ = true;
    bool line_limit_ = false;
    Rect text_padding_;
    std::u16string text_;
    std::u16string text_id_;
    // Holds colour names rather than ARGB values; DrawTextOnce looks the name up at each draw.
    std::map<ControlState, std::u16string> text_colors_;
    bool clear_type_ = true;
    // The text as last measured, for drawing it without shaping it again.
    std::shared_ptr<const MeasuredText> measured_text_;
};

using Label = LabelTemplate<Control>;
using LabelBox = LabelTemplate<Box>;

// Keeps including files from instantiating these members themselves; label.cpp has the matching
// definitions, and the two lists must name the same types.
extern template class LabelTemplate<Control>;
extern template class LabelTemplate<Box>;

}  // namespace ui
