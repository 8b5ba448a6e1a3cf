#pragma once
// Runs the folder probe in a fresh process with exactly the given
// environment and reads its answers.
#include <map>
#include <string>

#include "support/TestSupport.h"

namespace keltest {

struct ProbeAnswer {
    std::string value;  // when it succeeded
    int code = 0;       // the thrown code when it failed
    bool failed = false;
};

using ProbeAnswers = std::map<std::string, ProbeAnswer>;

// `environment` holds NAME=value entries. Unless given, HOME and
// XDG_CONFIG_HOME point into `scratch` (the per-user kinds create their
// folder) and LD_LIBRARY_PATH at the build's libraries (sanitizer builds
// lose the RUNPATH for libraries loaded by name).
inline ProbeAnswers RunFolderProbe(const std::string& scratch, std::map<std::string, std::string> environment) {
    environment.emplace("HOME", scratch + "/home");
    environment.emplace("XDG_CONFIG_HOME", scratch + "/config");
    environment.emplace("LD_LIBRARY_PATH", KEL_BINARY_DIR "/lib");
    std::string command = "env -i";
    for (const auto& [name, value] : environment) command += " '" + name + "=" + value + "'";
    command += " " KEL_FOLDER_PROBE;
    int status = -1;
    std::string output = runCommand(command, &status);
    ProbeAnswers answers;
    if (status != 0) return answers;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(start, end - start);
        start = end + 1;
        size_t split = line.find_first_of("=!");
        if (split == std::string::npos) continue;
        ProbeAnswer answer;
        if (line[split] == '=') answer.value = line.substr(split + 1);
        else answer.failed = true, answer.code = std::stoi(line.substr(split + 1));
        answers[line.substr(0, split)] = answer;
    }
    return answers;
}

}  // namespace keltest
