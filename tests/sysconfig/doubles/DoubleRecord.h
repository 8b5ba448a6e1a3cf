#pragma once
// Appends one line to the file named by an environment variable (nothing
// when it is unset): how the doubles record their calls.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

inline void RecordCall(const char* variable, const std::string& line) {
    const char* path = std::getenv(variable);
    if (!path || !*path) return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string text = line + "\n";
    const ssize_t written = write(fd, text.data(), text.size());
    (void)written;
    close(fd);
}
