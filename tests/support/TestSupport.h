#pragma once
// Small helpers shared by the test programs.
#include <optional>
#include <string>

namespace keltest {

// A fresh temporary folder, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + relative
    std::string file(const std::string& relative) const;

private:
    std::string path_;
};

// Sets (or unsets, with std::nullopt) an environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// Takes the process back to the working folder it had when this was made:
// at the end of the scope, or earlier with Restore(). Throws when the
// working folder cannot be opened.
class ScopedWorkingFolder {
public:
    ScopedWorkingFolder();
    ~ScopedWorkingFolder();
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;
    void Restore() const;

private:
    int folder_;
};

// Whole content of a file; throws std::runtime_error when it cannot be read.
std::string readFile(const std::string& path);
// Writes (replaces) a file, creating missing parent folders.
void writeFile(const std::string& path, const std::string& content);
// Runs a shell command and returns its standard output; exit status in *status.
std::string runCommand(const std::string& command, int* status = nullptr);
// True when the process runs as root.
bool isRoot();

}  // namespace keltest
