#pragma once
// The 32-bit picture behind a render context: a cairo ARGB32 image surface (premultiplied
// blue, green, red, alpha bytes; stride width × 4; rows from the top), the byte layout of a
// top-down 32-bit DIB section. The raw writes here (ClearAlpha, RestoreAlpha, Clear) happen
// between a flush and a mark-dirty of the surface, so cairo never works on stale pixels.

#include "base/weak_callback.h"
#include "ui/render_objects.h"

namespace ui {

class GdiBitmap final : public IBitmap, public vbase::SupportWeakCallback {
public:
    GdiBitmap() = default;
    ~GdiBitmap() override;
    GdiBitmap(const GdiBitmap&) = delete;
    GdiBitmap& operator=(const GdiBitmap&) = delete;

    bool Init(DrawTarget* dc, int width, int height, bool flip) override;
    void Clear() override;
    BitmapHandle DetachBitmap() override;
    BitmapHandle GetHBITMAP() const override { return bitmap_; }
    uint8_t* GetBits() const override { return bits_; }
    int GetWidth() const override { return width_; }
    int GetHeight() const override { return height_; }
    void ClearAlpha(const Rect& rect, int value) override;
    void RestoreAlpha(const Rect& rect, const Rect& corner_insets, int key) override;

private:
    void Reset();
    // The rectangle cut to the picture; empty without one.
    Rect ClampToPicture(const Rect& rect) const;

    BitmapHandle bitmap_ = nullptr;
    uint8_t* bits_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace ui
