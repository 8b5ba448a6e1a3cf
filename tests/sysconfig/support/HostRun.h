#pragma once
// A run of the expert's host program (kelsim-sysconfig): exit status and the
// JSON lines it printed.
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace sysconfigtest {

struct tHostRun {
    int status = -1;
    std::vector<std::string> lines;
    bool Has(const std::string& line) const {
        for (const auto& l : lines)
            if (l == line) return true;
        return false;
    }
    std::string Text() const {
        std::string all;
        for (const auto& l : lines) all += l + "\n";
        return all;
    }
};

// Runs the shell `command` (the host program and its arguments; standard
// error is left out).
inline tHostRun RunHost(const std::string& command) {
    tHostRun run;
    std::istringstream out(keltest::runCommand(command + " 2>/dev/null", &run.status));
    for (std::string line; std::getline(out, line);) run.lines.push_back(line);
    return run;
}

}  // namespace sysconfigtest
