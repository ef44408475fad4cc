#pragma once
// Seams for tests only: ways to make the rare failures of a server
// connection happen at a chosen moment. The program never calls these.

#include "store/store_export.h"

#include <functional>

namespace vx::store::testing {

// The next commit on a server connection of this process is sent whole,
// then the connection is shut down at once, before the server's answer is
// read: the server commits (or not) as it would, and the client is left
// without its answer, as when the network drops at that moment.
// `afterDrop`, when given, runs right after the connection was shut down,
// before the commit's caller goes on (to make the server unreachable, say).
VX_STORE_EXPORT void DropConnectionAfterNextCommit(std::function<void()> afterDrop = {});

} // namespace vx::store::testing
