/*
 * Routes a named command call to its body and turns the outcome into one JSON reply.
 * dispatch_command checks the name against a fixed table, then runs the command on the calling
 * thread or moves the whole call to the blocking pool. Both paths go through answer, which hands
 * the responder either the JSON text or the failure's message. The table, its quick prefix and the
 * two name chains must be changed together, because the last command of each chain is reached
 * without a name test.
 */
#include "core/commands/arguments.h"
#include "core/commands/bodies.h"
#include "core/commands/command_surface.h"
#include "core/config.h"
#include "core/workspace/worker.h"

#include <algorithm>

namespace pm {

// Order matters: the first kQuickCount entries, quit to system_settings, are the quick commands,
// and those from sign_in on go to the blocking pool. The array size must match the list: spare
// slots would hold empty names, so an empty call name would count as known and fall through to
// sign_out.
const std::array<std::string_view, 23> COMMAND_NAMES = {
    "quit",           "notify",        "web_url",         "set_tray",     "signed_in",
    "window_mode",    "show_window",   "show_account",    "cancel_sign_in", "system_settings",
    "sign_in",        "discard",       "import_audio",    "input_status", "pause_capture",
    "export_review",  "review_recording", "process",      "levels",       "stop_recording",
    "start_recording", "load_workspace", "sign_out",
};

namespace {

constexpr std::size_t kQuickCount = 10;

std::string null_json() { return "null"; }
std::string bool_json(bool v) { return v ? "true" : "false"; }
// Going through write quotes and escapes the text, and replaces invalid UTF-8 instead of throwing.
std::string string_json(const std::string& v) { return write(Json(v)); }

// Formats the floats directly because Json stores doubles: 0.1f would be written as
// 0.10000000149011612. Here the pair (0.1, 1) gives [0.1,1.0].
std::string levels_json(std::pair<float, float> pair) {
    return "[" + float32_text(pair.first) + "," + float32_text(pair.second) + "]";
}

// Runs a quick command's reading and body; returns the answer's JSON text.
std::string run_quick(const CommandCall& call) {
    ArgumentReader args(call.name, call.args);
    const std::string& name = call.name;
    if (name == "quit") {
        desktop().quit();
        return null_json();
    }
    if (name == "notify") {
        // Separate statements fix the reading order, and so which bad argument is reported first;
        // inside one call the order would be unspecified.
        auto title = args.string("title");
        auto body = args.string("body");
        desktop().notify(title, body);
        return null_json();
    }
    if (name == "web_url") return string_json(web_url());
    if (name == "set_tray") {
        desktop().set_tray(call.args);
        return null_json();
    }
    if (name == "signed_in") return bool_json(auth::signed_in());
    if (name == "window_mode") {
        bool compact = args.boolean("compact");
        bool pin = args.boolean("pin");
        return write(desktop().window_mode(call.window, compact, pin));
    }
    if (name == "show_window") {
        // Whatever showing meets is ignored: the page only asked for the window.
        try {
            // Only Failure is dropped; another std::exception still reaches answer and becomes a
            // failed reply.
            desktop().show_window();
        } catch (const Failure&) {
        }
        return null_json();
    }
    if (name == "show_account") {
        auto account = desktop().read_account(call.args);
        double x = args.number("x");
        double y = args.number("y");
        bool can_sign_out = args.boolean("canSignOut");
        desktop().show_account(call.window, account, x, y, can_sign_out);
        return null_json();
    }
    if (name == "cancel_sign_in") {
        auth::cancel_sign_in();
        return null_json();
    }
    // system_settings
    auto section = args.string("section");
    // Reached by elimination: a quick name added to the table without a branch above would be
    // handled as system_settings.
    desktop().system_settings(section);
    return null_json();
}

// Reads a blocking command's arguments and runs its body; returns the
// answer's JSON text. Runs on the blocking pool.
std::string run_blocking(const std::string& name, const ParsedJson& raw) {
    ArgumentReader args(name, raw);
    if (name == "sign_in") {
        workspace::worker(name, [] { auth::sign_in(); });
        return null_json();
    }
    if (name == "discard") {
        auto id = args.string("id");
        // The body captures locals by reference here and below, so it must have finished by the
        // time worker returns.
        workspace::worker(name, [&] { workspace::discard(id); });
        return null_json();
    }
    if (name == "import_audio") {
        auto id = args.string("id");
        auto locale = args.string("locale");
        bool consent = args.boolean("consent");
        auto job = workspace::worker(name, [&] { return workspace::import_audio(id, locale, consent); });
        // An import that yields no job is still a success and answers null.
        return job ? write(*job) : null_json();
    }
    if (name == "input_status") {
        bool test = args.boolean("test");
        return string_json(workspace::worker(name, [&] { return workspace::input_status(test); }));
    }
    if (name == "pause_capture") {
        bool paused = args.boolean("paused");
        workspace::worker(name, [&] { workspace::pause_capture(paused); });
        return null_json();
    }
    if (name == "export_review") {
        auto text = args.string("text");
        workspace::worker(name, [&] { workspace::export_review(text); });
        return null_json();
    }
    if (name == "review_recording") {
        auto id = args.string("id");
        auto review = args.optional_any("review");
        return write(workspace::worker(name, [&] { return workspace::review_recording(id, review); }));
    }
    if (name == "process") {
        auto id = args.string("id");
        auto accept_partial = args.optional_boolean("acceptPartial");
        workspace::worker(name, [&] { workspace::process(id, accept_partial); });
        return null_json();
    }
    if (name == "levels") return levels_json(workspace::worker(name, [] { return workspace::levels(); }));
    if (name == "stop_recording") {
        double seconds = args.number("seconds");
        auto marks = args.marks("marks");
        return write(workspace::worker(name, [&] { return workspace::stop_recording(seconds, marks); }));
    }
    if (name == "start_recording") {
        auto job = args.any("job");
        bool consent = args.boolean("consent");
        workspace::worker(name, [&] { workspace::start_recording(job, consent); });
        return null_json();
    }
    if (name == "load_workspace") {
        return write(workspace::worker(name, [] { return workspace::load_workspace(); }));
    }
    // sign_out
    workspace::worker(name, [] { workspace::sign_out(); });
    return null_json();
}

// Settles a call from its answer or its failure.
template <typename Run>
void answer(const Responder& respond, Run&& run) {
    // On success only the text is assigned, so the flag keeps Reply's default.
    Reply reply;
    try {
        reply.json = run();
    } catch (const Failure& failure) {
        reply = Reply{false, failure.what()};
    } catch (const std::exception& fault) {
        // Reading or encoding faults outside a body still end in one text.
        reply = Reply{false, fault.what()};
    }
    // Called outside the try block, so an exception from the responder is not caught and answered
    // a second time.
    respond(std::move(reply));
}

}  // namespace

// Searches the quick prefix alone, so false covers both blocking and unknown names.
bool is_quick_command(std::string_view name) {
    auto end = COMMAND_NAMES.begin() + kQuickCount;
    return std::find(COMMAND_NAMES.begin(), end, name) != end;
}

// False means the name is unknown and respond was not called, which leaves the reply to the
// caller. True means only that the call was taken on; its failure, if any, arrives through
// respond.
bool dispatch_command(CommandCall call) {
    if (std::find(COMMAND_NAMES.begin(), COMMAND_NAMES.end(), call.name) == COMMAND_NAMES.end()) {
        return false;
    }
    if (is_quick_command(call.name)) {
        answer(call.respond, [&] { return run_quick(call); });
        return true;
    }
    // The task may outlive this function, so it owns the call, including the responder and the
    // arguments.
    workspace::spawn_blocking([call = std::move(call)] {
        answer(call.respond, [&] { return run_blocking(call.name, call.args); });
    });
    return true;
}

std::string not_found_text(std::string_view name) {
    std::string text = "command ";
    text += name;
    text += " not found";
    return text;
}

std::string web_url() { return std::string(config::WEB_BASE_URL); }

}  // namespace pm
