// Placeholder until the ExportReview operation lands.
#include "recorder/operations.h"

namespace recorder {

std::string export_review(const std::string&) { throw Failure("ExportReview is not available in this build yet."); }

}  // namespace recorder
