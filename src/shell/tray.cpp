#include "shell/tray.h"

#include "core/config.h"
#include "core/failure.h"
#include "shell/menu_drawing.h"
#include "shell/menu_model.h"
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

}  // namespace

Tray::~Tray() {
    if (indicator_ != nullptr) g_object_unref(indicator_);
    if (status_item_ != nullptr) g_object_unref(status_item_);
}

TrayMenuState Tray::shown() const {
    std::lock_guard guard(lock_);
    return stored_;
}

void Tray::apply(const TrayState& state) {
    TrayView view = view_of(state);
    app_indicator_set_label(indicator_, view.title ? view.title->c_str() : "", nullptr);
    gtk_menu_item_set_label(GTK_MENU_ITEM(status_item_), view.status.c_str());

    std::unique_lock guard(lock_);
    if (lock_broken_) throw pm::Failure("failed to receive message");
    auto change = menu_change(stored_, view.menu);
    if (!change) return;
    try {
        app_indicator_set_menu(indicator_, GTK_MENU(new_menu(change->inputs, status_item_)));
        stored_ = change->inputs;
        RECORDING.store(change->recording);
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
    std::unique_ptr<Tray> tray(new Tray());
    GtkWidget* status = gtk_menu_item_new_with_label("Signed out");
    gtk_widget_set_sensitive(status, FALSE);
    tray->status_item_ = GTK_WIDGET(g_object_ref_sink(status));

    GtkWidget* menu = new_menu({"signedout", std::nullopt, {}}, tray->status_item_);

    const auto folder = picture_folder();
    install_tray_picture(folder);
    const std::string icon(TRAY_ICON_NAME);
    tray->indicator_ = app_indicator_new_with_path(
        "main", icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder.c_str());
    if (tray->indicator_ == nullptr) {
        g_object_ref_sink(menu);
        g_object_unref(menu);
        throw pm::Failure("The tray icon cannot be created.");
    }
    // The title shows as the icon's tooltip.
    app_indicator_set_title(tray->indicator_, product_name().c_str());
    app_indicator_set_menu(tray->indicator_, GTK_MENU(menu));
    app_indicator_set_status(tray->indicator_, APP_INDICATOR_STATUS_ACTIVE);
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
