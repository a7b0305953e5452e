#pragma once
// Two small containers and a window's drop shadow. `ChildBox` fills itself from another skin
// file when it is initialised (a skin's shared fragment); `ShadowBox` is the box put around a
// window's root, its padding the shadow's thickness and its background the shadow picture;
// `Shadow` is the window's record of that wrapping.
//
// Thread: the UI thread only.

#include <string>

#include "ui/box.h"

namespace ui {

class ChildBox : public Box {
public:
    ChildBox() = default;

    // Builds the "xmlfile" skin (the registry's cached parse) and adds it as the only new child,
    // once; a file that gives no control, or is refused as an include, leaves the box with no
    // children.
    void Init() override;
    void SetAttribute(const std::u16string& name, const std::u16string& value) override;
    std::u16string GetChildXmlFile() const { return xml_file_; }

private:
    std::u16string xml_file_;
    bool filled_ = false;
};

class ShadowBox : public Box {
public:
    ShadowBox() = default;
    // Paints its own picture only when the dirty rectangle reaches the shadow band.
    void Paint(IRenderContext* context, const Rect& dirty) override;
};

class Shadow {
public:
    static constexpr const char16_t* kDefaultImage =
        u"file='../public/bk/bk_shadow.png' corner='30,30,30,30'";

    Shadow();

    bool IsShadowAttached() const { return attached_; }
    void SetShadowAttached(bool attached) { attached_ = attached; }
    // Another picture than the built-in one: the content keeps its square corners.
    void SetShadowImage(const std::u16string& image);
    std::u16string GetShadowImage() const { return image_; }
    // The current thickness on each side (0 while maximised).
    Rect GetShadowCorner() const { return insets_; }
    // The thickness as configured (scaled when stored).
    void SetShadowCorner(const Rect& insets);

    // The control that becomes the window's root: the root itself when no shadow is attached,
    // else a new shadow box holding it (owned by the caller's tree).
    Control* AttachShadow(Control* root);
    // A maximised window shows no band and square corners; restoring brings both back.
    void MaximizedOrRestored(bool maximized);
    // Rescales the thickness after a DPI change.
    void UpdateDpi();
    ShadowBox* GetShadowBox() const { return box_; }

private:
    bool attached_ = true;
    bool default_image_ = true;
    std::u16string image_ = kDefaultImage;
    Rect insets_{14, 14, 14, 14};
    Rect original_insets_{14, 14, 14, 14};
    Rect restore_insets_;
    ShadowBox* box_ = nullptr;  // owned by the window's tree
};

}  // namespace ui
