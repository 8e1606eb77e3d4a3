#include "shell/tray.h"

#include "core/config.h"
#include "core/failure.h"
#include "shell/menu_drawing.h"
#include "shell/menu_model.h"
#include "shell/session_end.h"
#include "shell/shortcut.h"
#include "shell/state.h"
#include "shell/tray_picture.h"

#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <string>

namespace shell {

namespace {

std::unique_ptr<Tray> kept;

// The tray picture lives in a private folder that the panel reads it from.
std::filesystem::path picture_folder() {
    return std::filesystem::path(g_get_user_runtime_dir()) / std::string(pm::config::BUNDLE_ID) /
           "tray";
}

GtkWidget* new_menu(const TrayMenuState& inputs, GtkWidget* status_item) {
    return draw_menu(tray_menu(inputs.mode, inputs.account, inputs.recent), status_item);
}

// The icon lives on the session bus; without it there is no tray to show.
void require_session_bus() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        std::string text = error != nullptr ? error->message : "no session bus";
        g_clear_error(&error);
        throw pm::Failure("The tray cannot reach the session bus: " + text);
    }
    g_object_unref(bus);
}

// Seconds after which an icon that has not reached the panel's watcher is
// made anew, and how often: on a loaded machine the indicator library can
// lose its first registration for good.
constexpr guint kRegisterCheckSeconds = 4;
constexpr int kRegisterAttempts = 30;

}  // namespace

bool tray_host_present() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    g_object_unref(bus);
    if (reply == nullptr) return false;
    gboolean present = FALSE;
    g_variant_get(reply, "(b)", &present);
    g_variant_unref(reply);
    return present == TRUE;
}

AppIndicator* Tray::new_indicator(GtkWidget* menu) {
    const auto folder = picture_folder();
    const std::string icon(TRAY_ICON_NAME);
    AppIndicator* indicator = app_indicator_new_with_path(
        "main", icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder.c_str());
    if (indicator == nullptr) {
        g_object_ref_sink(menu);
        g_object_unref(menu);
        throw pm::Failure("The tray icon cannot be created.");
    }
    // The title shows as the icon's tooltip.
    app_indicator_set_title(indicator, product_name().c_str());
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    app_indicator_set_label(indicator, label_.c_str(), nullptr);
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    g_signal_connect(indicator, "connection-changed",
                     G_CALLBACK(+[](AppIndicator*, gboolean connected, gpointer self) {
                         static_cast<Tray*>(self)->connected_ = connected == TRUE;
                     }),
                     this);
    return indicator;
}

void Tray::watch_registration() {
    registration_check_ = g_timeout_add_seconds(
        kRegisterCheckSeconds,
        +[](gpointer data) -> gboolean {
            auto* self = static_cast<Tray*>(data);
            if (self->connected_ || ++self->register_attempts_ >= kRegisterAttempts) {
                self->registration_check_ = 0;
                return G_SOURCE_REMOVE;
            }
            if (tray_host_present()) self->renew_indicator();
            return G_SOURCE_CONTINUE;
        },
        this);
}

void Tray::renew_indicator() {
    std::lock_guard guard(lock_);
    if (indicator_ == nullptr) return;  // the previous icon is still going away
    AppIndicator* old = indicator_;
    indicator_ = nullptr;
    g_signal_handlers_disconnect_by_data(old, this);
    app_indicator_set_status(old, APP_INDICATOR_STATUS_PASSIVE);
    // The status line is shared by every menu: the old menu's teardown
    // would take it down too.
    if (GtkWidget* parent = gtk_widget_get_parent(status_item_))
        gtk_container_remove(GTK_CONTAINER(parent), status_item_);
    // Bus calls still pending hold the old icon, and its objects leave the
    // bus only when it goes; the new icon takes their paths after that. It
    // may not be disposed by force: the library's dispose then runs twice
    // and releases objects that are already freed.
    leaving_ = old;
    g_object_weak_ref(G_OBJECT(old), &Tray::on_old_indicator_gone, this);
    leftover_check_ = g_timeout_add_seconds(
        kLeftoverSeconds,
        +[](gpointer data) -> gboolean {
            auto* self = static_cast<Tray*>(data);
            self->leftover_check_ = 0;
            // The library keeps the reference it took for a watcher proxy it
            // could not make (the watcher's name came before the bus). No one
            // will release the icon, so dispose runs once, here, and takes
            // its objects off the bus; the weak reference then fires.
            if (self->leaving_ != nullptr) g_object_run_dispose(G_OBJECT(self->leaving_));
            return G_SOURCE_REMOVE;
        },
        this);
    g_object_unref(old);
}

void Tray::on_old_indicator_gone(gpointer data, GObject*) {
    auto* self = static_cast<Tray*>(data);
    self->leaving_ = nullptr;
    if (self->leftover_check_ != 0) {
        g_source_remove(self->leftover_check_);
        self->leftover_check_ = 0;
    }
    // Still inside the old icon's teardown: make the new one from the loop.
    self->renewal_ = g_idle_add(
        +[](gpointer data) -> gboolean {
            auto* self = static_cast<Tray*>(data);
            self->renewal_ = 0;
            std::lock_guard guard(self->lock_);
            TrayMenuState inputs = self->stored_.mode.empty()
                                       ? TrayMenuState{"signedout", std::nullopt, {}}
                                       : self->stored_;
            self->indicator_ = self->new_indicator(new_menu(inputs, self->status_item_));
            return G_SOURCE_REMOVE;
        },
        self);
}

Tray::~Tray() {
    if (registration_check_ != 0) g_source_remove(registration_check_);
    if (renewal_ != 0) g_source_remove(renewal_);
    if (leftover_check_ != 0) g_source_remove(leftover_check_);
    if (leaving_ != nullptr)
        g_object_weak_unref(G_OBJECT(leaving_), &Tray::on_old_indicator_gone, this);
    if (indicator_ != nullptr) {
        g_signal_handlers_disconnect_by_data(indicator_, this);
        g_object_unref(indicator_);
    }
    if (status_item_ != nullptr) g_object_unref(status_item_);
}

TrayMenuState Tray::shown() const {
    std::lock_guard guard(lock_);
    return stored_;
}

void Tray::apply(const TrayState& state) {
    TrayView view = view_of(state);
    label_ = view.title.value_or("");
    // Between an icon and its renewal there is none; the new one is made
    // from the title and menu inputs stored here.
    if (indicator_ != nullptr) app_indicator_set_label(indicator_, label_.c_str(), nullptr);
    gtk_menu_item_set_label(GTK_MENU_ITEM(status_item_), view.status.c_str());

    std::unique_lock guard(lock_);
    if (lock_broken_) throw pm::Failure("failed to receive message");
    auto change = menu_change(stored_, view.menu);
    if (!change) return;
    try {
        if (indicator_ != nullptr)
            app_indicator_set_menu(indicator_, GTK_MENU(new_menu(change->inputs, status_item_)));
        stored_ = change->inputs;
        RECORDING.store(change->recording);
        recording_changed();
        set_mark_shortcut(change->mark_shortcut);
    } catch (const pm::Failure&) {
        throw;
    } catch (...) {
        // A fault while the inputs were half replaced: nothing may trust them.
        lock_broken_ = true;
        throw;
    }
}

std::unique_ptr<Tray> build_tray() {
    require_session_bus();
    std::unique_ptr<Tray> tray(new Tray());
    GtkWidget* status = gtk_menu_item_new_with_label("Signed out");
    gtk_widget_set_sensitive(status, FALSE);
    tray->status_item_ = GTK_WIDGET(g_object_ref_sink(status));

    GtkWidget* menu = new_menu({"signedout", std::nullopt, {}}, tray->status_item_);

    try {
        install_tray_picture(picture_folder());
    } catch (...) {
        g_object_ref_sink(menu);
        g_object_unref(menu);
        throw;
    }
    tray->indicator_ = tray->new_indicator(menu);
    tray->watch_registration();
    return tray;
}

Tray* tray() {
    return kept.get();
}

void keep_tray(std::unique_ptr<Tray> tray) {
    kept = std::move(tray);
}

void apply_tray_arguments(const pm::ParsedJson& args) {
    TrayState state = read_tray_state(args);
    Tray* current = tray();
    if (current == nullptr) throw pm::Failure("The tray is not ready.");
    current->apply(state);
}

}  // namespace shell
