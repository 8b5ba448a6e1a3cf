#pragma once
// Benchmarks that run on a simulated system: the program runs itself again
// as a child under a fresh temporary simulated root (KELVORN_SYSROOT), with
// the build's library folder first on LD_LIBRARY_PATH, and removes the root
// afterwards. `childMarker` names the variable that tells the child it is one.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace kelbench {

// In the parent: runs the child and answers its exit status. Not for the child.
// `prepare` (when given) fills the root before the child starts; false fails.
inline int RunInSimulatedRoot(char** argv, const char* childMarker, const std::string& rootPrefix,
                              const std::function<bool(const std::string& root)>& prepare = {}) {
    const char* tmp = std::getenv("TMPDIR");
    std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + rootPrefix + "-XXXXXX";
    if (!mkdtemp(root.data())) return 1;
    if (prepare && !prepare(root)) {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
        return 1;
    }
    const pid_t child = fork();
    if (child == 0) {
        setenv(childMarker, "1", 1);
        setenv("KELVORN_SYSROOT", root.c_str(), 1);
        std::string path = KEL_BENCH_LIBRARY_DIR;
        if (const char* old = std::getenv("LD_LIBRARY_PATH"); old && *old) path += std::string(":") + old;
        setenv("LD_LIBRARY_PATH", path.c_str(), 1);
        execv("/proc/self/exe", argv);
        _exit(127);
    }
    int status = 1;
    if (child > 0) waitpid(child, &status, 0);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace kelbench
