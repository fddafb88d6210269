// Comparing a picture a program drew with a pinned one, for pictures whose
// pixels are not the same on every machine: anti-aliased edges that a
// software rasteriser draws a pixel to one side on another CPU (the maths
// library picks other code for other processors). A pixel matches when a
// pixel of the other picture within one pixel of it has every channel within
// the tolerance, checked both ways; text, a moved widget or another colour
// leaves pixels without a match. Pictures the machine itself makes (the
// console's picture) stay pinned exactly.
#pragma once

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

struct picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
    const unsigned char *at(int x, int y) const { return &rgba[((size_t)y * width + x) * 4]; }
};

// Reads a PNG (or any format stb reads) as RGBA; false when it cannot.
inline bool picture_load(const std::string &path, picture &out) {
    int w = 0, h = 0, n = 0;
    unsigned char *p = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!p) return false;
    out.width = w;
    out.height = h;
    out.rgba.assign(p, p + (size_t)w * h * 4);
    stbi_image_free(p);
    return true;
}

// A rectangle of a picture, x1 and y1 excluded; the default is all of it.
struct picture_area {
    int x0 = 0, y0 = 0, x1 = 1 << 30, y1 = 1 << 30;
};

inline bool picture_near(const unsigned char *a, const unsigned char *b, int tolerance) {
    for (int c = 0; c < 3; c++)
        if (abs(a[c] - b[c]) > tolerance) return false;
    return true;
}

// Pixels of `a` inside the area with no pixel of `b` within one pixel of
// them (same place first) whose channels are all within the tolerance.
inline long picture_unmatched(const picture &a, const picture &b, int tolerance, picture_area area = {}) {
    long count = 0;
    for (int y = std::max(area.y0, 0); y < std::min(area.y1, a.height); y++)
        for (int x = std::max(area.x0, 0); x < std::min(area.x1, a.width); x++) {
            const unsigned char *pa = a.at(x, y);
            bool found = picture_near(pa, b.at(x, y), tolerance);
            for (int dy = -1; dy <= 1 && !found; dy++)
                for (int dx = -1; dx <= 1 && !found; dx++) {
                    const int bx = x + dx, by = y + dy;
                    if (bx >= 0 && by >= 0 && bx < b.width && by < b.height)
                        found = picture_near(pa, b.at(bx, by), tolerance);
                }
            if (!found) count++;
        }
    return count;
}

// Pixels of the area whose channels differ by more than the tolerance at the
// same place: for pictures that must agree pixel for pixel within a margin.
inline long picture_pixels_apart(const picture &a, const picture &b, int tolerance, picture_area area = {}) {
    long count = 0;
    for (int y = std::max(area.y0, 0); y < std::min(area.y1, a.height); y++)
        for (int x = std::max(area.x0, 0); x < std::min(area.x1, a.width); x++)
            if (!picture_near(a.at(x, y), b.at(x, y), tolerance)) count++;
    return count;
}

// The assertion the screenshot tests use: same size, and at most
// `max_unmatched` pixels without a near match, both ways.
inline ::testing::AssertionResult pictures_match(const std::string &got, const std::string &pinned,
                                                 int tolerance = 32, long max_unmatched = 4,
                                                 picture_area area = {}) {
    picture a, b;
    if (!picture_load(got, a)) return ::testing::AssertionFailure() << "cannot read " << got;
    if (!picture_load(pinned, b)) return ::testing::AssertionFailure() << "cannot read " << pinned;
    if (a.width != b.width || a.height != b.height)
        return ::testing::AssertionFailure() << got << " is " << a.width << "x" << a.height << ", " << pinned
                                             << " is " << b.width << "x" << b.height;
    const long ab = picture_unmatched(a, b, tolerance, area), ba = picture_unmatched(b, a, tolerance, area);
    if (ab > max_unmatched || ba > max_unmatched)
        return ::testing::AssertionFailure() << got << " against " << pinned << ": " << ab << " and " << ba
                                             << " pixels without a match (at most " << max_unmatched << ")";
    return ::testing::AssertionSuccess();
}
