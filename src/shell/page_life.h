// The life of the page's web process. When it ends (a crash, a kill, running
// out of memory) the window would stay blank: it loads the page again
// instead. A recording that runs at that moment is stopped and kept first,
// since a reloaded page cannot take a running capture back; and if the
// program was waiting for the page's answer to a quit request, the program
// keeps the recording and ends, as the page can no longer answer.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace shell {

// Follows the web process of `view`, a window's web view.
void watch_page(WebKitWebView* view);

// Whether the main window's page can answer: false from the end of its web
// process until the page loads again, true while none has ended. Main
// thread only.
bool page_alive(GtkApplication* app);

}  // namespace shell
