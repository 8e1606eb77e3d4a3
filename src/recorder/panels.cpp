#include "recorder/panels.h"

#include <gtk/gtk.h>

#include <exception>
#include <future>
#include <memory>

#include "recorder/operations.h"

namespace recorder {

namespace {

using Chosen = std::optional<std::filesystem::path>;
using MakePanel = GtkFileChooserNative* (*)(GtkWindow* parent);

struct Request {
    MakePanel make;
    std::promise<Chosen> answer;
};

// The window the panel belongs to: the application's active one, if any.
GtkWindow* active_window() {
    GApplication* app = g_application_get_default();
    if (app && GTK_IS_APPLICATION(app))
        return gtk_application_get_active_window(GTK_APPLICATION(app));
    return nullptr;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    Chosen chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = std::filesystem::path(name);
            g_free(name);
        }
    }
    g_signal_handlers_disconnect_by_data(dialog, data);
    // Released once the event that answered it (a key press still being
    // passed down the dialog's widgets) has been handled.
    g_idle_add(
        [](gpointer panel) {
            g_object_unref(panel);
            return G_SOURCE_REMOVE;
        },
        dialog);
    request->answer.set_value(std::move(chosen));
}

// Runs on the main thread: shows the panel; its response ends the request.
gboolean show_panel(gpointer data) {
    auto* request = static_cast<Request*>(data);
    try {
        if (!gdk_display_get_default()) throw Failure("No display is open to show the file panel.");
        GtkFileChooserNative* panel = request->make(active_window());
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(panel), TRUE);
        g_signal_connect(panel, "response", G_CALLBACK(on_response), request);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(panel));
    } catch (...) {
        request->answer.set_exception(std::current_exception());
        delete request;
    }
    return G_SOURCE_REMOVE;
}

Chosen run_panel(MakePanel make) {
    GMainContext* main = g_main_context_default();
    if (g_main_context_is_owner(main)) {
        throw Failure("The file panel cannot be opened from the main thread.");
    }
    // A running main loop owns the context; free to take, nothing would
    // ever show the panel and the wait would never end.
    if (g_main_context_acquire(main)) {
        g_main_context_release(main);
        throw Failure("The file panel needs the application's main loop, which is not running.");
    }
    auto* request = new Request{make, {}};
    auto answer = request->answer.get_future();
    // Always through the main loop, never run here (g_main_context_invoke
    // would run it on this thread whenever the loop is not running).
    g_idle_add(show_panel, request);
    return answer.get();
}

GtkFileChooserNative* make_open_panel(GtkWindow* parent) {
    auto* panel = gtk_file_chooser_native_new("Import audio", parent, GTK_FILE_CHOOSER_ACTION_OPEN,
                                              "Transcribe", nullptr);
    auto* chooser = GTK_FILE_CHOOSER(panel);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    GtkFileFilter* audio = gtk_file_filter_new();
    gtk_file_filter_set_name(audio, "Audio (WAV, M4A, MP3, AIFF)");
    // Matched through the shared MIME database, so aliases (audio/wav,
    // audio/x-m4a) and upper-case extensions are covered.
    for (const char* type : {"audio/x-wav", "audio/mp4", "audio/mpeg", "audio/x-aiff"}) {
        gtk_file_filter_add_mime_type(audio, type);
    }
    gtk_file_chooser_add_filter(chooser, audio);
    return panel;
}

GtkFileChooserNative* make_save_panel(GtkWindow* parent) {
    auto* panel = gtk_file_chooser_native_new("Export review", parent, GTK_FILE_CHOOSER_ACTION_SAVE,
                                              nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(panel);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    GtkFileFilter* text = gtk_file_filter_new();
    gtk_file_filter_set_name(text, "Plain text");
    gtk_file_filter_add_mime_type(text, "text/plain");
    gtk_file_chooser_add_filter(chooser, text);
    gtk_file_chooser_set_current_name(chooser, "PelliMoor review.txt");
    return panel;
}

}  // namespace

std::optional<std::filesystem::path> choose_audio() {
    return run_panel(make_open_panel);
}

std::optional<std::filesystem::path> choose_review_destination() {
    return run_panel(make_save_panel);
}

}  // namespace recorder
