#include "shell/window_icon.h"

#include <cairo.h>
#include <gdk/gdk.h>

#include <cmath>

namespace shell {

namespace {

void rounded_square(cairo_t* cr, double x, double y, double size, double radius) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + size - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x + size - radius, y + size - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x + radius, y + size - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

}  // namespace

GdkPixbuf* default_window_icon() {
    constexpr int kSize = 32;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(surface);

    // Dark grey square with rounded corners inside a transparent margin.
    rounded_square(cr, 1, 1, 30, 6.6);
    cairo_set_source_rgb(cr, 0x28 / 255.0, 0x2c / 255.0, 0x34 / 255.0);
    cairo_fill(cr);

    // The mark in green: an almost closed ring whose open end turns into an
    // arrow head, around a round centre dot.
    cairo_set_source_rgb(cr, 0x62 / 255.0, 0xc7 / 255.0, 0x33 / 255.0);
    const double cx = 16, cy = 16, r = 8.5;
    const double start = -M_PI / 2 + 0.55, end = -M_PI / 2 + 2 * M_PI - 0.35;
    cairo_set_line_width(cr, 2.6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_arc(cr, cx, cy, r, start, end);
    cairo_stroke(cr);
    // Arrow head at the ring's end, pointing along the ring.
    const double ex = cx + r * std::cos(end), ey = cy + r * std::sin(end);
    const double tx = -std::sin(end), ty = std::cos(end);  // direction of travel
    const double nx = std::cos(end), ny = std::sin(end);   // outwards
    cairo_move_to(cr, ex + tx * 4.2, ey + ty * 4.2);
    cairo_line_to(cr, ex + nx * 3.6 - tx * 0.8, ey + ny * 3.6 - ty * 0.8);
    cairo_line_to(cr, ex - nx * 3.6 - tx * 0.8, ey - ny * 3.6 - ty * 0.8);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_arc(cr, cx, cy, 2.8, 0, 2 * M_PI);
    cairo_fill(cr);

    cairo_destroy(cr);
    GdkPixbuf* icon = gdk_pixbuf_get_from_surface(surface, 0, 0, kSize, kSize);
    cairo_surface_destroy(surface);
    return icon;
}

}  // namespace shell
