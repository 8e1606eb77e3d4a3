#include "shell/window_mode.h"

#include "core/failure.h"
#include "shell/quick_commands.h"
#include "shell/shortcut.h"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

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

namespace {

// On Wayland the compositor alone places windows and decides what stays on
// top: the program can only choose sizes.
bool places_itself(GtkWindow* window) {
#ifdef GDK_WINDOWING_WAYLAND
    return !GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)));
#else
    (void)window;
    return true;
#endif
}

// What the window can do here, and how far the mark shortcut reaches.
pm::Json window_reach(bool can_place) {
    const MarkShortcutReach reach = mark_shortcut_reach();
    return pm::Json{{"keepOnTop", can_place},
                    {"markKeys", reach.keys},
                    {"markEverywhere", reach.everywhere}};
}

}  // namespace

pm::Json window_mode_command(GtkWindow* window, bool compact, bool pin) {
    if (window == nullptr || !GTK_IS_WINDOW(window))
        throw pm::Failure("The window is not available.");
    const bool can_place = places_itself(window);
    // Pinning only ever applies to the compact window.
    if (can_place) gtk_window_set_keep_above(window, compact && pin);

    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    if (surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN) != 0) {
        return window_reach(can_place);
    }
    if (compact && gtk_window_is_maximized(window)) gtk_window_unmaximize(window);

    const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
    std::optional<LogicalSize> monitor_size;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkMonitor* monitor = nullptr;
    if (surface != nullptr) monitor = gdk_display_get_monitor_at_window(display, surface);
    if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
    // Wayland names no primary monitor; the first one is where a new window opens.
    if (monitor == nullptr && !can_place) monitor = gdk_display_get_monitor(display, 0);
    if (monitor != nullptr) {
        GdkRectangle area;
        // A window that cannot be moved back into view keeps inside the work
        // area, panels left out.
        if (can_place) {
            gdk_monitor_get_geometry(monitor, &area);
        } else {
            gdk_monitor_get_workarea(monitor, &area);
        }
        // The geometry is in the monitor's logical pixels: back to physical
        // pixels, then into the window's.
        const int monitor_scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
        monitor_size =
            LogicalSize{area.width * monitor_scale / scale, area.height * monitor_scale / scale};
    }
    const LogicalSize target = window_target(compact, monitor_size);
    LogicalSize minimum = compact ? COMPACT_MIN_SIZE : NORMAL_MIN_SIZE;
    if (!can_place) {
        // The minimum would otherwise push the window past the work area.
        minimum.width = std::min(minimum.width, target.width);
        minimum.height = std::min(minimum.height, target.height);
    }

    set_minimum_page_size(window, minimum);
    gtk_window_resize(window, target.width, target.height);
    if (!can_place) return window_reach(can_place);
    if (monitor != nullptr) {
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        gtk_window_move(window, area.x + (area.width - target.width) / 2,
                        area.y + (area.height - target.height) / 2);
    } else {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }
    return window_reach(can_place);
}

}  // namespace shell
