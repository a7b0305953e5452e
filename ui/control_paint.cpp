// How a control puts itself on a render context: the paint entry (opacity, cache, clip, corners,
// render offset), the six paint steps, image drawing and the animated background.

#include <algorithm>

#include "platform/window/window.h"
#include "ui/control.h"
#include "ui/render_context.h"
#include "ui/skin_registry.h"
#include "ui/timer_queue.h"
#include "ui/window.h"

namespace ui {

namespace {

// A side of -1 means not given, and one such side makes the whole rectangle count as missing: (0,
// 0, -1, 20) is ignored, not completed.
bool FullyGiven(const Rect& r) { return r.left != -1 && r.top != -1 && r.right != -1 && r.bottom != -1; }

// Yields 0 for an empty name, and PaintBkColor and PaintBorder take 0 as nothing to draw.
uint32_t ResolveColor(const std::u16string& name) {
    return name.empty() ? 0 : SkinRegistry::GetTextColor(name);
}

bool HasFile(const ImageSpec* image) { return image && !image->file.empty(); }

}  // namespace

// An opaque control without cached painting draws straight on the context. Any other draws itself
// into a bitmap of its own size, which is then blended in with alpha_. An alpha of 0 skips the
// children too.
void Control::PaintWithAlpha(IRenderContext* context, const Rect& dirty) {
    if (alpha_ == 0) return;
    Rect area;
    if (!dirty.Intersect(pos_, &area)) return;
    const Size round_corner = ReadExtras().border_round;
    const bool rounded = round_corner.cx > 0 || round_corner.cy > 0;
    if (alpha_ == 255 && !IsCachedPainting()) {
        // Both clips are set before the origin moves, so render_offset_ shifts what is drawn and
        // not the clip. They last until the return, so the children are clipped as well.
        AutoClip clip(context, pos_);
        AutoClip round(context, pos_, round_corner.cx, round_corner.cy, rounded);
        const Point origin = context->OffsetWindowOrg(render_offset_);
        // Paint may destroy the control. The children are then skipped, but the origin is put back
        // in either case, since the context belongs to the caller and goes on to paint others.
        const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
        Paint(context, dirty);
        if (!alive.expired()) PaintChildren(context, dirty);
        context->SetWindowOrg(origin);
        return;
    }
    const int width = pos_.GetWidth();
    const int height = pos_.GetHeight();
    IRenderContext* cache = GetCacheContext();
    if (!cache) return;
    // A true result from Resize means the old picture can't be reused, so it is drawn again below.
    if (cache->Resize(width, height)) cache_stale_ = true;
    if (cache_stale_) {
        cache->Clear();
        Window* window = GetWindow();
        // The transparency flag is set on the window's own context where there is one, otherwise
        // on the context passed in. The earlier value is kept and put back after painting.
        IRenderContext* window_context = window && window->GetRenderContext() ? window->GetRenderContext() : context;
        AutoClip clip(cache, Rect(0, 0, width, height));
        AutoClip round(cache, Rect(0, 0, width, height), round_corner.cx, round_corner.cy, rounded);
        const bool transparent = window_context->SetRenderTransparent(true);
        // The control draws at its window coordinates, so the origin moves by pos_ to bring its
        // top left corner to 0,0 of the bitmap: with pos_.left at 100, a point at x 100 lands at
        // 0.
        const Point origin =
            cache->OffsetWindowOrg(Point{render_offset_.x + pos_.left, render_offset_.y + pos_.top});
        // The whole control is painted, not just the dirty part, because later paints may copy
        // other parts of this picture.
        Paint(cache, pos_);
        cache->SetWindowOrg(origin);
        window_context->SetRenderTransparent(transparent);
        cache_stale_ = false;
    }
    // Only the dirty part is copied, read from the bitmap relative to the control: with pos_.left
    // at 100 and area.left at 130, reading starts at x 30. The alpha is clamped before the cast,
    // which would otherwise wrap 256 to 0.
    context->AlphaBlend(area.left, area.top, area.GetWidth(), area.GetHeight(), cache->GetDC(),
                        area.left - pos_.left, area.top - pos_.top, area.GetWidth(), area.GetHeight(),
                        static_cast<uint8_t>(alpha_ < 0 ? 0 : alpha_ > 255 ? 255 : alpha_));
    // A translucent control's picture is made afresh on every paint.
    if (alpha_ < 255) SetCacheRenderContext(nullptr);
    // The children go straight on the context after the blend, so they are neither in the cached
    // picture nor faded by this control's alpha.
    PaintChildren(context, dirty);
}

// Creates the bitmap context on first use, and again after a translucent paint has dropped it. The
// result can still be null, which PaintWithAlpha checks.
IRenderContext* Control::GetCacheContext() {
    if (!GetCacheRenderContext()) SetCacheRenderContext(SkinRegistry::CreateRenderContext());
    return GetCacheRenderContext();
}

// Sets paint_rect_, the visible part that the steps below draw into, so they must not run before
// it. They go from back to front, each over the one before, with the border last.
void Control::Paint(IRenderContext* context, const Rect& dirty) {
    if (!dirty.Intersect(pos_, &paint_rect_)) return;
    PaintBkColor(context);
    PaintBkImage(context);
    PaintStateColor(context);
    PaintStateImage(context);
    PaintText(context);
    PaintBorder(context);
}

void Control::PaintBkColor(IRenderContext* context) {
    const uint32_t color = ResolveColor(bk_color_);
    if (color == 0) return;
    // A translucent colour fills the whole control: partial fills would stack up.
    context->DrawColor((color >> 24) < 255 ? pos_ : paint_rect_, color, 255);
}

void Control::PaintBkImage(IRenderContext* context) {
    if (HasBkImageFile()) DrawImage(context, extras_->bk_image);
}

// With hot fading on, the normal colour is drawn in full and the hot colour over it at hot_alpha_,
// so 128 shows about half of it. Otherwise one colour is chosen: pushed falls back to hot, and any
// state without a colour ends at the normal one.
void Control::PaintStateColor(IRenderContext* context) {
    const std::u16string hot = GetStateColor(ControlState::Hot);
    if (IsFadeHot() && (state_ == ControlState::Normal || state_ == ControlState::Hot) &&
        !hot.empty()) {
        context->DrawColor(paint_rect_, GetStateColor(ControlState::Normal), 255);
        if (hot_alpha_ > 0) context->DrawColor(paint_rect_, hot, static_cast<uint8_t>(std::min(hot_alpha_, 255)));
        return;
    }
    std::u16string color;
    switch (state_) {
    case ControlState::Pushed:
        color = GetStateColor(ControlState::Pushed);
        if (color.empty()) color = hot;
        break;
    case ControlState::Hot:
    case ControlState::Disabled:
        color = GetStateColor(state_);
        break;
    default:
        break;
    }
    if (color.empty()) color = GetStateColor(ControlState::Normal);
    context->DrawColor(paint_rect_, color, 255);
}

// Group 1 is drawn second and so lies on top of group 0.
void Control::PaintStateImage(IRenderContext* context) {
    PaintStateImages(context, 0);
    PaintStateImages(context, 1);
}

void Control::PaintStateImages(IRenderContext* context, int group) {
    ImageSpec* normal = GetStateImageSpec(ControlState::Normal, group);
    ImageSpec* hot = GetStateImageSpec(ControlState::Hot, group);
    if (IsFadeHot() && (state_ == ControlState::Normal || state_ == ControlState::Hot)) {
        const int32_t a = std::clamp(hot_alpha_, 0, 255);
        // Different pictures are layered: the normal one at its own fade and the hot one over it,
        // where a fade of 200 at a = 128 gives 200 * 128 / 255 = 100. When both states use the
        // same file and source, a single draw is enough, and its fade moves from the normal value
        // at a = 0 to the hot value at a = 255.
        if (!HasFile(normal) || !HasFile(hot) || normal->file != hot->file || normal->source != hot->source) {
            if (normal) DrawImage(context, *normal);
            if (hot) DrawImage(context, *hot, u"", hot->fade * a / 255);
        } else {
            const double t = a / 255.0;
            DrawImage(context, *hot, u"", static_cast<int32_t>((1 - t) * normal->fade + t * hot->fade));
        }
        return;
    }
    ImageSpec* chosen = nullptr;
    if (state_ == ControlState::Pushed) {
        chosen = GetStateImageSpec(ControlState::Pushed, group);
        if (!HasFile(chosen) && HasFile(hot)) {
            hot->fade = 255;
            chosen = hot;
        }
    } else if (state_ == ControlState::Hot || state_ == ControlState::Disabled) {
        chosen = GetStateImageSpec(state_, group);
    }
    // A state without an image file shows the normal image, which may itself be missing.
    if (!HasFile(chosen)) chosen = normal;
    if (chosen) DrawImage(context, *chosen);
}

void Control::PaintBorder(IRenderContext* context) {
    const Extras& extras = ReadExtras();
    const uint32_t color = ResolveColor(extras.border_color);
    if (color == 0) return;
    // One edge size above zero is enough to choose separate lines; the single width and the round
    // corners are then not used.
    const Rect& b = extras.border_sizes;
    if (b.left > 0 || b.top > 0 || b.right > 0 || b.bottom > 0) {
        // A 1-pixel line ends one pixel short.
        auto end = [](int32_t size, int32_t edge) { return size == 1 ? edge - 1 : edge; };
        if (b.left > 0) {
            // Lines are placed by their middle. With width 3 and pos_.left at 10, x is 11 and the
            // line covers 10 to 12. On the far sides the half is rounded up because right and
            // bottom lie just outside the control: with pos_.right at 100, x is 98 and the line
            // covers 97 to 99.
            const int32_t x = pos_.left + b.left / 2;
            context->DrawLine(Rect(x, pos_.top, x, end(b.left, pos_.bottom)), b.left, color);
        }
        if (b.top > 0) {
            const int32_t y = pos_.top + b.top / 2;
            context->DrawLine(Rect(pos_.left, y, end(b.top, pos_.right), y), b.top, color);
        }
        if (b.right > 0) {
            const int32_t x = pos_.right - (b.right + 1) / 2;
            context->DrawLine(Rect(x, pos_.top, x, end(b.right, pos_.bottom)), b.right, color);
        }
        if (b.bottom > 0) {
            const int32_t y = pos_.bottom - (b.bottom + 1) / 2;
            context->DrawLine(Rect(pos_.left, y, end(b.bottom, pos_.right), y), b.bottom, color);
        }
        return;
    }
    const int32_t s = border_size_;
    if (s <= 0) return;
    // The frame is drawn in the middle of its stroke, so the rectangle moves in by half the width.
    // An odd width needs one pixel more at the right and bottom: width 3 on a control from 0 to
    // 100 gives 1 to 98.
    Rect r(pos_.left + s / 2, pos_.top + s / 2, pos_.right - s / 2, pos_.bottom - s / 2);
    if (s % 2 == 1) {
        r.right -= 1;
        r.bottom -= 1;
    }
    if (extras.border_round.cx > 0 || extras.border_round.cy > 0) {
        context->DrawRoundRect(r, extras.border_round, s, color);
    } else {
        context->DrawRect(r, s, color);
    }
}

bool Control::DrawImage(IRenderContext* context, ImageSpec& image, const std::u16string& modify,
                        int32_t fade) {
    if (image.file.empty()) return false;
    if (!LoadImageSpec(image)) {
        image.ClearCache();
        image.Reset();
        return false;
    }
    // The copy is made after loading, so it already holds the picture, and modify changes this one
    // draw and not the stored spec.
    ImageSpec copy = image;
    if (!modify.empty()) copy.Parse(modify);
    Rect dest = pos_;
    // The destination is relative to the control's top left corner: 5,5,25,25 on a control at
    // 100,200 becomes 105,205,125,225.
    if (FullyGiven(copy.dest)) {
        dest = Rect(pos_.left + copy.dest.left, pos_.top + copy.dest.top, pos_.left + copy.dest.right,
                    pos_.top + copy.dest.bottom);
    }
    const ImageInfo& picture = *copy.picture;
    Rect source = copy.source;
    if (!FullyGiven(source)) source = Rect(0, 0, picture.width, picture.height);
    // The spec is compared by address, so only the stored background image starts the animation.
    // This call draws nothing; when PlayGif starts the animation, it asks for a new paint.
    if (extras_ && &image == &extras_->bk_image && picture.frames.size() >= 2 && gif_auto_play_ &&
        !extras_->bk_image.playing) {
        PlayGif();
        return false;
    }
    if (picture.frames.empty()) return false;
    // A frame number below zero or past the end shows the first frame.
    size_t frame = static_cast<size_t>(std::max(0, copy.current_frame));
    if (frame >= picture.frames.size()) frame = 0;
    // A fade of -1 means the spec's own value is used.
    const int32_t f = fade == -1 ? copy.fade : std::clamp(fade, 0, 255);
    context->DrawImage(paint_rect_, picture.frames[frame], picture.alpha, dest, source, copy.corner,
                       static_cast<uint8_t>(f), copy.xtiled, copy.ytiled);
    return true;
}

// Serves both as start and as timer tick: when nothing is playing it shows frame 0 and starts the
// timer, otherwise it moves on by one frame.
void Control::PlayGif() {
    Extras& extras = EditExtras();
    ImageSpec& bk = extras.bk_image;
    // Leaves the current frame and the loop count as they are.
    auto stop = [&extras] {
        extras.bk_image.playing = false;
        extras.gif_timer_flag.Cancel();
    };
    const ImageInfo* picture = bk.picture.get();
    if (!picture || picture->frames.size() < 2) {
        stop();
        return;
    }
    // A negative playcount goes on without end, 0 only carries on an animation that is already
    // playing, and a positive one ends after that many loops. With 2 loops of 3 frames, the sixth
    // tick after the start completes the second loop.
    const int32_t p = bk.playcount;
    const bool may_go_on = p < 0 || (p == 0 ? bk.playing : bk.completed_loops < p);
    if (!may_go_on) {
        stop();
        return;
    }
    auto start_timer = [this](int32_t delay) {
        TimerQueue::GetInstance().AddTimer(extras_->gif_timer_flag.GetWeakFlag(),
                                           ToWeakCallback([this] { PlayGif(); }), delay, -1);
    };
    if (!bk.playing) {
        bk.current_frame = 0;
        // An earlier timer has to go first, or two of them would advance the frames.
        extras.gif_timer_flag.Cancel();
        const int32_t delay = bk.GetCurrentFrameDelay();
        if (delay == 0) return;
        bk.playing = true;
        start_timer(delay);
        Invalidate();
        return;
    }
    // Read before the frame number changes, because the delay belongs to the current frame.
    const int32_t old_delay = bk.GetCurrentFrameDelay();
    ++bk.current_frame;
    if (bk.current_frame >= static_cast<int32_t>(picture->frames.size())) {
        ++bk.completed_loops;
        bk.current_frame = 0;
    }
    const int32_t new_delay = bk.GetCurrentFrameDelay();
    // Tested before the zero delays, so a finished animation ends through StopGifAtEnd and not
    // through stop.
    if (p > 0 && bk.completed_loops >= p) {
        StopGifAtEnd();
        Invalidate();
        return;
    }
    if (old_delay == 0 || new_delay == 0) {
        stop();
        return;
    }
    // The running timer is kept while the delay stays the same, and replaced only when the new
    // frame needs another one.
    if (old_delay != new_delay) {
        extras.gif_timer_flag.Cancel();
        start_timer(new_delay);
    }
    Invalidate();
}

}  // namespace ui
