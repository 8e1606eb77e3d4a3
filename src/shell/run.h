// Start-up and the run loop of the desktop program.
#pragma once

namespace shell {

// Builds the application and runs its main loop; returns the exit code.
int run(int argc, char** argv);

}  // namespace shell
