#include "shell/run.h"

#include "core/config.h"
#include "core/desktop.h"
#include "shell/app.h"
#include "shell/asset_table.h"
#include "shell/context.h"
#include "shell/desktop_needs.h"
#include "shell/first_paint_probe.h"
#include "shell/gl_renderer.h"
#include "shell/gtk_desktop.h"
#include "shell/page_life.h"
#include "shell/recording_keeper.h"
#include "shell/session_end.h"
#include "shell/startup_hooks.h"
#include "shell/web_context.h"
#include "shell/window.h"
#include "shell/window_icon.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace shell {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct ContextJob {
    std::optional<AppContext> context;
    std::string fault;
};

void* build_context(void* data) {
    auto* job = static_cast<ContextJob*>(data);
    pthread_setname_np(pthread_self(), "pm-context");
    try {
        job->context = generated_context(compiled_assets());
    } catch (const std::exception& e) {
        job->fault = e.what();
    } catch (...) {
        job->fault = "unknown fault";
    }
    return nullptr;
}

// Step 8 of start-up: the context is built on a thread of its own with an
// 8 MiB stack while this thread waits.
AppContext context_on_its_own_thread() {
    ContextJob job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextStack);
    pthread_t thread;
    int rc = pthread_create(&thread, &attributes, build_context, &job);
    pthread_attr_destroy(&attributes);
    if (rc != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
        std::exit(101);
    }
    pthread_join(thread, nullptr);
    if (!job.context) {
        std::fprintf(stderr, "the generated application context failed during creation: %s\n",
                     job.fault.c_str());
        std::exit(101);
    }
    return std::move(*job.context);
}

struct ReleaseView {
    void operator()(WebKitWebView* view) const { g_object_unref(view); }
};
using PageView = std::unique_ptr<WebKitWebView, ReleaseView>;

struct Startup {
    const AppContext* context = nullptr;
    bool automation = false;
    // One loading page per configured window, until its window takes it.
    std::vector<PageView> pages;
    bool ready = false;
    std::optional<std::string> failure;  // start-up failed: the line for stderr
};

void fail_startup(GApplication* app, Startup* startup, std::string line) {
    startup->failure = std::move(line);
    g_application_quit(app);
}

void on_startup(GtkApplication* app, gpointer data) {
    auto* startup = static_cast<Startup*>(data);
    std::string product(pm::config::PRODUCT_NAME);
    try {
        install_app_menu(app);
    } catch (const std::exception& e) {
        fail_startup(G_APPLICATION(app), startup,
                     "error while building " + product + ": " + e.what());
        return;
    }
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    if (GdkPixbuf* icon = default_window_icon()) {
        gtk_window_set_default_icon(icon);
        g_object_unref(icon);
    }
    const auto& windows = startup->context->windows;
    for (std::size_t i = 0; i < windows.size() && i < startup->pages.size(); ++i) {
        create_window(app, windows[i], startup->pages[i].get());
        if (i == 0 && startup->automation)
            allow_automation(webkit_web_view_get_context(startup->pages[i].get()));
        startup->pages[i].reset();  // the window holds it now
    }
    try {
        on_start(app);
    } catch (const std::exception& e) {
        fail_startup(G_APPLICATION(app), startup,
                     "error while running setup of " + product + ": " + e.what());
        return;
    }
    // Only a line on standard error when something is missing: it can wait
    // for the first frame.
    after_first_paint(check_desktop_services);
}

// The first activation is the program's own start; every later one is a
// second launch asking the running program to show itself.
void on_activate(GtkApplication* app, gpointer data) {
    auto* startup = static_cast<Startup*>(data);
    if (startup->failure) return;
    if (!startup->ready) {
        startup->ready = true;
        on_app_event(app, RunEvent::Ready);
        return;
    }
    on_app_event(app, RunEvent::Reopen);
}

// SIGTERM, SIGINT and SIGHUP: the system asks the program to end. Asked
// again before the page has answered, the program keeps the recording and
// ends: the page may never answer (a terminal's Ctrl+C reaches WebKit's
// processes too).
gboolean on_exit_signal(gpointer data) {
    auto* app = static_cast<GtkApplication*>(data);
    if (quit_awaits_page() || on_app_event(app, RunEvent::ExitRequested)) {
        end_keeping_recording(0);
    }
    return G_SOURCE_CONTINUE;
}

// Registers on the session bus before the run. A program still on the bus
// as it ends (the user quit and started again at once) takes the hand-over
// and leaves without answering it; the name is free then, so registering
// again makes this one the running program. Any other failure is left to
// g_application_run, which reports it.
void register_taking_over_from_an_ending_program(GApplication* app) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        GError* error = nullptr;
        if (g_application_register(app, nullptr, &error)) return;
        const bool previous_left =
            g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
            g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
            g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
        g_error_free(error);
        if (!previous_left) return;
        g_usleep(100 * 1000);
    }
}

}  // namespace

int run(int argc, char** argv) {
    // "--version" answers without a display: the release script checks it.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", std::string(pm::config::PRODUCT_NAME).c_str(),
                    std::string(pm::config::VERSION).c_str());
        return 0;
    }
    // "--automation" lets a WebDriver session drive the main window.
    std::vector<char*> args;
    bool automation = false;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--automation") == 0) {
            automation = true;
            continue;
        }
        args.push_back(argv[i]);
    }
    std::vector<char*> original(argv, argv + argc);
    original.push_back(nullptr);

    AppContext context = context_on_its_own_thread();
    if (!open_display()) return 1;

    GtkDesktop desktop;
    pm::install_desktop(&desktop);

    Startup startup;
    startup.context = &context;
    startup.automation = automation;
    // The pages start loading before the application registers and builds
    // its menus: their web processes start meanwhile. Nothing of the page
    // reaches the program before the event loop runs, after the setup step.
    paint_on_cpu_where_gl_is_software();
    try {
        WebKitWebContext* web = create_web_context(context);
        for (const auto& config : context.windows) {
            PageView view(open_page(config, web, automation));
            watch_page(view.get());
            startup.pages.push_back(std::move(view));
        }
        g_object_unref(web);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error while building %s: %s\n",
                     std::string(pm::config::PRODUCT_NAME).c_str(), e.what());
        pm::install_desktop(nullptr);
        return 101;
    }

    std::string id(pm::config::BUNDLE_ID);
    GtkApplication* app = gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    set_application(app);
    g_signal_connect(app, "startup", G_CALLBACK(on_startup), &startup);
    g_signal_connect(app, "activate", G_CALLBACK(on_activate), &startup);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, on_exit_signal, app);
    join_session(app);
    register_taking_over_from_an_ending_program(G_APPLICATION(app));

    int status = g_application_run(G_APPLICATION(app), static_cast<int>(args.size()), args.data());
    set_application(nullptr);
    startup.pages.clear();  // a second launch hands over and never shows its page
    pm::install_desktop(nullptr);
    g_object_unref(app);

    if (startup.failure) {
        std::fprintf(stderr, "%s\n", startup.failure->c_str());
        return 101;
    }
    if (status == 0) status = requested_exit_code();
    if (auto program = requested_restart()) {
        std::fflush(nullptr);
        execv(program->c_str(), original.data());
        std::perror("restart failed");
    }
    return status;
}

}  // namespace shell
