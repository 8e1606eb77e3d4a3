/* The floor of the start-up benchmark (scripts/bench): the least a GTK 3 +
 * WebKitGTK program does to show a page. One window, one web view with its
 * own web context, the page served from a custom scheme.
 *
 *   bare_window              a small built-in page
 *   bare_window DIR          the files under DIR (a built page: DIR/index.html)
 *   --automation             (anywhere) a WebDriver session may drive it, as
 *                            the program under the same option
 *
 * PM_BENCH_WINDOW_SIZE=WIDTHxHEIGHT sets the window's size (default 420x580).
 *
 * With PM_BENCH_FIRST_PAINT set it prints "first-paint SECONDS" (wall-clock
 * seconds since the epoch) at the page's first contentful paint, exactly as
 * the program does under the same variable. With PM_BENCH_COMPOSITING=off the
 * web view draws without compositing, set the way the program sets it where
 * OpenGL is drawn in software. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* These bytes are served in place, without a copy, so the string has to live as long as the
   program does. */
static const char *small_page =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>Bare</title></head>"
    "<body style=\"background:#1b1e24;color:#d6dbe3;font-family:sans-serif\">"
    "<h1>Bare window</h1><p>A small page.</p></body></html>";

/* An entry's startTime counts milliseconds from performance.timeOrigin, itself milliseconds since
   the epoch, so their sum is wall-clock time. The buffered flag also delivers a paint that
   happened before the observer was set up, and disconnecting after the match keeps it to one
   message per document. */
static const char *probe_script =
    "(() => {"
    "  const report = (entry) => window.webkit.messageHandlers.pmFirstPaint.postMessage("
    "    String(performance.timeOrigin + entry.startTime));"
    "  new PerformanceObserver((list, observer) => {"
    "    for (const entry of list.getEntries()) {"
    "      if (entry.name === \"first-contentful-paint\") { report(entry); observer.disconnect(); }"
    "    }"
    "  }).observe({ type: \"paint\", buffered: true });"
    "})();";

/* The type follows from the text after the last dot, case-sensitively: "/app.min.js" gives ".js"
   and so text/javascript, while "/A.HTML" falls through to the default. */
static const char *content_type(const char *path) {
    const char *dot = strrchr(path, '.');
    if (dot == NULL) return "application/octet-stream";
    if (strcmp(dot, ".html") == 0) return "text/html";
    if (strcmp(dot, ".js") == 0) return "text/javascript";
    if (strcmp(dot, ".css") == 0) return "text/css";
    if (strcmp(dot, ".svg") == 0) return "image/svg+xml";
    if (strcmp(dot, ".woff2") == 0) return "font/woff2";
    return "application/octet-stream";
}

/* Runs for each request to the bench scheme and finishes it once, with either an error or a
   stream. The data is the folder given at registration, NULL when the built-in page is wanted; it
   is only borrowed here. */
static void answer_request(WebKitURISchemeRequest *request, gpointer data) {
    const char *dir = data;
    const char *path = webkit_uri_scheme_request_get_path(request);
    if (path == NULL || strcmp(path, "") == 0 || strcmp(path, "/") == 0) path = "/index.html";
    GBytes *bytes;
    if (dir == NULL) {
        bytes = g_bytes_new_static(small_page, strlen(small_page));
        /* The built-in page answers whatever path was asked for, so the path is reset to make
           content_type say text/html even for "/x.css". */
        path = "/index.html";
    } else {
        char *file = g_build_filename(dir, path, NULL);
        char *contents = NULL;
        gsize length = 0;
        GError *error = NULL;
        /* On failure GLib sets the error and leaves contents NULL, so only the error and the file
           name need freeing. */
        if (!g_file_get_contents(file, &contents, &length, &error)) {
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            g_free(file);
            return;
        }
        g_free(file);
        /* The bytes take over contents, which must not be freed here as well. The explicit length
           keeps files with zero bytes, such as fonts, whole. */
        bytes = g_bytes_new_take(contents, length);
    }
    GInputStream *stream = g_memory_input_stream_new_from_bytes(bytes);
    webkit_uri_scheme_request_finish(request, stream, (gint64)g_bytes_get_size(bytes),
                                     content_type(path));
    /* The request keeps its own reference to the stream, and the stream to the bytes, so both
       local ones can go before the page has read anything. */
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

static void on_first_paint(WebKitUserContentManager *manager, WebKitJavascriptResult *result,
                           gpointer data) {
    (void)manager;
    (void)data;
    char *text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    /* Turns milliseconds into seconds: 1700000000250 becomes 1700000000.25. JavaScript writes a
       decimal point, which g_ascii_strtod reads whatever locale gtk_init has set. */
    printf("first-paint %.6f\n", g_ascii_strtod(text, NULL) / 1000.0);
    /* Into a pipe stdout is block-buffered, so without the flush a reader would not see the line
       while the window stays open. */
    fflush(stdout);
    g_free(text);
}

/* Set by main before the main loop starts, since the automation callback gets no other route to
   the view. */
static GtkWidget *the_view;

/* Hands the session the window's existing view rather than a new one, so the driver works on the
   page being measured. */
static WebKitWebView *automation_web_view(WebKitAutomationSession *session, gpointer data) {
    (void)session;
    (void)data;
    return WEBKIT_WEB_VIEW(the_view);
}

static void on_automation_started(WebKitWebContext *web, WebKitAutomationSession *session,
                                  gpointer data) {
    (void)web;
    (void)data;
    g_signal_connect(session, "create-web-view", G_CALLBACK(automation_web_view), NULL);
}

int main(int argc, char **argv) {
    gtk_init(&argc, &argv);
    char *dir = NULL;
    gboolean automation = FALSE;
    /* The first argument other than the option becomes the folder; later ones are ignored. */
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--automation") == 0) automation = TRUE;
        else if (dir == NULL) dir = g_strdup(argv[i]);
    }

    WebKitWebContext *web = webkit_web_context_new();
    /* The registration now owns dir and releases it with g_free, which is why the argument was
       duplicated. It has to come before the load below, which uses this scheme. */
    webkit_web_context_register_uri_scheme(web, "bench", answer_request, dir, g_free);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(web), "bench");
    if (automation) {
        webkit_web_context_set_automation_allowed(web, TRUE);
        g_signal_connect(web, "automation-started", G_CALLBACK(on_automation_started), NULL);
    }

    WebKitUserContentManager *manager = webkit_user_content_manager_new();
    if (getenv("PM_BENCH_FIRST_PAINT") != NULL) {
        /* Connected before the handler is registered, so no message can arrive unheard. The name
           after "::" must match the registered one and the one the probe script posts to. */
        g_signal_connect(manager, "script-message-received::pmFirstPaint",
                         G_CALLBACK(on_first_paint), NULL);
        webkit_user_content_manager_register_script_message_handler(manager, "pmFirstPaint");
        WebKitUserScript *script = webkit_user_script_new(
            probe_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
    }

    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    int width = 420, height = 580;
    const char *size = getenv("PM_BENCH_WINDOW_SIZE");
    /* A part that doesn't parse keeps its default: "800" alone gives 800x580. */
    if (size != NULL) sscanf(size, "%dx%d", &width, &height);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    WebKitSettings *settings = webkit_settings_new();
    const char *compositing = getenv("PM_BENCH_COMPOSITING");
    if (compositing != NULL && strcmp(compositing, "off") == 0) {
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    /* The context, content manager and automation flag can only be set at construction, so they
       are all prepared beforehand and passed here. */
    GtkWidget *view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web,
                                   "user-content-manager", manager, "settings", settings,
                                   "is-controlled-by-automation", automation, NULL);
    the_view = view;
    g_object_unref(settings);
    g_object_unref(manager);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/");
    gtk_widget_show_all(window);
    gtk_main();
    g_object_unref(web);
    return 0;
}
