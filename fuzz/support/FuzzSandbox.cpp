/*
 * Gives a fuzzing process a folder tree of its own and turns failed checks into aborts. Set-up
 * passes through EnterSandbox twice: the first pass creates the root, records it in the
 * environment and executes the program again, and the second recognises its own process id and
 * fills the path globals. Run scopes depend on those globals, so EnterSandbox has to come first.
 * Removal of the root hangs on a normal exit; Fail aborts, which skips exit handlers and leaves
 * the folder on disk.
 */
#include "support/FuzzSandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "foundation/sysroot/kelSysroot.h"
#include "kelvornStatus.h"

namespace kelfuzz {

namespace {

namespace fs = std::filesystem;

// The process that owns the root in KELVORN_SYSROOT: a process started by
// another one (libFuzzer's -jobs and -fork) makes a root of its own.
constexpr const char kOwnerVariable[] = "KEL_FUZZ_ROOT_OWNER";
// $TMPDIR as the first process found it; new roots go there.
constexpr const char kBaseVariable[] = "KEL_FUZZ_TMPDIR";

// The codes of the public status header and of the platform layer.
constexpr int32_t kDocumentedCodes[] = {
#include "DocumentedStatusCodes.inc"
};

std::string g_root;
std::string g_work;
// One slot for the whole process, so run scopes must not nest or overlap: a second one would
// overwrite the folder the first has to return to.
std::string g_previousFolder;

// execv keeps the process id, so the mark set before it still matches afterwards. A child inherits
// the variables but not the id: with owner 100, process 101 gets false and makes its own root.
bool OwnsRoot() {
    const char* owner = std::getenv(kOwnerVariable);
    const char* root = std::getenv("KELVORN_SYSROOT");
    return owner && root && *root && std::atol(owner) == static_cast<long>(getpid());
}

void RemoveRoot() {
    if (g_root.empty()) return;
    std::error_code ignored;
    fs::remove_all(g_root, ignored);
}

bool HasArgument(int argc, char** argv, const char* prefix) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) return true;
    return false;
}

[[noreturn]] void RunInNewRoot(int argc, char** argv) {
    // The recorded base wins over TMPDIR, which in a child already points into the parent's root;
    // a root made there would vanish when the parent removes its own.
    const char* base = std::getenv(kBaseVariable);
    if (!base) base = std::getenv("TMPDIR");
    if (!base || !*base) base = "/tmp";
    std::string pattern = std::string(base) + "/kelfuzz-XXXXXX";
    // mkdtemp replaces the X characters in place, so from here on pattern holds the real path of
    // the root.
    if (!mkdtemp(pattern.data())) Fail("cannot make a root below %s: %s", base, std::strerror(errno));
    const std::string tmp = pattern + "/tmp";
    if (mkdir(tmp.c_str(), 0755) != 0) Fail("cannot make %s", tmp.c_str());
    // The 0 keeps a value recorded by an earlier process. base may point at TMPDIR's own value, so
    // it is stored before TMPDIR is changed below.
    setenv(kBaseVariable, base, 0);
    setenv("KELVORN_SYSROOT", pattern.c_str(), 1);
    setenv("TMPDIR", tmp.c_str(), 1);
    setenv(kOwnerVariable, std::to_string(getpid()).c_str(), 1);

    std::vector<std::string> extra;
    // Run scopes change the working folder, so a relative artifact path would land inside the
    // root. The absolute prefix ends in a slash because libFuzzer puts it directly before the file
    // name.
    if (!HasArgument(argc, argv, "-artifact_prefix=") && !HasArgument(argc, argv, "-exact_artifact_path=")) {
        std::error_code error;
        extra.push_back("-artifact_prefix=" + fs::current_path(error).string() + "/");
    }
    // Holds bare pointers into argv and extra, so extra must not grow after this point; execv
    // needs the closing null.
    std::vector<char*> arguments(argv, argv + argc);
    for (std::string& argument : extra) arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    execv("/proc/self/exe", arguments.data());
    Fail("cannot run %s again: %s", argv[0], std::strerror(errno));
}

void MakeFolders(const std::string& path) {
    std::error_code error;
    fs::create_directories(path, error);
    if (error) Fail("cannot make %s: %s", path.c_str(), error.message().c_str());
}

}  // namespace

void EnterSandbox(int* argc, char*** argv) {
    // Does not return when a new root is needed: the program starts over or aborts.
    if (!OwnsRoot()) RunInNewRoot(*argc, *argv);
    g_root = std::getenv("KELVORN_SYSROOT");
    g_work = g_root + "/work";
    MakeFolders(g_work);
    // Registered only in the second pass, since execv discards exit handlers.
    std::atexit(RemoveRoot);
}

const std::string& Root() { return g_root; }

std::string InRoot(std::string_view absolutePath) { return kelsysroot::Resolve(absolutePath); }

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    MakeFolders(fs::path(path).parent_path().string());
    std::FILE* file = std::fopen(path.c_str(), "wbe");
    if (!file) Fail("cannot write %s: %s", path.c_str(), std::strerror(errno));
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    // fclose comes first in the condition so that the file is closed even after a short write, and
    // because buffered data may fail only when it is flushed here.
    if (std::fclose(file) != 0 || !written) Fail("cannot write %s", path.c_str());
}

void WriteFile(const std::string& path, std::string_view text) {
    WriteFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string ReadFile(const std::string& path) {
    std::string text;
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (!file) return text;
    char buffer[8192];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    return text;
}

bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

void ClearFolder(const std::string& path) {
    std::error_code error;
    // A folder that cannot be opened ends the loop before it starts. Each removal has its own
    // error code, so one entry that stays does not stop the rest.
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

void Fail(const char* format, ...) {
    std::fprintf(stderr, "\n==kelfuzz== ");
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "\n");
    std::abort();
}

bool IsDocumentedStatus(int32_t code, bool internalErrorAllowed) {
    if (code == kelvornSuccess) return true;
    // Decided before the table is searched, so the caller's flag settles this code whether or not
    // the table lists it.
    if (code == kelvornInternalErrorCode) return internalErrorAllowed;
    return std::find(std::begin(kDocumentedCodes), std::end(kDocumentedCodes), code) != std::end(kDocumentedCodes);
}

// The status is printed as unsigned hex, so -13009 appears as 0xFFFFCD2F.
void CheckStatus(int32_t code, const char* call, bool internalErrorAllowed) {
    if (!IsDocumentedStatus(code, internalErrorAllowed))
        Fail("%s answered status 0x%08X, which no header documents", call, static_cast<uint32_t>(code));
}

RunScope::RunScope() {
    char* here = getcwd(nullptr, 0);
    if (!here) Fail("getcwd: %s", std::strerror(errno));
    g_previousFolder = here;
    std::free(here);
    if (chdir(g_work.c_str()) != 0) Fail("cannot enter %s", g_work.c_str());
}

// Returns to the old folder before checking. A leftover entry aborts the process instead of being
// deleted, so a following scope never inherits files from this one.
RunScope::~RunScope() {
    if (chdir(g_previousFolder.c_str()) != 0) Fail("cannot go back to %s", g_previousFolder.c_str());
    std::error_code error;
    fs::directory_iterator it(g_work, error);
    if (error) Fail("cannot list %s", g_work.c_str());
    if (it != fs::directory_iterator()) Fail("the reader wrote %s into its working folder", it->path().c_str());
}

}  // namespace kelfuzz
