#pragma once
// What every fuzz target shares: a private simulated root per process, the
// files an input becomes, and the checks that turn a misbehaving reader
// into a crash libFuzzer records.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelfuzz {

// Call first from LLVMFuzzerInitialize. The libraries read KELVORN_SYSROOT
// while they load, so a process without a root of its own makes one (a
// fresh folder below $TMPDIR) and runs itself again inside it; crash files
// then go to the folder it was started in unless -artifact_prefix says
// otherwise. The root is removed when the process exits normally.
void EnterSandbox(int* argc, char*** argv);

// The process's simulated root.
const std::string& Root();
// A fixed system path below the root (the foundation's sysroot helper).
std::string InRoot(std::string_view absolutePath);

// Writes `size` bytes to `path`, creating its folders; a failure is fatal.
void WriteFile(const std::string& path, const uint8_t* data, size_t size);
void WriteFile(const std::string& path, std::string_view text);
// The whole file; "" when it cannot be read.
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// Removes the folder's content, keeping the folder.
void ClearFolder(const std::string& path);

// Reports the failure and aborts, which libFuzzer records as a crash.
[[noreturn]] void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Statuses a reader may answer: 0, a warning or error defined in the public
// status header, a platform code; code 1 (an internal error) only when the
// caller says the reader documents it for bad input.
bool IsDocumentedStatus(int32_t code, bool internalErrorAllowed = false);
void CheckStatus(int32_t code, const char* call, bool internalErrorAllowed = false);

// One run of a reader: while it lives the process works in an empty folder
// of the root, and at its end that folder and the root's temporary folder
// must be empty again, so the reader wrote nothing where it should not.
class RunScope {
public:
    RunScope();
    ~RunScope();
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;
};

}  // namespace kelfuzz
