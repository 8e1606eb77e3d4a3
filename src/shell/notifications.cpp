// Notifications through the desktop's notification service.
#include "core/config.h"
#include "core/failure.h"
#include "shell/menu_model.h"
#include "shell/quick_commands.h"

#include <libnotify/notify.h>

#include <string>
#include <thread>

namespace shell {

void notify_command(const std::string& title, const std::string& body) {
    if (!notify_is_initted() && !notify_init(product_name().c_str())) {
        throw pm::Failure("Notifications are not available.");
    }
    NotifyNotification* note = notify_notification_new(title.c_str(), body.c_str(), nullptr);
    if (note == nullptr) throw pm::Failure("The notification cannot be prepared.");
    const std::string app(pm::config::BUNDLE_ID);
    notify_notification_set_hint(note, "desktop-entry", g_variant_new_string(app.c_str()));
    // Posting waits for the notification service: it happens beside the
    // main loop, and whatever it meets is not reported.
    std::thread([note] {
        notify_notification_show(note, nullptr);
        g_object_unref(note);
    }).detach();
}

}  // namespace shell
