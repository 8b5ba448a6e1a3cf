/*
 * Checks the error record the socket wrappers keep for each thread: a code, a source file and a
 * line. Failures are provoked through the wrappers and read back with getlasterror, and
 * setlasterror both clears the record and plants a known one. The expected line numbers are
 * positions in ipstack/tcpip/sockets.cpp, so an edit that moves code there has to be matched here.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "ipstack/tcpip/sockets.h"
#include "tests/simulation/fusionkit/KitLoopback.h"

// The program stands for the TCP/IP library in diagnostic prefixes.
extern "C" const char kelsdbg_componentName[] = "kelvrntcpip";

using namespace kittest;

namespace {

class LastError : public ::testing::Test {
 protected:
    void SetUp() override {
        StartKitOnce();
        // The record outlives a test, since tests run one after another on the same thread.
        nFusion::setlasterror(0, nullptr, 0);
    }
};

bool EndsWith(const std::string& text, const std::string& end) {
    // The size test comes first because the subtraction would wrap around for a text shorter than
    // the ending.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(LastError, SurvivesLaterSuccessesOnItsThreadOnly) {
    Listener gone = Listen();
    const uint16_t port = gone.port;
    // With its listener closed the port has nobody behind it, so the connect below is refused.
    nFusion::close(gone.fd);
    const int s = nFusion::socket(FNS_AF_INET, FNS_SOCK_STREAM, 0);
    sockaddr_in to = KitIpv4(port);
    ASSERT_EQ(nFusion::connect(s, AsAddress(to), sizeof(to)), -1);
    // A call that succeeds after the failure; the refused connect must still be the recorded
    // error.
    const int other = nFusion::socket(FNS_AF_INET, FNS_SOCK_DGRAM, 0);
    ASSERT_GT(other, 0);

    const char* file = nullptr;
    int line = 0;
    EXPECT_EQ(nFusion::getlasterror(&file, &line), FNS_ECONNREFUSED);
    EXPECT_EQ(line, 65);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(EndsWith(file, "ipstack/tcpip/sockets.cpp")) << file;
    EXPECT_EQ(nFusion::getlasterror(nullptr, nullptr), FNS_ECONNREFUSED) << "reading clears nothing";

    int code = -1;
    std::string otherFile = "unset";
    int otherLine = -1;
    std::thread([&] {
        const char* f = nullptr;
        code = nFusion::getlasterror(&f, &otherLine);
        otherFile = f;
    }).join();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(otherFile, "");
    EXPECT_EQ(otherLine, 0);
    nFusion::close(s);
    nFusion::close(other);
}

TEST_F(LastError, EachExportRecordsItsOwnLine) {
    // Descriptor 1023 is never open in this program.
    constexpr int kBad = 1023;
    char byte = 0;
    sockaddr_in address = KitIpv4(1);
    int length = sizeof(address);
    int value = 0;
    int valueLength = sizeof(value);
    struct Case {
        const char* name;
        std::function<void()> call;
        int line;
    };
    // Every row fails on the closed descriptor except socket, which takes none and is given the
    // family 7 instead.
    const Case cases[] = {
        {"close", [&] { nFusion::close(kBad); }, 38},
        {"bind", [&] { nFusion::bind(kBad, AsAddress(address), sizeof(address)); }, 47},
        {"accept", [&] { nFusion::accept(kBad, nullptr, nullptr); }, 56},
        {"listen", [&] { nFusion::listen(kBad, 1); }, 74},
        {"recvfrom", [&] { nFusion::recvfrom(kBad, &byte, 1, 0, nullptr, nullptr); }, 99},
        {"sendto", [&] { nFusion::sendto(kBad, &byte, 1, 0, nullptr, 0); }, 117},
        {"setsockopt", [&] { nFusion::setsockopt(kBad, FNS_SOL_SOCKET, FNS_SO_REUSEADDR, &value, 4); }, 126},
        {"getsockopt", [&] { nFusion::getsockopt(kBad, FNS_SOL_SOCKET, FNS_SO_RCVBUF, &value, &valueLength); }, 135},
        {"getsockname", [&] { nFusion::getsockname(kBad, reinterpret_cast<sockaddr*>(&address), &length); }, 144},
        {"getpeername", [&] { nFusion::getpeername(kBad, reinterpret_cast<sockaddr*>(&address), &length); }, 153},
        {"shutdown", [&] { nFusion::shutdown(kBad, FNS_SHUT_RDWR); }, 191},
        {"ioctl", [&] { nFusion::ioctl(kBad, FNS_FIONREAD, &value); }, 232},
        {"sockatmark", [&] { nFusion::sockatmark(kBad); }, 250},
        {"socket", [&] { nFusion::socket(7, FNS_SOCK_STREAM, 0); }, 29},
    };
    for (const Case& c : cases) {
        // Without this reset a call that recorded nothing would still show the previous row's
        // error.
        nFusion::setlasterror(0, nullptr, 0);
        c.call();
        int line = 0;
        EXPECT_NE(nFusion::getlasterror(nullptr, &line), 0) << c.name;
        EXPECT_EQ(line, c.line) << c.name;
    }
}

TEST_F(LastError, SetLastErrorKeepsTheTextItIsGiven) {
    // Static, because the record goes on holding this pointer after the test returns.
    static const char kWhere[] = "elsewhere.cpp";
    nFusion::setlasterror(2023, kWhere, 7);
    const char* file = nullptr;
    int line = 0;
    EXPECT_EQ(nFusion::getlasterror(&file, &line), 2023);
    EXPECT_EQ(file, kWhere) << "the pointer is kept, not a copy";
    EXPECT_EQ(line, 7);
}

}  // namespace
