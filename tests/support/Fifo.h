#pragma once
// Checks that code handed a FIFO where a file belongs does not wait on it.
// A call that does wait is set free (the FIFO gets a peer that drains it), so
// the test fails within seconds instead of hanging.
#include <functional>
#include <string>

namespace testsupport {

// Makes a FIFO at path; throws when it cannot.
void MakeFifo(const std::string& path);
// Runs call on a thread of its own; false when it was still waiting on the
// FIFO at path after a few seconds.
bool ReturnsWithoutWaitingOn(const std::string& path, const std::function<void()>& call);

} // namespace testsupport
