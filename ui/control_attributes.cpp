// A control's skin attributes: the table of the names a skin sets, and the attribute lists of
// classes and events.

#include "ui/attribute_table.h"
#include "ui/attribute_values.h"
#include "ui/control.h"
#include "ui/dpi_scale.h"
#include "ui/skin_registry.h"
#include "ui/string_helper.h"
#include "ui/window.h"

namespace ui {

// In the order the names are tested.
const AttributeRow<Control> Control::kAttributes[] = {
    {u"class", [](auto& c, auto& v) { c.ApplyClass(v); }},
    {u"halign",
     [](auto& c, auto& v) {
         // A value that matches none of the three words leaves the alignment as it was. The field
         // is written directly, so this row itself asks for no new layout.
         if (v == u"left") c.hor_align_ = HorAlign::kLeft;
         else if (v == u"center") c.hor_align_ = HorAlign::kCenter;
         else if (v == u"right") c.hor_align_ = HorAlign::kRight;
     }},
    {u"valign",
     [](auto& c, auto& v) {
         if (v == u"top") c.ver_align_ = VerAlign::kTop;
         else if (v == u"center") c.ver_align_ = VerAlign::kCenter;
         else if (v == u"bottom") c.ver_align_ = VerAlign::kBottom;
     }},
    {u"margin", [](auto& c, auto& v) { c.SetMargin(AttributeValue::ToRect(v), true); }},
    {u"bkcolor", [](auto& c, auto& v) { c.SetBkColor(AttributeValue::ToColorName(v)); }},
    {u"bkcolor1", [](auto& c, auto& v) { c.SetBkColor(AttributeValue::ToColorName(v)); }},
    {u"bordersize",
     [](auto& c, auto& v) {
         // The comma decides the form: "2" is one width for the whole frame, "1,0,1,0" is one
         // width per edge. PaintBorder looks at the per-edge sizes first and uses the single width
         // only when none of them is above zero.
         if (v.find(u',') == std::u16string::npos) {
             c.SetBorderSize(AttributeValue::ToInt(v));
         } else {
             c.SetBorderSizes(AttributeValue::ToRect(v));
         }
     }},
    {u"borderround", [](auto& c, auto& v) { c.SetBorderRound(AttributeValue::ToSize(v)); }},
    {u"width", [](auto& c, auto& v) { c.SetFixedWidth(AttributeValue::ToSizeValue(v), true, true); }},
    {u"height", [](auto& c, auto& v) { c.SetFixedHeight(AttributeValue::ToSizeValue(v), true); }},
    {u"maxwidth", [](auto& c, auto& v) { c.SetMaxWidth(AttributeValue::ToSizeValue(v)); }},
    {u"maxheight", [](auto& c, auto& v) { c.SetMaxHeight(AttributeValue::ToSizeValue(v)); }},
    {u"state",
     [](auto& c, auto& v) {
         // An unknown word falls through all four tests and the control keeps its state.
         if (v == u"normal") c.SetState(ControlState::Normal);
         else if (v == u"hot") c.SetState(ControlState::Hot);
         else if (v == u"pushed") c.SetState(ControlState::Pushed);
         else if (v == u"disabled") c.SetState(ControlState::Disabled);
     }},
    {u"cursortype",
     [](auto& c, auto& v) {
         if (v == u"arrow") c.cursor_type_ = CursorType::Arrow;
         else if (v == u"hand") c.cursor_type_ = CursorType::Hand;
         else if (v == u"ibeam") c.cursor_type_ = CursorType::IBeam;
     }},
    {u"renderoffset",
     [](auto& c, auto& v) {
         // Both coordinates are scaled before the setter gets them, so a skin gives the offset in
         // unscaled units.
         const Point p = AttributeValue::ToPoint(v);
         c.SetRenderOffset(Point{Scaled(p.x), Scaled(p.y)});
     }},
    {u"normalcolor", [](auto& c, auto& v) { c.SetStateColor(ControlState::Normal, v); }},
    {u"hotcolor", [](auto& c, auto& v) { c.SetStateColor(ControlState::Hot, v); }},
    {u"pushedcolor", [](auto& c, auto& v) { c.SetStateColor(ControlState::Pushed, v); }},
    {u"disabledcolor", [](auto& c, auto& v) { c.SetStateColor(ControlState::Disabled, v); }},
    {u"bordercolor", [](auto& c, auto& v) { c.SetBorderColor(v); }},
    {u"leftbordersize",
     [](auto& c, auto& v) {
         // EditExtras gives the writable extras, and only this edge changes while the other three
         // keep their sizes. With the others at zero, leftbordersize="1" makes PaintBorder draw
         // the left line alone and ignore border_size_. The field is written without a setter, so
         // the row has to ask for the repaint itself.
         c.EditExtras().border_sizes.left = Scaled(AttributeValue::ToInt(v));
         c.Invalidate();
     }},
    {u"topbordersize",
     [](auto& c, auto& v) {
         c.EditExtras().border_sizes.top = Scaled(AttributeValue::ToInt(v));
         c.Invalidate();
     }},
    {u"rightbordersize",
     [](auto& c, auto& v) {
         c.EditExtras().border_sizes.right = Scaled(AttributeValue::ToInt(v));
         c.Invalidate();
     }},
    {u"bottombordersize",
     [](auto& c, auto& v) {
         c.EditExtras().border_sizes.bottom = Scaled(AttributeValue::ToInt(v));
         c.Invalidate();
     }},
    {u"bkimage", [](auto& c, auto& v) { c.SetBkImage(v); }},
    {u"minwidth", [](auto& c, auto& v) { c.SetMinWidth(AttributeValue::ToInt(v)); }},
    {u"minheight", [](auto& c, auto& v) { c.SetMinHeight(AttributeValue::ToInt(v)); }},
    {u"name", [](auto& c, auto& v) { c.SetName(v); }},
    {u"tooltiptext", [](auto& c, auto& v) { c.SetToolTipText(v); }},
    {u"tooltiptextid", [](auto& c, auto& v) { c.SetToolTipTextId(v); }},
    {u"dataid", [](auto& c, auto& v) { c.SetDataID(v); }},
    {u"enabled", [](auto& c, auto& v) { c.SetEnabled(AttributeValue::ToBool(v)); }},
    {u"mouse", [](auto& c, auto& v) { c.SetMouseEnabled(AttributeValue::ToBool(v)); }},
    {u"keyboard", [](auto& c, auto& v) { c.SetKeyboardEnabled(AttributeValue::ToBool(v)); }},
    {u"visible", [](auto& c, auto& v) { c.SetVisible(AttributeValue::ToBool(v)); }},
    {u"fadevisible", [](auto& c, auto& v) { c.SetFadeVisible(AttributeValue::ToBool(v)); }},
    {u"float",
     [](auto& c, auto& v) {
         // Repeating the current value must not cost a layout pass, so the work is done only on a
         // real change. The flag is stored before the generation is bumped and the ancestor
         // arranged, so that the layout that follows sees the new value.
         const bool is_float = AttributeValue::ToBool(v);
         if (is_float != c.float_) {
             c.float_ = is_float;
             BumpLayoutGeneration();
             c.ArrangeAncestor();
         }
     }},
    {u"menu", [](auto& c, auto& v) { c.SetContextMenuUsed(AttributeValue::ToBool(v)); }},
    {u"cache", [](auto& c, auto& v) { c.SetCachedPainting(AttributeValue::ToBool(v)); }},
    {u"nofocus", [](auto& c, auto&) { c.SetNoFocus(); }},
    {u"alpha", [](auto& c, auto& v) { c.SetAlpha(AttributeValue::ToInt(v)); }},
    {u"normalimage", [](auto& c, auto& v) { c.SetStateImage(ControlState::Normal, v); }},
    {u"hotimage", [](auto& c, auto& v) { c.SetStateImage(ControlState::Hot, v); }},
    {u"pushedimage", [](auto& c, auto& v) { c.SetStateImage(ControlState::Pushed, v); }},
    {u"disabledimage", [](auto& c, auto& v) { c.SetStateImage(ControlState::Disabled, v); }},
    {u"forenormalimage", [](auto& c, auto& v) { c.SetForeStateImage(ControlState::Normal, v); }},
    {u"forehotimage", [](auto& c, auto& v) { c.SetForeStateImage(ControlState::Hot, v); }},
    {u"forepushedimage", [](auto& c, auto& v) { c.SetForeStateImage(ControlState::Pushed, v); }},
    {u"foredisabledimage", [](auto& c, auto& v) { c.SetForeStateImage(ControlState::Disabled, v); }},
    {u"fadealpha", [](auto& c, auto& v) { c.GetAnimator().SetFadeAlpha(AttributeValue::ToBool(v)); }},
    {u"fadehot", [](auto& c, auto& v) { c.GetAnimator().SetFadeHot(AttributeValue::ToBool(v)); }},
    {u"fadewidth", [](auto& c, auto& v) { c.GetAnimator().SetFadeWidth(AttributeValue::ToBool(v)); }},
    {u"fadeheight", [](auto& c, auto& v) { c.GetAnimator().SetFadeHeight(AttributeValue::ToBool(v)); }},
    {u"fadeinoutxfromleft", [](auto& c, auto& v) { c.GetAnimator().SetFadeInOutX(AttributeValue::ToBool(v), false); }},
    {u"fadeinoutxfromright", [](auto& c, auto& v) { c.GetAnimator().SetFadeInOutX(AttributeValue::ToBool(v), true); }},
    {u"fadeinoutyfromtop", [](auto& c, auto& v) { c.GetAnimator().SetFadeInOutY(AttributeValue::ToBool(v), false); }},
    {u"fadeinoutyfrombottom", [](auto& c, auto& v) { c.GetAnimator().SetFadeInOutY(AttributeValue::ToBool(v), true); }},
    {u"receivepointer", [](auto& c, auto& v) { c.SetReceivePointerMsg(AttributeValue::ToBool(v)); }},
};

// The "class" row leads back here: ApplyClass finds the attribute list of each class and
// ApplyAttributeList calls SetAttribute for each pair in it. A class list can therefore name
// further classes.
void Control::SetAttribute(const std::u16string& name, const std::u16string& value) {
    ApplyAttributeRow(kAttributes, *this, name, value);
}

// Class names are separated by blanks and applied from left to right, so where two classes set the
// same attribute the value of the later one is applied last. A name with no list in either place
// is skipped and the rest still apply.
void Control::ApplyClass(const std::u16string& classes) {
    for (const std::u16string& name : StringHelper::Split(classes, u" ")) {
        std::u16string list = SkinRegistry::GetClassAttributes(name);
        // The window's list is only a fallback: a class found in the registry hides one of the
        // same name in the window, and the two are not merged. A control that has no window yet
        // gets the registry's classes only.
        if (list.empty() && GetWindow()) list = GetWindow()->GetClassAttributeList(name);
        if (!list.empty()) ApplyAttributeList(list);
    }
}

// Reads pairs of the form name="value" with exactly one blank between them. In width="10"
// height="20" the first round finds eq at 5 and close at 9, sets width to 10, and moves pos over
// the blank at 10 to the h at 11. Parsing ends without a message at the first text that breaks the
// form, and pairs already applied stay applied.
void Control::ApplyAttributeList(const std::u16string& list) {
    size_t pos = 0;
    while (pos < list.size()) {
        const size_t eq = list.find(u'=', pos);
        if (eq == std::u16string::npos) return;
        if (eq + 1 >= list.size() || list[eq + 1] != u'"') return;
        // The value runs to the next quote and there is no escape, so it may hold blanks and
        // equals signs but not a double quote. With "" the quote is found at eq + 2 and an empty
        // value is passed on.
        const size_t close = list.find(u'"', eq + 2);
        if (close == std::u16string::npos) return;
        // Setting an attribute can end in the destruction of this control. The flag has to be
        // taken before the call, and once it has expired the loop leaves without touching a
        // member.
        const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
        SetAttribute(list.substr(pos, eq - pos), list.substr(eq + 2, close - eq - 2));
        if (alive.expired()) return;
        pos = close + 1;
        // One blank and more text, or the list ends.
        if (pos >= list.size() || list[pos] != u' ') return;
        // A list that ends in one blank leaves pos equal to its size, which ends the loop. A
        // second blank would become the first character of the next name.
        ++pos;
    }
}

bool Control::ApplyAttributeListTo(const std::u16string& receiver, const std::u16string& list) {
    Window* window = GetWindow();
    if (!window) return true;
    Control* target = nullptr;
    // The length is tested first because two characters are read; a bare "./" passes and searches
    // for an empty name.
    if (receiver.size() >= 2 && receiver[0] == u'.' && (receiver[1] == u'\\' || receiver[1] == u'/')) {
        target = window->FindSubControl(this, receiver.substr(2));
    } else {
        target = window->FindControl(receiver);
    }
    // The list may destroy the target, and this control along with it, so no member is used after
    // this call.
    if (target) target->ApplyAttributeList(list);
    return true;
}

// The receiver is looked up each time the callback runs, not when it is bound, so a target that is
// created or replaced later is still found.
EventCallback Control::BindApplyAttributeListTo(const std::u16string& receiver,
                                                const std::u16string& list) {
    // The callback outlives this call, so both strings are captured by value; the raw this pointer
    // relies on ToWeakCallback to tie the callback to the control's lifetime.
    return ToWeakCallback([this, receiver, list](EventArgs*) {
        return ApplyAttributeListTo(receiver, list);
    });
}

}  // namespace ui
