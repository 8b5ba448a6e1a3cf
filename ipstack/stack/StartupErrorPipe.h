#pragma once
// The launcher's end of a stack process's standard error while it starts:
// the child gets a pipe as fd 2 and this process's standard error on
// kStartupStderrFd, which it puts back first thing in main. What reaches
// the pipe (the loader's "error while loading shared libraries" above all)
// is read without blocking, its newest bytes kept, so a child that ends
// before it serves can be reported with its last line.
#include <spawn.h>

#include <cstddef>
#include <string>

namespace nKELVRNIPSTACK_LIB_23_8 {

// The last non-empty line of `output`, without its line end and blanks
// after it, as valid UTF-8: any other byte and each control character
// become '?'. Empty when there is none.
std::string LastPrintableLine(const std::string& output);

class tStartupErrorPipe {
public:
    // Bytes of output kept, the newest; the last line is taken from them.
    static constexpr std::size_t kKeptBytes = 512;

    // Inactive: nothing captured, the child inherits fd 2 as it is.
    tStartupErrorPipe() = default;
    // The pipe and a copy of this process's standard error, every end
    // close-on-exec. Inactive when this process has no standard error or
    // the descriptors cannot be made.
    static tStartupErrorPipe Open();
    ~tStartupErrorPipe();
    tStartupErrorPipe(tStartupErrorPipe&& other) noexcept;
    tStartupErrorPipe& operator=(tStartupErrorPipe&& other) noexcept;
    tStartupErrorPipe(const tStartupErrorPipe&) = delete;
    tStartupErrorPipe& operator=(const tStartupErrorPipe&) = delete;

    bool Active() const { return m_read != -1; }
    // Adds the child's fd 2 and kStartupStderrFd to `actions`; false when
    // they cannot be added (nothing captured then).
    bool AddTo(posix_spawn_file_actions_t& actions) const;
    // After the spawn: closes this process's copies of the child's ends.
    void CloseChildEnds();
    // Reads what the pipe holds now, without blocking.
    void Read();
    // LastPrintableLine of the bytes kept.
    std::string LastLine() const { return LastPrintableLine(m_kept); }
    // Stops capturing: closes every end still open.
    void Close();

private:
    int m_read = -1;
    int m_write = -1;
    int m_stderrCopy = -1;
    std::string m_kept;
};

}  // namespace nKELVRNIPSTACK_LIB_23_8
