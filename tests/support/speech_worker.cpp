// The program finds the speech worker beside itself; this test program is
// elsewhere and names it before any test runs.
#include <cstdlib>

namespace {
const int named = setenv("PELLIMOOR_SPEECH_WORKER", PM_SPEECH_WORKER, 0);
}  // namespace
