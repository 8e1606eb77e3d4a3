// The default window icon: the product mark on a dark rounded square.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace shell {

// A new 32 × 32 RGBA image of the mark (caller owns the reference).
GdkPixbuf* default_window_icon();

}  // namespace shell
