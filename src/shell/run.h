// Start-up and the run loop of the desktop program.
#pragma once

namespace shell {

// Builds the application context on its own thread, builds the application
// and runs the main loop until an exit goes through; returns the exit code.
// Start-up failures end the process with exit code 101.
int run(int argc, char** argv);

}  // namespace shell
