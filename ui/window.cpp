#include "ui/window.h"

#include "ui/dpi_scale.h"
#include "ui/place_holder.h"

namespace ui {

Window::Window() { DpiScale::GetInstance().ScaleRect(shadow_insets_); }

Window::~Window() = default;

void Window::SetRoot(std::unique_ptr<PlaceHolder> root) {
    root_ = std::move(root);
    layout_pending_ = true;
}

void Window::SetResourcePath(const std::u16string& path) {
    resource_path_ = path;
    if (!resource_path_.empty() && resource_path_.back() != u'\\' && resource_path_.back() != u'/') {
        resource_path_.push_back(u'/');
    }
}

}  // namespace ui
