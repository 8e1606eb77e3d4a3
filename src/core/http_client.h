// The one-time set-up of libcurl, shared by every HTTP client of the program.
#pragma once

namespace pm {

// Initialises libcurl once per process; any thread. Its TLS library is kept
// from tearing itself down at exit: requests may still be running on
// detached worker threads then (a read the page started, an update check),
// and a teardown under them crashes the exiting process.
void init_http_client();

}  // namespace pm
