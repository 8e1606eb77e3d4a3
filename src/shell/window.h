// A window created from the configuration: header bar without title text,
// the configured sizes and background, the page in a web view, and closing
// turned into hiding.
#pragma once

#include "shell/context.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace shell {

GtkWindow* create_window(GtkApplication* app, const WindowConfig& config, WebKitWebContext* web,
                         bool automation);

}  // namespace shell
