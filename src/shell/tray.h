// The tray: one status-notifier icon with an optional title beside it and a
// menu decided by the page's tray record.
#pragma once

#include "shell/tray_state.h"

#include <gtk/gtk.h>

#include <memory>
#include <mutex>
#include <string>

typedef struct _AppIndicator AppIndicator;

namespace shell {

// Seconds after which a released icon that is still alive is taken for one
// the indicator library will never release, and disposed: every bus call
// it could be waiting on has timed out by then (the default timeout is
// 25 s). A renewal can take this long.
constexpr guint kLeftoverSeconds = 30;

class Tray {
  public:
    ~Tray();
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    // Title, status line, then (only when the mode, account or recent list
    // changed) a new menu, the recording flag and the mark shortcut. Throws
    // pm::Failure; what was already done stays done.
    void apply(const TrayState& state);

    // The menu inputs now shown (mode text empty before the first apply).
    TrayMenuState shown() const;
    // nullptr while a renewed icon waits for its predecessor to go.
    AppIndicator* indicator() const { return indicator_; }

    // Makes the icon anew, for one whose first registration with the panel
    // was lost: the old one is released, and the new one is made once it
    // has left the bus.
    void renew_indicator();

  private:
    friend std::unique_ptr<Tray> build_tray();
    Tray() = default;

    AppIndicator* new_indicator(GtkWidget* menu);
    void watch_registration();
    static void on_old_indicator_gone(gpointer self, GObject* old);

    AppIndicator* indicator_ = nullptr;
    std::string label_;  // the title beside the icon, "" for none
    bool connected_ = false;
    guint registration_check_ = 0;
    AppIndicator* leaving_ = nullptr;  // a renewed icon's predecessor, until it goes
    guint leftover_check_ = 0;         // disposes a predecessor that never goes
    guint renewal_ = 0;                // the idle source that makes the new icon
    int register_attempts_ = 0;
    GtkWidget* status_item_ = nullptr;  // one item shared by every menu
    mutable std::mutex lock_;
    bool lock_broken_ = false;
    TrayMenuState stored_;
};

// Whether a panel shows status-notifier icons: something owns the
// StatusNotifierWatcher name on the session bus.
bool tray_host_present();

// Builds the tray with the "signedout" menu and no title; throws pm::Failure
// (start-up stops then).
std::unique_ptr<Tray> build_tray();

// The tray that start-up built and keeps for the whole run; nullptr before.
Tray* tray();
void keep_tray(std::unique_ptr<Tray> tray);

// The `set_tray` command: reads `state` by the tray record's rules and
// applies it. Throws pm::Failure.
void apply_tray_arguments(const pm::ParsedJson& args);

}  // namespace shell
