// Workspace loading, review and sign-out command bodies (placeholders until
// they land).
#include "core/commands/bodies.h"
#include "core/commands/stub.h"

namespace workspace {

void export_review(const std::string&) { pm::not_built_yet("export_review"); }
pm::Json review_recording(const std::string&, const std::optional<pm::Json>&) {
    pm::not_built_yet("review_recording");
}
pm::Json load_workspace() { pm::not_built_yet("load_workspace"); }
void sign_out() { pm::not_built_yet("sign_out"); }

}  // namespace workspace
