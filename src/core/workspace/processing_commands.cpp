// Processing, import and discard command bodies (placeholders until they land).
#include "core/commands/bodies.h"
#include "core/commands/stub.h"

namespace workspace {

void discard(const std::string&) { pm::not_built_yet("discard"); }
std::optional<pm::Json> import_audio(const std::string&, const std::string&, bool) {
    pm::not_built_yet("import_audio");
}
void process(const std::string&, std::optional<bool>) { pm::not_built_yet("process"); }

}  // namespace workspace
