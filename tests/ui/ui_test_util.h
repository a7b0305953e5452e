#pragma once
// Small helpers shared by the toolkit's tests.

#include <string>

#include "ui/string_helper.h"

namespace ui::test {

// UTF-8 (paths, literals) to the toolkit's UTF-16.
inline std::u16string Wide(const std::string& utf8) {
    std::u16string out;
    StringHelper::Utf8ToUtf16(utf8.c_str(), out);
    return out;
}

}  // namespace ui::test
