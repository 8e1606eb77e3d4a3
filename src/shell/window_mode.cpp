#include "shell/window_mode.h"

#include "core/failure.h"
#include "shell/quick_commands.h"

#include <algorithm>

namespace shell {

LogicalSize usable_monitor_size(LogicalSize monitor) {
    return {monitor.width - SCREEN_MARGIN.width, monitor.height - SCREEN_MARGIN.height};
}

LogicalSize window_target(bool compact, std::optional<LogicalSize> monitor) {
    LogicalSize target = compact ? COMPACT_SIZE : NORMAL_SIZE;
    if (monitor) {
        LogicalSize usable = usable_monitor_size(*monitor);
        target.width = std::min(target.width, usable.width);
        target.height = std::min(target.height, usable.height);
    }
    return target;
}

void set_minimum_page_size(GtkWindow* window, LogicalSize minimum) {
    // On the content rather than as the window's geometry hints: those would
    // count the header bar and frame in, leaving the page short of the minimum.
    GtkWidget* content = gtk_bin_get_child(GTK_BIN(window));
    gtk_widget_set_size_request(content != nullptr ? content : GTK_WIDGET(window), minimum.width,
                                minimum.height);
}

void window_mode_command(GtkWindow* window, bool compact, bool pin) {
    if (window == nullptr || !GTK_IS_WINDOW(window))
        throw pm::Failure("The window is not available.");
    // Pinning only ever applies to the compact window.
    gtk_window_set_keep_above(window, compact && pin);

    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    if (surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN) != 0) {
        return;
    }
    if (compact && gtk_window_is_maximized(window)) gtk_window_unmaximize(window);

    const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
    std::optional<LogicalSize> monitor_size;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkMonitor* monitor = nullptr;
    if (surface != nullptr) monitor = gdk_display_get_monitor_at_window(display, surface);
    if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
    if (monitor != nullptr) {
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        // The geometry is in the monitor's logical pixels: back to physical
        // pixels, then into the window's.
        const int monitor_scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
        monitor_size =
            LogicalSize{area.width * monitor_scale / scale, area.height * monitor_scale / scale};
    }
    const LogicalSize target = window_target(compact, monitor_size);
    const LogicalSize minimum = compact ? COMPACT_MIN_SIZE : NORMAL_MIN_SIZE;

    set_minimum_page_size(window, minimum);
    gtk_window_resize(window, target.width, target.height);
    if (monitor != nullptr) {
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        gtk_window_move(window, area.x + (area.width - target.width) / 2,
                        area.y + (area.height - target.height) / 2);
    } else {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }
}

}  // namespace shell
