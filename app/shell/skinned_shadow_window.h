#pragma once
// A shadowed window whose class name and skin (folder and file) are set once, when it is made:
//   CMainForm::CMainForm() : SkinnedShadowWindow(kClassName, u"cef", u"daiban.xml") {}
// The skin's root must say shadowattached="false" (see ShadowWndBase): the shadow is the shadow
// window's, not the toolkit's attached one.

#include <string>

#include "browser/windows/shadow_wnd.h"

namespace shell {

class SkinnedShadowWindow : public vux_comp::ShadowWndBase {
public:
    SkinnedShadowWindow(const char16_t* class_name, const char16_t* skin_folder, const char16_t* skin_file)
        : class_name_(class_name), skin_folder_(skin_folder), skin_file_(skin_file) {}

    std::u16string WindowClassName() const override { return class_name_; }
    std::u16string GetSkinFolder() override { return skin_folder_; }
    std::u16string GetSkinFile() override { return skin_file_; }

private:
    const char16_t* const class_name_;
    const char16_t* const skin_folder_;
    const char16_t* const skin_file_;
};

}  // namespace shell
