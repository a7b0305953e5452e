#pragma once
// The rectangle and point types of the toolkit: signed 32-bit values, left/top inclusive,
// right/bottom exclusive, laid out as the platform's RECT and POINT.

#include <algorithm>
#include <cstdint>

namespace ui {

struct Point {
    int32_t x = 0;
    int32_t y = 0;

    bool operator==(const Point&) const = default;
};

struct Size {
    int32_t cx = 0;
    int32_t cy = 0;

    bool operator==(const Size&) const = default;
};

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    Rect() = default;
    Rect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}

    // Saturated at the 32-bit limits (rectangles from skins may span more).
    int32_t GetWidth() const { return Span(left, right); }
    int32_t GetHeight() const { return Span(top, bottom); }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(const Point& p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }

    // The overlap of the two rectangles; false (and `out` empty) when they do not meet.
    bool Intersect(const Rect& other, Rect* out = nullptr) const {
        Rect r(left > other.left ? left : other.left, top > other.top ? top : other.top,
               right < other.right ? right : other.right,
               bottom < other.bottom ? bottom : other.bottom);
        const bool meets = !r.IsEmpty();
        if (out) *out = meets ? r : Rect();
        return meets;
    }

    bool operator==(const Rect&) const = default;

private:
    static int32_t Span(int32_t from, int32_t to) {
        const int64_t d = int64_t{to} - from;
        return d > INT32_MAX ? INT32_MAX : d < INT32_MIN ? INT32_MIN : static_cast<int32_t>(d);
    }
};

// A coordinate computed in 64 bits, saturated to 32.
inline int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace ui
