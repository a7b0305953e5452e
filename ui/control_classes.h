#pragma once
// The toolkit's built-in control classes by their skin element names, for the markup builder.

#include <string>

namespace ui {

class Control;

// A new control of the named class; null for a name that is not built in here.
Control* CreateBuiltinControl(const std::u16string& class_name);

}  // namespace ui
