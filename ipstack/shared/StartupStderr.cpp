/*
 * Moves a descriptor named in the environment onto fd 2, removing the variable early so that later
 * child processes do not inherit it.
 */
#include "ipstack/shared/StartupStderr.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace nKELVRNIPSTACK_LIB_23_8 {

void RestoreStartupStderr() {
    const char* value = std::getenv(kStartupStderrVariable);
    if (value == nullptr) return;
    char* end = nullptr;
    const long fd = std::strtol(value, &end, 10);
    // The whole value must parse as a number from 3 to 1023: "3" passes, "3x" and "2" do not.
    const bool named = end != value && *end == '\0' && fd > STDERR_FILENO && fd < 1024;
    ::unsetenv(kStartupStderrVariable);
    if (!named || ::fcntl(static_cast<int>(fd), F_GETFD) == -1) return;
    int result;
    do {
        result = ::dup2(static_cast<int>(fd), STDERR_FILENO);
    } while (result == -1 && errno == EINTR);
    ::close(static_cast<int>(fd));
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
