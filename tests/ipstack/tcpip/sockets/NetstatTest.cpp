/*
 * Compares the text dump of the kit's socket table with lines built from the table itself. The
 * dump is expected to hold just its heading when no socket is open, so sockets left open by
 * another test in the program would break the first and last checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "ipstack/tcpip/sockets.h"
#include "tests/simulation/fusionkit/KitLoopback.h"

using namespace kittest;

namespace {

class Netstat : public ::testing::Test {
 protected:
    void SetUp() override { StartKitOnce(); }
};

std::string Dump() {
    char* text = nFusion::socket_netstat();
    EXPECT_NE(text, nullptr);
    // The text is copied before it is handed back to be freed; a null dump fails the check above
    // and becomes an empty string.
    std::string copy = text != nullptr ? text : "";
    nFusion::socket_netstat_free(text);
    return copy;
}

std::string Pointer(const void* p) {
    char text[32];
    std::snprintf(text, sizeof(text), "%p", p);
    return text;
}

// The lines of an idle, blocking TCP socket of the kit's table.
std::string StreamLines(int d, const fns_socket* so, bool connected) {
    std::string text = "\tInfo for socket descriptor " + std::to_string(d) + ":\n";
    text += "\t\tsop = " + Pointer(so) + "\n";
    text += "\t\tF_SO_OPEN\n";
    if (connected) text += "\t\tF_SO_CONNECTED\n";
    text += "\t\tStream socket\n";
    text += "\t\t\tsop->so_svp = " + Pointer(so->so_svp) + "\n";
    text += "\t\tSocket is blocking\n";
    text += "\t\tSend queue count = 0\n";
    text += "\t\tRecv queue count = 0\n";
    return text;
}

TEST_F(Netstat, ListsTheKitsSocketsInDescriptorOrder) {
    EXPECT_EQ(Dump(), "Dump of socket table:\n");

    Listener l = Listen();
    TcpPair pair = Connect(l);
    std::string expected = "Dump of socket table:\n";
    // The table is read between os_critical and os_normal, which takes back the state the first
    // returned.
    const int state = os_critical();
    fns_socket* const* table = fnsSocketTable();
    int fds[] = {l.fd, pair.client, pair.server};
    // The dump goes by descriptor number, which need not follow the order in which the sockets
    // were made.
    std::sort(std::begin(fds), std::end(fds));
    for (int d : fds) {
        ASSERT_NE(table[d], nullptr);
        ASSERT_NE(table[d]->so_svp, nullptr);
        // Of the three sockets only the listener lacks the connected line.
        expected += StreamLines(d, table[d], d != l.fd);
    }
    os_normal(state);
    EXPECT_EQ(Dump(), expected);

    // Queued data and non-blocking mode show.
    ASSERT_EQ(nFusion::sendto(pair.client, "abc", 3, 0, nullptr, 0), 3);
    int on = 1;
    ASSERT_EQ(nFusion::ioctl(pair.server, 29340, &on), 0);
    std::string after;
    // Data arrives a little after the send, so the dump is repeated up to 1000 times, 1 ms apart.
    // The three bytes of one send show as a count of 1, not 3.
    for (int i = 0; i < 1000; ++i) {
        after = Dump();
        if (after.find("\t\tRecv queue count = 1\n") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_NE(after.find("\t\tSocket is non-blocking\n"), std::string::npos);
    EXPECT_NE(after.find("\t\tRecv queue count = 1\n"), std::string::npos);

    CloseAll({pair.client, pair.server, l.fd});
    EXPECT_EQ(Dump(), "Dump of socket table:\n");
}

}  // namespace
