/*
 * Keeps one shared path string, empty until first set; the getter's reference follows later
 * changes.
 */
#include "ui/resource_root.h"

#include <utility>

namespace ui {
namespace {

std::u16string& Root() {
    static std::u16string root;
    return root;
}

}  // namespace

const std::u16string& GetResourceRoot() { return Root(); }

void SetResourceRoot(std::u16string root) { Root() = std::move(root); }

}  // namespace ui
