#pragma once
// A control's attribute names mapped to their setters. A class lists its own names in the order
// they are tested; its SetAttribute runs the first row whose name matches exactly and hands any
// other name to its base class.
//
// Thread: the UI thread only.

#include <cstddef>
#include <string>
#include <string_view>

namespace ui {

template <class T>
struct AttributeRow {
    std::u16string_view name;
    void (*apply)(T& self, const std::u16string& value);
};

// Runs the first row named `name` on `self`; false when no row has that name.
template <class T, size_t N>
bool ApplyAttributeRow(const AttributeRow<T> (&rows)[N], T& self, const std::u16string& name,
                       const std::u16string& value) {
    for (const AttributeRow<T>& row : rows) {
        if (row.name == name) {
            row.apply(self, value);
            return true;
        }
    }
    return false;
}

}  // namespace ui
