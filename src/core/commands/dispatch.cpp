#include "core/commands/arguments.h"
#include "core/commands/command_surface.h"
#include "core/workspace/worker.h"

namespace pm {

namespace {

// Reads the arguments, runs the body and settles the call from its answer
// or its failure.
void answer(const Command& command, const CommandCall& call) {
    Reply reply;
    try {
        ArgumentReader args(call.name, call.args);
        reply.json = command.body(call, args);
    } catch (const Failure& failure) {
        reply = Reply{false, failure.what()};
    } catch (const std::exception& fault) {
        // Reading or encoding faults outside a body still end in one text.
        reply = Reply{false, fault.what()};
    }
    call.respond(std::move(reply));
}

}  // namespace

bool dispatch_command(CommandCall call) {
    const Command* command = find_command(call.name);
    if (command == nullptr) return false;
    if (command->kind == CommandKind::Quick) {
        answer(*command, call);
        return true;
    }
    workspace::spawn_blocking([command, call = std::move(call)] { answer(*command, call); });
    return true;
}

std::string not_found_text(std::string_view name) {
    std::string text = "command ";
    text += name;
    text += " not found";
    return text;
}

}  // namespace pm
