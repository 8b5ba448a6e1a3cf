/*
 * Implements the test helpers over POSIX calls and the standard library: a temporary folder,
 * guards for an environment variable and for the working folder, and file and command access. Each
 * guard saves the current state in its constructor and puts it back in its destructor, so guards
 * on the same variable must end in the reverse order of their making. Both states belong to the
 * whole process, so a guard affects its other threads too.
 */
#include "support/TestSupport.h"

#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace keltest {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp writes the chosen name over the six X, hence a writable string; an empty TMPDIR
    // counts as unset.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kelvorn-test-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code given, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& relative) const { return path_ + "/" + relative; }

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied at once, since the setenv below may overwrite or free what getenv returned.
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (previous_) setenv(name_.c_str(), previous_->c_str(), 1);
    else unsetenv(name_.c_str());
}

ScopedWorkingFolder::ScopedWorkingFolder() : folder_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (folder_ < 0) throw std::runtime_error("cannot open the working folder");
}

ScopedWorkingFolder::~ScopedWorkingFolder() {
    // A destructor cannot throw: a failure shows in the next test's paths.
    if (::fchdir(folder_) != 0) std::perror("fchdir");
    ::close(folder_);
}

void ScopedWorkingFolder::Restore() const {
    if (::fchdir(folder_) != 0) throw std::runtime_error("cannot go back to the working folder");
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out << content;
}

std::string runCommand(const std::string& command, int* status) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("popen failed");
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    int rc = pclose(pipe);
    // pclose returns a wait status: an exit with 3 gives 3, a shell ended by a signal gives -1.
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return output;
}

bool isRoot() { return geteuid() == 0; }

}  // namespace keltest
