/*
 * Maps absolute system paths below a folder named by an environment variable, which is read again
 * on each call.
 */
#include "foundation/sysroot/kelSysroot.h"

#include <cstdlib>

namespace kelsysroot {

namespace {
constexpr const char* kVariable = "KELVORN_SYSROOT";
}

std::string Root() {
    const char* value = std::getenv(kVariable);
    if (!value || !*value) return {};
    std::string root(value);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (root == "/") return {};
    return root;
}

bool IsActive() { return !Root().empty(); }

std::string Resolve(std::string_view absolutePath) {
    std::string root = Root();
    if (root.empty() || absolutePath.empty() || absolutePath.front() != '/')
        return std::string(absolutePath);
    // The character after the prefix must end a path component: with root "/sim", "/sim/etc" stays
    // as it is, but "/simx" becomes "/sim/simx".
    if (absolutePath.substr(0, root.size()) == root &&
        (absolutePath.size() == root.size() || absolutePath[root.size()] == '/'))
        return std::string(absolutePath);
    return root + std::string(absolutePath);
}

}  // namespace kelsysroot
