// A window created from the configuration: header bar without title text,
// the configured sizes and background, the page in a web view, and closing
// turned into hiding.
#pragma once

#include "shell/context.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace shell {

// The window's web view, its page already loading: made before the
// application registers, so the page's processes start while the rest of
// start-up runs. The caller owns the returned reference.
WebKitWebView* open_page(const WindowConfig& config, WebKitWebContext* web, bool automation);

// The window around a view from open_page, shown.
GtkWindow* create_window(GtkApplication* app, const WindowConfig& config, WebKitWebView* view);

}  // namespace shell
