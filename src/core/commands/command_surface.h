// The page's way into the core: 23 named commands, each called with one JSON
// object of arguments and answered exactly once.
#pragma once

#include "core/desktop.h"
#include "core/json.h"

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace pm {

// One answer to the page: the JSON text of a value, or a failure whose text
// is the message (sent to the page as a JSON string).
struct Reply {
    bool ok = true;
    std::string json;  // ok: the value's JSON text; failed: the message itself
};

// Settles the page's pending call; called exactly once, from any thread.
using Responder = std::function<void(Reply)>;

struct CommandCall {
    std::string name;
    ParsedJson args;  // the argument object as sent
    CallingWindow window = nullptr;
    Responder respond;
};

// The 23 command names.
extern const std::array<std::string_view, 23> COMMAND_NAMES;
// True for the ten commands answered inline on the delivering thread.
bool is_quick_command(std::string_view name);

// Answers `call` when its name is one of the 23 (now for a quick command,
// later from the blocking pool otherwise) and returns true. Returns false and
// leaves the call unanswered for any other name.
bool dispatch_command(CommandCall call);

// The failure text for a call of a name that is not a command.
std::string not_found_text(std::string_view name);

}  // namespace pm
