#pragma once
// A flood of connections to a local endpoint from a child process, as
// another local user may make it: the child connects, holds what the server
// keeps, tells the test how many connected and how many the server closed,
// and ends when the test releases it or after its own minute has run out.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace keltest {

class tConnectionFlood {
public:
    static constexpr int kMaxConnections = 1000;
    // The most bytes sent first on each connection.
    static constexpr size_t kMaxFirstBytes = 512;
    // In the first bytes, this big-endian 64-bit number becomes the child's
    // process id.
    static constexpr uint64_t kOwnPidMarker = 0x7e5e7e5e7e5e7e5eull;

    // Connects `count` (at most kMaxConnections) stream sockets to the Unix
    // socket address `socketPath` (sun_path bytes: a leading NUL makes it
    // abstract) from a child running as `uid`/`gid`, and sends `firstBytes`
    // on each.
    tConnectionFlood(const std::string& socketPath, int count, uid_t uid, gid_t gid,
                     const std::string& firstBytes = "");
    // Releases the child and reaps it.
    ~tConnectionFlood();
    tConnectionFlood(const tConnectionFlood&) = delete;
    tConnectionFlood& operator=(const tConnectionFlood&) = delete;

    // How many connects succeeded; -1 when the child could not start.
    int Connected();
    // Waits until the server has closed at least `atLeast` connections (up
    // to kWaitTimeout); the number it closed by then.
    int ClosedByServer(int atLeast);
    // Closes every connection and waits for the child's end; true when it
    // ended by itself with exit code 0.
    bool Release();

private:
    // Reads what the child reported so far (waiting up to `timeoutMs`).
    void ReadReport(int timeoutMs);

    pid_t m_child = -1;
    int m_report = -1;   // child -> test: the connected count, then a byte per closed connection
    int m_release = -1;  // test -> child: closing it ends the child
    int m_connected = -1;
    int m_closed = 0;
    bool m_reaped = false;
};

}  // namespace keltest
