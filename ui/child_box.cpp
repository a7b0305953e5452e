/*
 * Fills a box from a second skin file and puts a shadow frame round a window's root. A ChildBox
 * only records its file name when attributes are read; Init does the building, so the attribute
 * has to be set before Init runs. Shadow keeps the band's thickness and hands it as padding to the
 * ShadowBox made in AttachShadow, which then holds the root as its first item. Later calls for
 * maximising or a DPI change reach the band through that same box.
 */
#include "ui/child_box.h"

#include <algorithm>
#include <cstdint>

#include "ui/dpi_scale.h"
#include "ui/markup_builder.h"
#include "ui/skin_registry.h"

namespace ui {

void ChildBox::Init() {
    // Filled once: every later binding to a window would add the file again.
    if (!xml_file_.empty() && !filled_) {
        // A fragment counts as an include: a file that holds itself, directly or through
        // others, must not fill itself without end.
        MarkupBuilder::NestedBuild scope(xml_file_);
        // When the nested build is refused the factory is not called at all, and the null result
        // takes the same path as a file that gave no control.
        Control* content = scope.Entered() ? SkinRegistry::CreateBoxFromXml(xml_file_, nullptr) : nullptr;
        if (content) {
            // Set only on success, so a file that gave nothing is tried again at the next Init.
            filled_ = true;
            Add(content);
        } else {
            RemoveAll();
        }
    }
    Box::Init();
}

void ChildBox::SetAttribute(const std::u16string& name, const std::u16string& value) {
    if (name == u"xmlfile") {
        xml_file_ = value;
        filled_ = false;
        return;
    }
    Box::SetAttribute(name, value);
}

void ShadowBox::Paint(IRenderContext* context, const Rect& dirty) {
    const Rect content = GetContentRect();
    // With content 10,10,90,90 a dirty 20,20,50,50 lies inside and the box paints nothing, while
    // 5,20,50,50 reaches the left band and paints.
    const bool inside = dirty.left >= content.left && dirty.top >= content.top &&
                        dirty.right <= content.right && dirty.bottom <= content.bottom;
    if (!inside) Box::Paint(context, dirty);
}

Shadow::Shadow() {
    DpiScale::GetInstance().ScaleRect(insets_);
    restore_insets_ = insets_;
}

void Shadow::SetShadowImage(const std::u16string& image) {
    image_ = image;
    default_image_ = false;
}

void Shadow::SetShadowCorner(const Rect& insets) {
    original_insets_ = insets;
    insets_ = insets;
    DpiScale::GetInstance().ScaleRect(insets_);
    restore_insets_ = insets_;
}

Control* Shadow::AttachShadow(Control* root) {
    if (!attached_) return root;
    box_ = new ShadowBox();
    box_->GetLayout()->SetPadding(insets_, false);
    const int32_t width = root->GetFixedWidth();
    const int32_t height = root->GetFixedHeight();
    // Saturated: a damaged skin may give a size near the largest number.
    const auto grown = [](int32_t size, int64_t by) {
        // Only a positive size grows: 400 with 14 on both sides becomes 428, while zero or a
        // negative size passes through unchanged.
        return size > 0 ? static_cast<int32_t>(std::min<int64_t>(size + by, INT32_MAX)) : size;
    };
    box_->SetFixedWidth(grown(width, int64_t{insets_.left} + insets_.right), true, false);
    box_->SetFixedHeight(grown(height, int64_t{insets_.top} + insets_.bottom), false);
    if (default_image_) root->SetBorderRound(Size{3, 3}, false);
    box_->Add(root);
    box_->SetBkImage(image_);
    return box_;
}

void Shadow::MaximizedOrRestored(bool maximized) {
    if (!attached_ || !box_) return;
    insets_ = maximized ? Rect() : restore_insets_;
    box_->GetLayout()->SetPadding(insets_, false);
    if (default_image_) {
        if (Control* content = box_->GetItemAt(0)) {
            content->SetBorderRound(maximized ? Size{0, 0} : Size{3, 3}, false);
        }
    }
}

void Shadow::UpdateDpi() {
    if (!attached_ || !box_) return;
    // Starts from the unscaled thickness again; scaling insets_ a second time would multiply the
    // old factor into the new one.
    insets_ = original_insets_;
    DpiScale::GetInstance().ScaleRect(insets_);
    restore_insets_ = insets_;
    box_->GetLayout()->SetPadding(original_insets_, true);
}

}  // namespace ui
