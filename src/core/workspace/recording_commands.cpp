// Recording life-cycle command bodies (placeholders until the recorder lands).
#include "core/commands/bodies.h"
#include "core/commands/stub.h"

namespace workspace {

std::string input_status(bool) { pm::not_built_yet("input_status"); }
void pause_capture(bool) { pm::not_built_yet("pause_capture"); }
std::pair<float, float> levels() { pm::not_built_yet("levels"); }
pm::Json stop_recording(double, const std::vector<std::uint64_t>&) {
    pm::not_built_yet("stop_recording");
}
void start_recording(const pm::Json&, bool) { pm::not_built_yet("start_recording"); }

}  // namespace workspace
