#pragma once
// Names taken by another local user before their servers bind them: a
// child running as that user listens on abstract socket names, accepts
// what connects and counts the bytes it receives, and ends when the test
// releases it or after its own minute has run out.
#include <sys/types.h>

#include <string>
#include <vector>

namespace keltest {

// The sun_path bytes of an abstract name as the IP-stack servers bind it:
// a NUL, the name, NUL bytes up to the whole field.
std::string PaddedAbstractPath(const std::string& name);

class tSquattedNames {
public:
    static constexpr int kMaxNames = 4000;
    static constexpr int kMaxAccepted = 64;

    // Listens on each of `socketPaths` (sun_path bytes, at most kMaxNames)
    // from a child running as `uid`/`gid`.
    tSquattedNames(const std::vector<std::string>& socketPaths, uid_t uid, gid_t gid);
    // Releases the child and reaps it.
    ~tSquattedNames();
    tSquattedNames(const tSquattedNames&) = delete;
    tSquattedNames& operator=(const tSquattedNames&) = delete;

    // How many names it listens on; -1 when the child could not start.
    int Listening() const { return m_listening; }
    // Ends the child: the bytes its accepted connections received, or -1
    // when it did not end by itself with exit code 0.
    long Release();

private:
    pid_t m_child = -1;
    int m_report = -1;
    int m_release = -1;
    int m_listening = -1;
    long m_received = -1;
    std::vector<int> m_descriptors;  // the child's, sized before the fork
};

}  // namespace keltest
