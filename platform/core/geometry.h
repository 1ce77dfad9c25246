#pragma once

namespace korvestan {

struct IntPoint {
    int x = 0;
    int y = 0;
    bool operator==(const IntPoint&) const = default;
};

// Half-open rectangle: [left, right) x [top, bottom). Empty when either side has no extent.
struct IntRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    bool is_empty() const { return right <= left || bottom <= top; }
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool contains(IntPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    bool operator==(const IntRect&) const = default;
    bool overlaps(const IntRect& other) const
    {
        return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
    }

    // Smallest rectangle holding both; an empty side is ignored.
    IntRect united(const IntRect& other) const
    {
        if (is_empty()) return other;
        if (other.is_empty()) return *this;
        return {left < other.left ? left : other.left, top < other.top ? top : other.top,
                right > other.right ? right : other.right, bottom > other.bottom ? bottom : other.bottom};
    }
};

}  // namespace korvestan
