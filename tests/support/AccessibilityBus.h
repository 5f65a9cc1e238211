#pragma once
// The desktop's accessibility bus, as a screen reader's session has it, for
// the programs of one test: at-spi-bus-launcher on the test's session bus
// (it owns org.a11y.Bus there and starts the accessibility bus itself, whose
// registry daemon it starts on demand), ended with the object. The programs
// under test start with their toolkit's bridge on (the runner turns it off
// for the others), and a reader of the bus (support/a11y.py, on pyatspi)
// sees their windows as a screen reader does.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "support/ChildProcess.h"

namespace testsupport {

class AccessibilityBus {
public:
    // sessionBus: the address of the session bus the programs use.
    explicit AccessibilityBus(std::string sessionBus);
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // Why the bus is not there (at-spi2-core missing, no answer); "" when it is.
    const std::string& Error() const { return m_error; }
    // What a program started under it needs in its environment.
    std::vector<std::pair<std::string, std::string>> Environment() const;

    struct Result {
        int code = -1;       // the helper's exit code (0: done)
        std::string output;  // what it printed
    };
    // Runs support/a11y.py with these arguments (see its usage).
    Result Run(const std::vector<std::string>& arguments) const;

private:
    std::string m_sessionBus;
    ChildProcess m_launcher;
    std::string m_error;
};

} // namespace testsupport
