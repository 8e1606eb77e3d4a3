// Small steps of driving the page in the real window: which screen shows,
// clicking a button by its text from the page's script, the focused control.
#pragma once

#include "e2e/app_session.h"

#include <cstdio>
#include <string>

namespace e2e {

// Runs a shell command; returns its standard output.
inline std::string shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        size_t read = 0;
        while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, read);
        pclose(pipe);
    }
    return out;
}

// The layout's screen name ("home" or "after" in the studio), or "".
inline std::string screen_of(AppSession& app) {
    auto name = app.eval(R"JS(return document.querySelector("#root [data-screen]")?.dataset.screen ?? "";)JS");
    return name.is_string() ? name.get<std::string>() : "";
}

// "studio" while the studio shows, else the layout's screen name, or "".
inline std::string shown_screen(AppSession& app) {
    auto name = app.eval(R"JS(
        if (document.querySelector(".studio")) return "studio";
        return document.querySelector("#root [data-screen]")?.dataset.screen ?? "";
    )JS");
    return name.is_string() ? name.get<std::string>() : "";
}

// Clicks the enabled button whose text begins with `label` from the page's
// script, once there is one (enough to move between screens).
inline bool click(AppSession& app, const std::string& label) {
    return wait_until([&] {
        return app.eval(R"JS(
            const [label] = arguments;
            const hit = [...document.querySelectorAll("button")]
                .find((b) => b.textContent.trim().startsWith(label) && !b.disabled);
            if (!hit) return false;
            hit.click();
            return true;
        )JS",
                        pm::Json::array({label})) == true;
    });
}

// The text of the control that has the keyboard focus ("" for none).
inline std::string focused(AppSession& app) {
    auto text = app.eval(R"JS(
        const e = document.activeElement;
        return e && e !== document.body ? e.textContent.trim() : "";
    )JS");
    return text.is_string() ? text.get<std::string>() : "";
}

// The open dialog's title, or "" when none is open.
inline std::string dialog_title(AppSession& app) {
    auto title = app.eval(R"JS(return document.querySelector("[role=alertdialog] p")?.textContent ?? "";)JS");
    return title.is_string() ? title.get<std::string>() : "";
}

}  // namespace e2e
