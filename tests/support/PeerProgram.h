#pragma once
// A program run as another local user: the child drops to that user, runs
// the program with its standard output read by the test line by line, and
// ends when the test closes its standard input, or by itself when a test
// program's time limit has run out (the alarm survives the exec).
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace keltest {

class tPeerProgram {
public:
    // Under the process id `under` when it is above 0: the id of a process
    // that ended (see ForkUnder of IdleProcesses.h; Pid() is -1 when the
    // system refuses it, with StartError() the errno).
    tPeerProgram(const std::vector<std::string>& argv, uid_t uid, gid_t gid, pid_t under = 0);
    // Releases the program and reaps it.
    ~tPeerProgram();
    tPeerProgram(const tPeerProgram&) = delete;
    tPeerProgram& operator=(const tPeerProgram&) = delete;

    // Waits (up to kWaitTimeout) until a line "WORD N" with N >= atLeast
    // came; the last N of such a line, or -1.
    int WaitForCount(const std::string& word, int atLeast);
    // The N of the last such line come so far, or -1; without waiting.
    int CountNow(const std::string& word);
    // Closes its standard input and waits for its end; true when it ended
    // by itself with exit code 0.
    bool Release();
    // Waits for its end with its standard input open (what it left running
    // still reads it); true when it ended with exit code 0.
    bool WaitForEnd();
    // The lines it printed that were read so far.
    const std::vector<std::string>& Lines() const { return m_lines; }
    pid_t Pid() const { return m_child; }
    int StartError() const { return m_startError; }

private:
    void ReadLines(int timeoutMs);
    int LastCount(const std::string& word) const;

    pid_t m_child = -1;
    int m_startError = 0;
    bool m_cleanEnd = false;
    int m_output = -1;
    int m_input = -1;
    std::string m_pending;
    std::vector<std::string> m_lines;
    bool m_reaped = false;
};

// Resident memory (kB) and open descriptors of a process, from /proc.
struct tProcessUse {
    long residentKb = -1;
    int descriptors = -1;
};
tProcessUse ReadProcessUse(pid_t pid);
// The open descriptors of a process and what each refers to (the targets
// of /proc/PID/fd, such as "pipe:[123]"); empty once it is gone.
std::map<int, std::string> DescriptorTargets(pid_t pid);
// "" when process `pid` writes to this process's standard error on its
// fd 2 and holds it on no descriptor above 2; else what differs.
std::string StandardErrorMismatch(pid_t pid);
// The number of threads of process `pid` (0 once it is gone).
size_t ThreadsOf(pid_t pid);

// A process's open-file limits from /proc ("unlimited" is -1).
struct tOpenFileLimits {
    long soft = -2;
    long hard = -2;
};
tOpenFileLimits ReadOpenFileLimits(pid_t pid);

// Sets this process's soft open-file limit to `soft` (at most the hard one)
// while it lives, also for the programs it starts meanwhile.
class tSoftFileLimit {
public:
    explicit tSoftFileLimit(unsigned long soft);
    ~tSoftFileLimit();
    tSoftFileLimit(const tSoftFileLimit&) = delete;
    tSoftFileLimit& operator=(const tSoftFileLimit&) = delete;

private:
    unsigned long m_soft = 0;
    bool m_lowered = false;
};

}  // namespace keltest
