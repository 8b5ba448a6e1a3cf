#include "ipstack/shared/FullyMatches.h"

#include <pthread.h>

#include <memory>
#include <mutex>
#include <regex>
#include <unordered_map>

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

// A fork waits until no pattern is being compiled; both processes then find
// the mutex free (the forking thread holds it in the child too).
std::mutex g_compiling;
void LockCompiling() { g_compiling.lock(); }
void UnlockCompiling() { g_compiling.unlock(); }
const bool g_forkSafe = ::pthread_atfork(LockCompiling, UnlockCompiling, UnlockCompiling) == 0;

// The patterns are the program's own constants: each is compiled once. The
// table is never freed, so threads still matching at exit find it intact.
const std::regex& Compiled(const char* pattern) {
    static_cast<void>(g_forkSafe);
    static auto* compiled = new std::unordered_map<std::string, std::unique_ptr<const std::regex>>();
    std::lock_guard<std::mutex> guard(g_compiling);
    std::unique_ptr<const std::regex>& slot = (*compiled)[pattern];
    if (!slot) slot = std::make_unique<const std::regex>(pattern, std::regex::ECMAScript);
    return *slot;
}

}  // namespace

bool FullyMatches(const std::string& text, const char* pattern) {
    return std::regex_match(text, Compiled(pattern));
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
