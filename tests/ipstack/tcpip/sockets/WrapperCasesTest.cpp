/*
 * Drives the socket wrappers over loopback connections in the cases where they do more than pass a
 * call on: receives with flags 0x80 (wait for the whole length) and 0x02 (peek), shutdown during a
 * connect, ioctl 29340, address texts and interface names. Tests wait for data to be queued before
 * the step that depends on it, and clear the thread's error record before a call whose error they
 * check. As in the error record tests, expected line numbers are positions in the wrapper source.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ipstack/tcpip/sockets.h"
#include "simulation/fusionkit/KitInternal.h"
#include "tests/simulation/fusionkit/KitLoopback.h"

using namespace kittest;

namespace {

class WrapperCases : public ::testing::Test {
 protected:
    void SetUp() override {
        StartKitOnce();
        nFusion::setlasterror(0, nullptr, 0);
    }
};

int Available(int s) {
    // Starts at 0, so a getsockopt that writes nothing reads as no data waiting.
    int value = 0;
    int length = sizeof(value);
    nFusion::getsockopt(s, FNS_SOL_SOCKET, FNS_SO_RXDATA, &value, &length);
    return value;
}

// A connected pair whose server side the wrapper accepted: the wrapper
// knows it for a stream from there.
TcpPair WrapperPair(const Listener& l) {
    TcpPair pair;
    pair.client = nFusion::socket(FNS_AF_INET, FNS_SOCK_STREAM, 0);
    EXPECT_GT(pair.client, 0);
    sockaddr_in to = KitIpv4(l.port);
    // One thread can connect and then accept, because the connection is completed by the
    // listener's queue before accept takes it out.
    EXPECT_EQ(nFusion::connect(pair.client, AsAddress(to), sizeof(to)), 0);
    pair.server = nFusion::accept(l.fd, nullptr, nullptr);
    EXPECT_GT(pair.server, 0);
    return pair;
}

// Polls at 1 ms steps and gives up after 10000 tries, so a condition that never comes true fails
// the test after ten seconds or more instead of hanging it.
bool WaitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 10000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST_F(WrapperCases, WaitAllCollectsTheWholeLengthOverSeveralReceives) {
    Listener l = Listen();
    TcpPair pair = WrapperPair(l);
    const std::string first(40, 'a');
    const std::string second(60, 'b');
    char buffer[100] = {};
    // The receive blocks until all 100 bytes are in, so it runs on a thread of its own while this
    // one sends.
    auto whole = std::async(std::launch::async, [&] {
        return nFusion::recvfrom(pair.server, buffer, sizeof(buffer), 0x80, nullptr, nullptr);
    });
    ASSERT_EQ(nFusion::sendto(pair.client, first.data(), 40, 0, nullptr, 0), 40);
    // The first receive takes the 40 bytes; the call goes on waiting.
    ASSERT_TRUE(WaitUntil([&] { return Available(pair.server) == 0; }));
    // Still waiting after 100 ms shows that 40 of 100 bytes do not end the call.
    EXPECT_EQ(whole.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    ASSERT_EQ(nFusion::sendto(pair.client, second.data(), 60, 0, nullptr, 0), 60);
    ASSERT_EQ(whole.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(whole.get(), 100);
    EXPECT_EQ(std::string(buffer, 100), first + second);

    // Without the flag one receive returns what is there.
    ASSERT_EQ(nFusion::sendto(pair.client, first.data(), 40, 0, nullptr, 0), 40);
    // All 40 bytes must be queued first, or the single receive could return fewer.
    ASSERT_TRUE(WaitUntil([&] { return Available(pair.server) == 40; }));
    EXPECT_EQ(nFusion::recvfrom(pair.server, buffer, sizeof(buffer), 0, nullptr, nullptr), 40);
    CloseAll({pair.client, pair.server, l.fd});
}

TEST_F(WrapperCases, WaitAllKeepsWhatArrivedWhenThePeerCloses) {
    Listener l = Listen();
    TcpPair pair = WrapperPair(l);
    char buffer[100] = {};
    auto whole = std::async(std::launch::async, [&] {
        return nFusion::recvfrom(pair.server, buffer, sizeof(buffer), 0x80, nullptr, nullptr);
    });
    ASSERT_EQ(nFusion::sendto(pair.client, "0123456789", 10, 0, nullptr, 0), 10);
    ASSERT_TRUE(WaitUntil([&] { return Available(pair.server) == 0; }));
    // The end of the stream ends the wait: the receive returns the 10 bytes it has instead of an
    // error or the 100 asked for.
    nFusion::close(pair.client);
    ASSERT_EQ(whole.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(whole.get(), 10);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    CloseAll({pair.server, l.fd});
}

// The peer's data and then its end, orderly or a reset: a wait-all receive
// returns the data; the next receive reports the end, then the stream stays
// ended. Without the flag the same.
TEST_F(WrapperCases, WaitAllReturnsTheDataAndLeavesTheEndForTheNextReceive) {
    struct Case {
        int linger;  // the peer's linger time: 0 resets the connection
        int flags;
        int nextResult, nextError;
    };
    // The flag makes no difference to the outcome: both reset rows give -1 with FNS_ECONNRESET on
    // the second receive, both orderly rows give 0 with no error.
    const Case cases[] = {
        {0, 0x80, -1, FNS_ECONNRESET},
        {0, 0, -1, FNS_ECONNRESET},
        {-1, 0x80, 0, 0},
        {-1, 0, 0, 0},
    };
    Listener l = Listen();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "linger " << c.linger << " flags " << c.flags);
        TcpPair pair = WrapperPair(l);
        ASSERT_EQ(nFusion::sendto(pair.client, "abc", 3, 0, nullptr, 0), 3);
        // The data has to be queued before the close, since a reset does not wait for data still
        // on its way.
        ASSERT_TRUE(WaitUntil([&] { return Available(pair.server) == 3; }));
        if (c.linger >= 0) {
            // The pair is the on switch and the time. With {1, 0} the close below sends a reset;
            // the rows with -1 skip this and close in the orderly way.
            const int value[2] = {1, c.linger};
            ASSERT_EQ(nFusion::setsockopt(pair.client, FNS_SOL_SOCKET, FNS_SO_LINGER, value, sizeof(value)), 0);
        }
        nFusion::close(pair.client);
        char buffer[10] = {};
        EXPECT_EQ(nFusion::recvfrom(pair.server, buffer, sizeof(buffer), c.flags, nullptr, nullptr), 3);
        EXPECT_EQ(std::string(buffer, 3), "abc");
        // Cleared so that the code read below can only come from the second receive.
        nFusion::setlasterror(0, nullptr, 0);
        EXPECT_EQ(nFusion::recvfrom(pair.server, buffer, sizeof(buffer), c.flags, nullptr, nullptr), c.nextResult);
        EXPECT_EQ(nFusion::getlasterror(nullptr, nullptr), c.nextError);
        nFusion::setlasterror(0, nullptr, 0);
        // A reset is reported once. From here on both kinds of end look alike: 0 bytes and no
        // error.
        EXPECT_EQ(nFusion::recvfrom(pair.server, buffer, sizeof(buffer), c.flags, nullptr, nullptr), 0);
        EXPECT_EQ(nFusion::getlasterror(nullptr, nullptr), 0);
        nFusion::close(pair.server);
    }
    nFusion::close(l.fd);
}

// A peek returns what is queued up to the length asked, across the
// segments it arrived in, and leaves it and the end behind it in place.
TEST_F(WrapperCases, PeekSeesEverythingQueuedAndTakesNothing) {
    struct Step {
        int flags, length;
        std::string result;  // "COUNT TEXT" or "-1 ERROR"
    };
    struct Case {
        const char* what;
        std::vector<std::string> pieces;  // each sent once the one before arrived
        int linger;                       // the peer then closes: -1 orderly, 0 reset, -2 stays open
        std::vector<Step> steps;
    };
    // Traced for "asked for more": a peek for 10 sees the 4 queued bytes "HDR!", a read of 1 takes
    // "H", a second peek sees "DR!", and a read for 10 takes those 3. In the two rows with an end,
    // repeated peeks return "abc" without using up the end, which shows only once a read has taken
    // the data.
    const Case cases[] = {
        {"two segments", {"HD", "R!"}, -2, {{0x02, 4, "4 HDR!"}, {0x02 | 0x80, 4, "4 HDR!"}, {0x02, 3, "3 HDR"},
                                             {0, 4, "4 HDR!"}}},
        {"two segments, asked for more", {"HD", "R!"}, -2, {{0x02, 10, "4 HDR!"}, {0, 1, "1 H"}, {0x02, 10, "3 DR!"},
                                                            {0, 10, "3 DR!"}}},
        {"data then end", {"abc"}, -1, {{0x02, 10, "3 abc"}, {0x02, 10, "3 abc"}, {0, 10, "3 abc"}, {0, 10, "0 "}}},
        {"data then reset", {"abc"}, 0, {{0x02, 10, "3 abc"}, {0x02, 10, "3 abc"}, {0, 10, "3 abc"},
                                         {0, 10, "-1 2018"}, {0, 10, "0 "}}},
    };
    Listener l = Listen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TcpPair pair = WrapperPair(l);
        int queued = 0;
        for (const std::string& piece : c.pieces) {
            ASSERT_EQ(nFusion::sendto(pair.client, piece.data(), int(piece.size()), 0, nullptr, 0), int(piece.size()));
            // Counts all pieces so far, 2 and then 4 for "HD" and "R!". Waiting for each one keeps
            // the two sends from being joined into one segment.
            queued += int(piece.size());
            ASSERT_TRUE(WaitUntil([&] { return Available(pair.server) == queued; }));
        }
        if (c.linger >= 0) {
            const int value[2] = {1, c.linger};
            ASSERT_EQ(nFusion::setsockopt(pair.client, FNS_SOL_SOCKET, FNS_SO_LINGER, value, sizeof(value)), 0);
        }
        // Values -1 and 0 close the peer before the steps run. With -2 it stays open through them
        // and is closed after the loop, so each client is closed once.
        if (c.linger >= -1) nFusion::close(pair.client);
        for (const Step& step : c.steps) {
            // Must hold the longest length a step asks for, which is 10.
            char buffer[16] = {};
            nFusion::setlasterror(0, nullptr, 0);
            const int n = nFusion::recvfrom(pair.server, buffer, step.length, step.flags, nullptr, nullptr);
            // Puts result and text into one string for the comparison. A receive of 0 bytes gives
            // "0 " with the blank kept, and a failure gives the recorded error code in place of
            // the text.
            const std::string got = n >= 0 ? std::to_string(n) + " " + std::string(buffer, size_t(n))
                                           : "-1 " + std::to_string(nFusion::getlasterror(nullptr, nullptr));
            EXPECT_EQ(got, step.result) << "flags " << step.flags << " length " << step.length;
        }
        if (c.linger < -1) nFusion::close(pair.client);
        nFusion::close(pair.server);
    }
    nFusion::close(l.fd);
}

TEST_F(WrapperCases, ShutdownOfAConnectionStillBeingMadeCountsAsDone) {
    const int s = nFusion::socket(FNS_AF_INET, FNS_SOCK_STREAM, 0);
    int on = 1;
    // In non-blocking mode connect returns at once with FNS_EINPROGRESS, which leaves the socket
    // in the half-made state the test needs.
    ASSERT_EQ(nFusion::ioctl(s, 29340, &on), 0);
    // Nobody answers on 127.0.0.2: the connection stays in progress.
    sockaddr_in to = KitIpv4(9, "127.0.0.2");
    ASSERT_EQ(nFusion::connect(s, AsAddress(to), sizeof(to)), -1);
    int line = 0;
    ASSERT_EQ(nFusion::getlasterror(nullptr, &line), FNS_EINPROGRESS);
    // Removes the FNS_EINPROGRESS of the connect, so anything found after the shutdown would be
    // its own doing.
    nFusion::setlasterror(0, nullptr, 0);
    EXPECT_EQ(nFusion::shutdown(s, FNS_SHUT_RDWR), 0);
    EXPECT_EQ(nFusion::getlasterror(nullptr, &line), 0) << "nothing recorded";
    EXPECT_EQ(line, 0);
    nFusion::close(s);
}

TEST_F(WrapperCases, Ioctl29340SetsNonBlockingModeOtherRequestsGoToTheKit) {
    const int s = nFusion::socket(FNS_AF_INET, FNS_SOCK_DGRAM, 0);
    int on = 1;
    ASSERT_EQ(nFusion::ioctl(s, 29340, &on), 0);
    int value = 0;
    int length = sizeof(value);
    ASSERT_EQ(nFusion::getsockopt(s, FNS_SOL_SOCKET, FNS_SO_NONBLOCK, &value, &length), 0);
    EXPECT_EQ(value, 1);
    char byte;
    // The mode must also take effect: nothing was sent to this socket, so a blocking receive would
    // never return.
    EXPECT_EQ(nFusion::recvfrom(s, &byte, 1, 0, nullptr, nullptr), -1);
    EXPECT_EQ(nFusion::getlasterror(nullptr, nullptr), FNS_EAGAIN);

    int pending = -1;
    EXPECT_EQ(nFusion::ioctl(s, FNS_FIONREAD, &pending), 0);
    EXPECT_EQ(pending, 0);
    int line = 0;
    // A request the kit does not know fails, and the failure is recorded at the same line as the
    // bad descriptor in the table of exports.
    EXPECT_EQ(nFusion::ioctl(s, 12345, &pending), -1);
    EXPECT_EQ(nFusion::getlasterror(nullptr, &line), FNS_EINVAL);
    EXPECT_EQ(line, 232);
    nFusion::close(s);
}

TEST_F(WrapperCases, AddressTextsCheckTheirArguments) {
    unsigned char bytes[16] = {10, 0, 0, 1};
    char text[64];
    int line = 0;
    struct NtopCase {
        const void* source;
        char* buffer;
        unsigned long size;
        int family, error, line;
    };
    const NtopCase ntop[] = {
        {nullptr, text, sizeof(text), FNS_AF_INET, FNS_EINVAL, 262},
        {bytes, nullptr, sizeof(text), FNS_AF_INET, FNS_EINVAL, 262},
        {bytes, text, 4, FNS_AF_INET, FNS_ENOSPC, 267},
        {bytes, text, sizeof(text), 9, FNS_EINVAL, 267},
    };
    for (const NtopCase& c : ntop) {
        nFusion::setlasterror(0, nullptr, 0);
        EXPECT_EQ(nFusion::inet_ntop(c.family, c.source, c.buffer, c.size), nullptr);
        EXPECT_EQ(nFusion::getlasterror(nullptr, &line), c.error);
        EXPECT_EQ(line, c.line);
    }
    EXPECT_STREQ(nFusion::inet_ntop(FNS_AF_INET, bytes, text, sizeof(text)), "10.0.0.1");

    nFusion::setlasterror(0, nullptr, 0);
    EXPECT_EQ(nFusion::inet_pton(FNS_AF_INET, nullptr, bytes), -1);
    EXPECT_EQ(nFusion::getlasterror(nullptr, &line), FNS_EINVAL);
    EXPECT_EQ(line, 279);
    nFusion::setlasterror(0, nullptr, 0);
    // Three results are told apart: 1 for a converted address, 0 for text that is no address, and
    // -1 with a recorded error for a null text or an unknown family.
    EXPECT_EQ(nFusion::inet_pton(FNS_AF_INET, "not an address", bytes), 0);
    EXPECT_EQ(nFusion::getlasterror(nullptr, &line), 0) << "text that is no address records nothing";
    // The record is known to be empty here, so it needs no clearing first.
    EXPECT_EQ(nFusion::inet_pton(8, "1.2.3.4", bytes), -1);
    EXPECT_EQ(nFusion::getlasterror(nullptr, &line), FNS_EINVAL);
    EXPECT_EQ(line, 284);
    unsigned char v6[16];
    EXPECT_EQ(nFusion::inet_pton(FNS_AF_INET6, "fe80::1", v6), 1);
}

TEST_F(WrapperCases, InterfaceNamesAreTheKitsOwnUpToTheCapacity) {
    const char* names[] = {"ENET1", "ENET1.5", "ENET2"};
    unsigned int indexes[3] = {};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(fusionkit::AddInterface(names[i], nullptr, &indexes[i]), 0);

    char* list[3] = {};
    // The count goes in as the capacity of the list and comes out as the number of names written.
    // With three interfaces and room for 2, the third slot must stay null.
    int count = 2;
    ASSERT_EQ(nFusion::getIfNamesList(list, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(list[0], "ENET1");
    EXPECT_STREQ(list[1], "ENET1.5");
    EXPECT_EQ(list[2], nullptr);
    // Compares addresses, not letters. It also needs ENET1 in the first slot of the kit's table,
    // so no other interface may be present when the test starts.
    EXPECT_EQ(list[0], fnsIfTable()[0]->if_name) << "the kit's own text, not a copy";
    count = 0;
    EXPECT_EQ(nFusion::getIfNamesList(list, &count), 0);
    EXPECT_EQ(count, 0);
    // A null argument is answered with the error code itself as the return value, not with -1.
    EXPECT_EQ(nFusion::getIfNamesList(list, nullptr), 14);
    EXPECT_EQ(nFusion::getIfNamesList(nullptr, &count), 14);

    EXPECT_EQ(nFusion::if_nametoindex("ENET2"), indexes[2]);
    char name[FNS_IFNAMSIZ] = {};
    EXPECT_STREQ(nFusion::if_indextoname(indexes[1], name), "ENET1.5");
    int line = 0;
    nFusion::setlasterror(0, nullptr, 0);
    EXPECT_EQ(nFusion::if_nametoindex("ENET9"), 0u);
    EXPECT_NE(nFusion::getlasterror(nullptr, &line), 0);
    EXPECT_EQ(line, 209);
    EXPECT_EQ(nFusion::if_indextoname(9999, name), nullptr);
    // The assignment inside the check resets the line, so the 200 below has to come from the next
    // reading and not from the 209 above.
    EXPECT_EQ(line = 0, 0);
    nFusion::getlasterror(nullptr, &line);
    EXPECT_EQ(line, 200);
    // The interface table is shared by the whole program, so the names are taken out again. The
    // list still holds pointers to the kit's texts, and its entries are not read after this.
    for (const char* n : names) ASSERT_EQ(fusionkit::RemoveInterface(n), 0);
    // Goes in as 3 and must come back as 0, which shows the count is written even when there are
    // no names.
    count = 3;
    ASSERT_EQ(nFusion::getIfNamesList(list, &count), 0);
    EXPECT_EQ(count, 0);
}

}  // namespace
