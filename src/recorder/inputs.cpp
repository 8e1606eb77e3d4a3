// Placeholder until the InputStatus operation lands.
#include "recorder/operations.h"

namespace recorder {

std::string input_status() { throw Failure("InputStatus is not available in this build yet."); }

}  // namespace recorder
