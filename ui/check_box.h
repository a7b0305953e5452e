/*
 * Adds a two-state flag to the button and switches painting by it. Activation and the "selected"
 * attribute both go through Selected(), which changes the flag, tells the window and repaints.
 * While the flag is off, painting is left to the base classes; while it is on, the selected
 * colours, images and text colour are used. Attribute names that carry a state are split by
 * StateSuffix, and names not known here go on to the button.
 */
#pragma once
// A button with a selected flag: its own background and foreground images (image groups 2 and
// 3), state colours and text colour while selected. Activation toggles the flag and raises
// Select or Unselect, never Click. `CheckBox` over the plain control, `CheckBoxBox` over the box.

#include <utility>

#include "ui/button.h"

namespace ui {

// Base members are reached through `this->` because the base depends on T and its names are not
// looked up otherwise.
template <typename T>
class CheckBoxTemplate : public ButtonTemplate<T> {
public:
    static constexpr int kSelectedImages = 2;
    static constexpr int kSelectedForeImages = 3;

    bool IsSelected() const { return selected_; }
    // Events go out only with notify and a window.
    virtual void Selected(bool select, bool notify = true) {
        // Setting the same value again raises no event and causes no repaint.
        if (select == selected_) return;
        // The flag changes before the event goes out, so a handler that asks IsSelected() gets the
        // new state.
        selected_ = select;
        if (notify) {
            // A handler may destroy the control: then nothing of it is touched again.
            const std::weak_ptr<vbase::WeakFlag> alive = this->GetWeakFlag();
            NotifySelection(select);
            if (alive.expired()) return;
        }
        this->Invalidate();
    }

    std::u16string GetSelectedTextColor() const { return selected_text_color_; }
    void SetSelectedTextColor(const std::u16string& color) {
        selected_text_color_ = color;
        this->Invalidate();
    }
    // A state without an entry gives an empty string, and the lookup adds nothing to the map.
    std::u16string GetSelectedStateColor(ControlState state) const {
        auto it = selected_colors_.find(state);
        return it == selected_colors_.end() ? std::u16string() : it->second;
    }
    void SetSelectedStateColor(ControlState state, const std::u16string& color) {
        selected_colors_[state] = color;
        this->Invalidate();
    }
    std::u16string GetSelectedStateImage(ControlState state) const {
        return this->GetStateImage(state, kSelectedImages);
    }
    void SetSelectedStateImage(ControlState state, const std::u16string& image) {
        this->EditExtras().state_images[kSelectedImages][state].SetImageString(image);
        this->ArrangeOrInvalidate();
    }
    void SetSelectedForeStateImage(ControlState state, const std::u16string& image) {
        this->EditExtras().state_images[kSelectedForeImages][state].SetImageString(image);
        this->ArrangeOrInvalidate();
    }

    // The background image comes first, then the ordinary state images, then the selected ones,
    // each in the order of kStates. Foreground images are not considered, and null means that no
    // image has a file.
    ImageSpec* GetSizingImage() override {
        if (this->HasBkImageFile()) return &this->extras_->bk_image;
        for (int group : {0, kSelectedImages}) {
            for (ControlState state : kStates) {
                ImageSpec* image = this->GetStateImageSpec(state, group);
                if (image && !image->file.empty()) return image;
            }
        }
        return nullptr;
    }

    void Activate() override {
        if (!this->CanActivate()) return;
        Selected(!selected_, true);
    }

    // A selected hot colour counts even while the control is not selected.
    bool HasHotLook() override {
        return !GetSelectedStateColor(ControlState::Hot).empty() || ButtonTemplate<T>::HasHotLook();
    }

    void SetAttribute(const std::u16string& name, const std::u16string& value) override {
        if (name == u"selected") {
            // Notification is on, so a skin that sets this on a control with a window raises the
            // event; any value but "true" unselects.
            Selected(value == u"true", true);
        } else if (name == u"selectedtextcolor") {
            SetSelectedTextColor(value);
        } else if (ControlState state; StateSuffix(name, u"selected", u"image", state)) {
            // The order of the tests does not matter for "selectedforehotimage": this branch sees
            // "forehot" as the middle, which is no state, and the next one sees "hot".
            SetSelectedStateImage(state, value);
        } else if (StateSuffix(name, u"selectedfore", u"image", state)) {
            SetSelectedForeStateImage(state, value);
        } else if (StateSuffix(name, u"selected", u"color", state)) {
            SetSelectedStateColor(state, value);
        } else {
            ButtonTemplate<T>::SetAttribute(name, value);
        }
    }

    void PaintStateColor(IRenderContext* context) override {
        if (!selected_) {
            T::PaintStateColor(context);
            return;
        }
        // The base's colour rules over the selected colours.
        std::swap(this->EditExtras().state_colors, selected_colors_);
        T::PaintStateColor(context);
        // The second swap puts the ordinary colours back. Without it they would stay in
        // selected_colors_, and the next unselected painting would use the selected ones.
        std::swap(this->EditExtras().state_colors, selected_colors_);
    }

    void PaintStateImage(IRenderContext* context) override {
        if (!selected_) {
            T::PaintStateImage(context);
            return;
        }
        // The foreground group is painted second, so it lies over the background group.
        this->PaintStateImages(context, kSelectedImages);
        this->PaintStateImages(context, kSelectedForeImages);
    }

    void PaintText(IRenderContext* context) override {
        if (!selected_) {
            ButtonTemplate<T>::PaintText(context);
            return;
        }
        const std::u16string text = this->GetText();
        if (text.empty()) return;
        std::u16string color;
        if (this->IsEnabled()) {
            // While selected, the hot and pushed text colours are not used: an enabled control
            // takes its selected colour or, if that is empty, the normal one.
            color = selected_text_color_.empty() ? this->GetStateTextColor(ControlState::Normal) : selected_text_color_;
        } else {
            color = this->GetStateTextColor(ControlState::Disabled);
        }
        this->DrawTextOnce(context, this->TextRect(), text, color, 255, true);
    }

protected:
    static constexpr ControlState kStates[] = {ControlState::Normal, ControlState::Hot, ControlState::Pushed,
                                               ControlState::Disabled};

    // Reads "<prefix><state><suffix>" names: selectedhotimage, selectedforenormalimage, ...
    static bool StateSuffix(const std::u16string& name, std::u16string_view prefix, std::u16string_view suffix,
                            ControlState& state) {
        static constexpr std::pair<std::u16string_view, ControlState> kNames[] = {
            {u"normal", ControlState::Normal},
            {u"hot", ControlState::Hot},
            {u"pushed", ControlState::Pushed},
            {u"disabled", ControlState::Disabled}};
        const std::u16string_view n(name);
        // The middle part must not be empty: "selectedimage" has 13 characters, just 8 + 5, and is
        // refused. The same test keeps the lengths below from wrapping around.
        if (n.size() <= prefix.size() + suffix.size() || n.substr(0, prefix.size()) != prefix ||
            n.substr(n.size() - suffix.size()) != suffix)
            return false;
        const std::u16string_view middle = n.substr(prefix.size(), n.size() - prefix.size() - suffix.size());
        for (const auto& [word, s] : kNames) {
            if (middle == word) {
                // `state` is written only on a match, so a failed call leaves it unset.
                state = s;
                return true;
            }
        }
        return false;
    }

    // A control without a window changes its flag silently.
    void NotifySelection(bool select) {
        if (Window* window = this->GetWindow())
            window->NotifyControl(this, select ? EventKind::Select : EventKind::Unselect);
    }

    bool selected_ = false;
    std::u16string selected_text_color_;
    // Changes places with the ordinary state colours while PaintStateColor runs.
    std::map<ControlState, std::u16string> selected_colors_;
};

using CheckBox = CheckBoxTemplate<Control>;
using CheckBoxBox = CheckBoxTemplate<Box>;

extern template class CheckBoxTemplate<Control>;
extern template class CheckBoxTemplate<Box>;

}  // namespace ui
