// The recording kit socket wrapper: stands in for the library's nFusion.
#include "tests/ipstack/ip/seam/RecordingFusion.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ipstack/tcpip/sockets.h"

// A const at namespace scope is local to its file unless declared extern. The status JSON checked
// in TranslationTest.cpp carries this same text as its component.
extern "C" const char kelsdbg_componentName[] = "kelvrnipstackp";

namespace seam {

std::vector<Call> calls;
Script script;

// Both globals outlive a test, so the fixture calls this before each one; a leftover result or
// error would otherwise script the next test's calls.
void Reset() {
    calls.clear();
    script = Script{};
}

namespace {

// A null pointer or a length of zero or less gives an empty vector, so an option passed without a
// value can still be recorded.
std::vector<uint8_t> Bytes(const void* data, int length) {
    if (data == nullptr || length <= 0) return {};
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + length);
}

// Records first, then gives the one scripted result whichever function was called; a test changes
// the script between calls to get different answers.
int Answer(Call call) {
    calls.push_back(std::move(call));
    return script.result;
}

}  // namespace

}  // namespace seam

using seam::Answer;
using seam::Bytes;

namespace nFusion {

int socket(int domain, int type, int protocol) { return Answer({"socket", {domain, type, protocol}, {}, 0}); }
int close(int s) { return Answer({"close", {s}, {}, 0}); }
// Copies at most 28 bytes of the address, while the length is recorded as passed, so a test can
// still see an oversized one.
int bind(int s, sockaddr const* address, int length) {
    return Answer({"bind", {s}, Bytes(address, std::min(length, 28)), length});
}
int accept(int s, sockaddr*, int*) { return Answer({"accept", {s}, {}, 0}); }
int connect(int s, sockaddr const* address, int length) {
    return Answer({"connect", {s}, Bytes(address, std::min(length, 28)), length});
}
int listen(int s, int backlog) { return Answer({"listen", {s, backlog}, {}, 0}); }
// The data buffer is never written, whatever result is scripted. The fill goes into the sender
// address whole, so it must fit there.
int recvfrom(int s, void*, int length, int flags, sockaddr* from, int*) {
    if (from != nullptr && !seam::script.fill.empty())
        std::memcpy(from, seam::script.fill.data(), seam::script.fill.size());
    return Answer({"recvfrom", {s, flags}, {}, length});
}
int sendto(int s, void const*, int length, int flags, sockaddr const* to, int toLength) {
    return Answer({"sendto", {s, flags}, Bytes(to, std::min(toLength, 28)), length});
}
int setsockopt(int s, int level, int option, void const* value, int length) {
    return Answer({"setsockopt", {s, level, option}, Bytes(value, length), length});
}
// The length is updated before the call is recorded: with a fill of 4 bytes and room for 8, the
// record says 4.
int getsockopt(int s, int level, int option, void* value, int* length) {
    if (value != nullptr && length != nullptr && !seam::script.fill.empty()) {
        std::memcpy(value, seam::script.fill.data(), seam::script.fill.size());
        *length = static_cast<int>(seam::script.fill.size());
    }
    return Answer({"getsockopt", {s, level, option}, {}, length != nullptr ? *length : 0});
}
int getsockname(int s, sockaddr*, int*) { return Answer({"getsockname", {s}, {}, 0}); }
int getpeername(int s, sockaddr*, int*) { return Answer({"getpeername", {s}, {}, 0}); }
int shutdown(int s, int how) { return Answer({"shutdown", {s, how}, {}, 0}); }
int select(int width, fns_fd_set*, fns_fd_set*, fns_fd_set*, fclTimeval*) {
    return Answer({"select", {width}, {}, 0});
}
// A scripted 0 means success and hands back the caller's buffer unwritten; other results give
// null.
char const* inet_ntop(int family, void const*, char* buffer, unsigned long) {
    return Answer({"inet_ntop", {family}, {}, 0}) == 0 ? buffer : nullptr;
}
int inet_pton(int family, char const*, void*) { return Answer({"inet_pton", {family}, {}, 0}); }
// Neither recorded nor scripted: it reports success with no names.
int getIfNamesList(char**, int* count) {
    *count = 0;
    return 0;
}
// Seven characters and the terminator fill the 8 bytes; the caller releases them through
// socket_netstat_free.
char* socket_netstat() {
    Answer({"socket_netstat", {}, {}, 0});
    char* text = static_cast<char*>(std::malloc(8));
    std::memcpy(text, "socket\n", 8);
    return text;
}
void socket_netstat_free(char* text) {
    Answer({"socket_netstat_free", {}, {}, 0});
    std::free(text);
}
// Leaves no entry in calls, so asking for the error does not disturb a test's call count. Reading
// does not clear it either.
int getlasterror(char const** file, int* line) {
    if (file != nullptr) *file = seam::script.error != 0 ? seam::script.file : "";
    if (line != nullptr) *line = seam::script.error != 0 ? seam::script.line : 0;
    return seam::script.error;
}

}  // namespace nFusion
