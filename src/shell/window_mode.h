// Compact and normal window sizes, and pinning the window on top.
#pragma once

#include <gtk/gtk.h>

#include <optional>

namespace shell {

struct LogicalSize {
    int width = 0;
    int height = 0;
    bool operator==(const LogicalSize&) const = default;
};

inline constexpr LogicalSize COMPACT_SIZE{420, 610};
inline constexpr LogicalSize COMPACT_MIN_SIZE{380, 490};
inline constexpr LogicalSize NORMAL_SIZE{1110, 740};
inline constexpr LogicalSize NORMAL_MIN_SIZE{740, 530};
inline constexpr LogicalSize SCREEN_MARGIN{40, 55};

// Keeps the window's content (the page) at least `minimum` in size, whatever
// the header bar and frame around it take.
void set_minimum_page_size(GtkWindow* window, LogicalSize minimum);

// The monitor's logical size less the margin.
LogicalSize usable_monitor_size(LogicalSize monitor);

// The size a window gets in compact or normal mode: the mode's size, made no
// larger than the usable monitor size when the window has a monitor.
LogicalSize window_target(bool compact, std::optional<LogicalSize> monitor);

}  // namespace shell
