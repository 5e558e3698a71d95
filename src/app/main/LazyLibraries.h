// The network's and the keychain's libraries are opened when first called
// (LazyLibraries.cpp stands in for their functions in the executable).
#pragma once

namespace pellam::app {

// The network's library (libcurl, with libssl) is opened once the client
// has drawn its first frame: a background thread's first call waits for
// this (at most ten seconds), as the loader serves one thread at a time
// and the start's own loading would wait behind it. The main thread's first
// call opens it at once. Called after the first frame, and at the end of
// the run for requests still waiting; main thread.
void networkLibraryMayOpen();

}  // namespace pellam::app
