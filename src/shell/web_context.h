// The web context all of the program's web views share: the page served from
// the compiled-in asset table under its own scheme, and local storage kept
// under the application's data folder.
#pragma once

#include "shell/context.h"

#include <webkit2/webkit2.h>

namespace shell {

// Creates the web context.
WebKitWebContext* create_web_context(const AppContext& context);

// Lets a WebDriver session drive the main window (used by the end-to-end
// tests). Called once that window
// exists: the page's view is made before it, and a session that came first
// would find no window to drive.
void allow_automation(WebKitWebContext* web);

// The web view of a window created from the configuration, or nullptr.
WebKitWebView* web_view_of(GtkWindow* window);

}  // namespace shell
