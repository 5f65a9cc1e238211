#pragma once
// One X server of the test program's own, so that no other program's
// windows (other test programs run at the same time) lie under the pointer
// that a test moves: started at the first use, ended with the test program.
#include <string>

namespace testsupport {

// The display's name (":N"); empty when Xvfb cannot be started.
const std::string& PrivateDisplayName();

} // namespace testsupport
