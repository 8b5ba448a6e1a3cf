#pragma once
// Thrift's diagnostic lines (such as a failed connect's or write's) go to
// one output function per process. The client library routes only its own
// lines, those written while one of its transports works on the calling
// thread, to its trace; every other line goes on to the output function the
// process had before, so a program that uses Thrift itself keeps its lines.
// The stack process and the daemon, whose every line is their own, drop
// them all: the failures that matter reach the callers as statuses.

namespace nKELVRNIPSTACK_LIB_23_8 {

using tThriftLineFunction = void (*)(const char* line);

// Installs the routing; the output function the process holds then (its
// own, or Thrift's default) gets every line that is not the library's. A
// program that installs another one later takes all lines until the
// library's next connection routes again. Idempotent.
void RouteThriftOutput();
// Drops every line of the process (the stack process and the daemon).
void DropThriftOutput();
// Where the library's own lines go; dropped until one is set.
void SetThriftTrace(tThriftLineFunction trace);

// Marks the calling thread's Thrift lines as the library's own while it
// lives; nests.
class tOwnThriftLines {
public:
    tOwnThriftLines();
    ~tOwnThriftLines();
    tOwnThriftLines(const tOwnThriftLines&) = delete;
    tOwnThriftLines& operator=(const tOwnThriftLines&) = delete;
};

}  // namespace nKELVRNIPSTACK_LIB_23_8
