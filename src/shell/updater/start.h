// Starting the updater thread from the program's setup step.
#pragma once

#include "shell/updater/settings.h"

#include <gtk/gtk.h>

namespace updater {

// Starts the updater thread and returns at once; the thread is never joined.
// Throws std::runtime_error "failed to spawn thread: …" when it cannot start.
void start(GtkApplication* app);

// Replaces the shipped settings for the next `start`; for test programs only.
void use_settings(Settings settings);

}  // namespace updater
