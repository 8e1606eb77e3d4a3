// The page's way into the core: named commands, each called with one JSON
// object of arguments and answered exactly once.
#pragma once

#include "core/desktop.h"
#include "core/json.h"

#include <functional>
#include <span>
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

class ArgumentReader;

// Quick commands are answered inline on the delivering thread, slow ones
// later from the blocking pool.
enum class CommandKind { Quick, Slow };

// Reads a command's arguments through `args` and runs its body; returns the
// answer's JSON text or throws Failure with the page's text.
using CommandBody = std::string (*)(const CommandCall& call, const ArgumentReader& args);

struct Command {
    std::string_view name;
    CommandKind kind;
    CommandBody body;
};

// The command table: every command, in one place.
std::span<const Command> commands();
// The row of the command called `name`, or nullptr for any other name.
const Command* find_command(std::string_view name);

// Answers `call` when its name is a command of the table (now for a quick
// command, later from the blocking pool otherwise) and returns true. Returns
// false and leaves the call unanswered for any other name.
bool dispatch_command(CommandCall call);

// The failure text for a call of a name that is not a command.
std::string not_found_text(std::string_view name);

}  // namespace pm
