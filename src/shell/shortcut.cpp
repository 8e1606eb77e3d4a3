#include "shell/shortcut.h"

#include "core/desktop.h"
#include "shell/menu_model.h"
#include "shell/state.h"

#include <keybinder.h>

#include <string>

namespace shell {

namespace {

bool initialised = false;
bool registered = false;

// keybinder reports presses only: a release never reaches this handler.
void on_key(const char*, void*) {
    on_mark_shortcut_pressed();
}

}  // namespace

void init_shortcuts() {
    if (initialised) return;
    keybinder_init();
    // Match the key and the modifiers as pressed: in the default mode Shift
    // is consumed by the upper-case letter and Ctrl+Shift+M never matches.
    keybinder_set_use_cooked_accelerators(FALSE);
    initialised = true;
}

void set_mark_shortcut(bool wanted) {
    init_shortcuts();
    const std::string keys(MARK_ACCELERATOR);
    if (wanted && !registered) {
        registered = keybinder_bind(keys.c_str(), on_key, nullptr) == TRUE;
    } else if (!wanted && registered) {
        keybinder_unbind(keys.c_str(), on_key);
        registered = false;
    }
}

bool mark_shortcut_registered() {
    return registered;
}

void on_mark_shortcut_pressed() {
    if (!RECORDING.load()) return;
    try {
        pm::desktop().emit("menu", pm::Json("mark"));
    } catch (const std::exception&) {
        // A mark that cannot reach the page is dropped.
    }
}

}  // namespace shell
