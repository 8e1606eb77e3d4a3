#include "shell/run.h"

#include "core/config.h"

#include <gtk/gtk.h>

#include <string>

namespace shell {

namespace {

void on_activate(GtkApplication* app, gpointer) {
    GtkWidget* window = gtk_application_window_new(app);
    std::string title(pm::config::PRODUCT_NAME);
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), 420, 580);
    gtk_widget_show_all(window);
}

}  // namespace

int run(int argc, char** argv) {
    std::string id(pm::config::BUNDLE_ID);
    GtkApplication* app = gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
    int status = g_application_run(G_APPLICATION(app), argc, argv);
    g_object_unref(app);
    return status;
}

}  // namespace shell
