/*
 * SetUp starts the program, connects the owner, initializes the stack and binds two UDP sockets on
 * loopback. Queue sends numbered datagrams from one to the other, and OwnerSocketIntact reads them
 * back, which empties the queue: Queue has to run before each such check. OwnerServed tests a new
 * connection instead, while Use and Record measure and print the process's memory and descriptors.
 */
#pragma once
// A kelvrnipstackp run as root with the owner's connection, a UDP socket of
// the owner with datagrams queued at it, and what other clients' tests
// check of it afterwards.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "ProcessTestSupport.h"
#include "ipstack/ipc/tIpcClientIpStack.h"
#include "ipstack/ipc/tIpcStackConnection.h"
#include "support/PeerProgram.h"

namespace processtest::ownershiptest {

namespace lib = nKELVRNIPSTACK_LIB_23_8;
using keltest::tPeerProgram;
using keltest::tProcessUse;
using lib::tIpcStackConnection;

inline constexpr uid_t kOtherUser = 65534;
inline constexpr uint16_t kOwnerPort = 4711;
inline constexpr uint16_t kSenderPort = 4712;
inline constexpr int kQueued = 16;
inline constexpr int32_t kBadDescriptor = -13809;
inline constexpr long kMiB = 1024;  // in kB
inline const std::string kTrespasser = KEL_BINARY_DIR "/bin/kel-ipc-trespasser";

inline qvsockaddr Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    qvsockaddr result{};
    static_assert(sizeof result >= sizeof address);
    std::memcpy(&result, &address, sizeof address);
    return result;
}

inline std::string Describe(const tProcessUse& use) {
    return std::to_string(use.residentKb / kMiB) + " MiB, " + std::to_string(use.descriptors) + " fds";
}

class OwnershipTest : public ProcessTest {
protected:
    // The steps depend on each other: the name must be served before the owner connects, and the
    // stack is initialized before sockets are made on it. A skip or a failed ASSERT returns from
    // here at once; googletest then leaves out the test body but still calls TearDown.
    void SetUp() override {
        ProcessTest::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to run clients as another user";
        const std::string name = FreshName("own");
        ipcName = "kelvrnipstack:" + name;
        tProgramRun& run = Start("own", {"--", "-n", name});
        ASSERT_EQ(WaitForServedName(run.Pid()), ipcName);
        owner = std::make_unique<tIpcStackConnection>(ipcName, false, true);
        Ip().InitializeIpStack(R"j({"vornInterfaces": []})j");
        ownSocket = MakeUdpSocket(kOwnerPort);
        ASSERT_GE(ownSocket, 0);
        ASSERT_GE(sender = MakeUdpSocket(kSenderPort), 0);
    }
    // Drops the owner's connection before the base class cleans up. After a skipped SetUp owner is
    // still null, which reset accepts.
    void TearDown() override {
        owner.reset();
        ProcessTest::TearDown();
    }

    // Valid only between SetUp's making of owner and TearDown, as it dereferences owner unchecked.
    lib::tIpcClientIpStack& Ip() { return *owner->GetIpStack(); }
    // Gives -1 for a failed socket call and for a failed bind alike; the status is not passed on.
    int MakeUdpSocket(uint16_t port) {
        kelerr::Status status;
        const int s = Ip().socket(AF_INET, SOCK_DGRAM, 0, status);
        const qvsockaddr address = Loopback(port);
        if (s < 0 || Ip().bind(s, &address, sizeof(sockaddr_in), status) != 0) return -1;
        return s;
    }
    // Queues kQueued datagrams at the owner's socket.
    void Queue() {
        const qvsockaddr to = Loopback(kOwnerPort);
        for (int i = 0; i < kQueued; ++i) {
            kelerr::Status status;
            const std::string datagram = "datagram " + std::to_string(i);
            // A failed ASSERT leaves only this function, so the caller goes on with fewer
            // datagrams queued.
            ASSERT_EQ(Ip().sendto(sender, datagram.data(), static_cast<int>(datagram.size()), 0, &to,
                                  sizeof(sockaddr_in), status),
                      static_cast<int>(datagram.size()));
        }
    }
    // "" when the owner's socket still has its port and every queued
    // datagram in order; else what differs.
    std::string OwnerSocketIntact() {
        kelerr::Status status;
        qvsockaddr name{};
        int length = sizeof name;
        if (Ip().getsockname(ownSocket, &name, &length, status) != 0) return "getsockname " + std::to_string(status.GetCode());
        sockaddr_in bound{};
        std::memcpy(&bound, &name, sizeof bound);
        if (ntohs(bound.sin_port) != kOwnerPort) return "port " + std::to_string(ntohs(bound.sin_port));
        for (int i = 0; i < kQueued; ++i) {
            // A datagram taken by someone else would leave the receive waiting.
            qvtimeval limit{};
            // The limit is set anew for each datagram, and the first one that fails to arrive ends
            // the check.
            limit.tv_sec = 5;
            if (Ip().select(ownSocket, lib::kSelectReadable, &limit, status) != 1) {
                return "datagram " + std::to_string(i) + " missing";
            }
            char buffer[64];
            const int received = Ip().recvfrom(ownSocket, buffer, sizeof buffer, 0, nullptr, nullptr, status);
            const std::string expected = "datagram " + std::to_string(i);
            // The sign is tested first because a negative count cast to size_t would become a huge
            // length. The numbers in the texts show a loss in the middle: with datagram 3 gone,
            // round 3 reads "datagram 4" and reports "datagram 3: 10" and the status code. With
            // the last one gone, select runs out and the result is "datagram 15 missing".
            if (received < 0 || std::string(buffer, static_cast<size_t>(received)) != expected) {
                return "datagram " + std::to_string(i) + ": " + std::to_string(received) + " " +
                       std::to_string(status.GetCode());
            }
        }
        return "";
    }
    // "" when a new connection of the owner attaches and makes a socket.
    std::string OwnerServed() {
        // A refused connection arrives as an exception and is turned into text, so the caller can
        // compare the result with "" in either case.
        try {
            tIpcStackConnection fresh(ipcName, false, true);
            kelerr::Status status;
            const int s = fresh.GetIpStack()->socket(AF_INET, SOCK_DGRAM, 0, status);
            if (s < 0) return "socket " + std::to_string(status.GetCode());
            fresh.GetIpStack()->close(s, status);
            return "";
        } catch (const std::exception& e) {
            return std::string("failed: ") + e.what();
        }
    }
    // Looks the process up by "own", the label SetUp gave to Start; the two must stay the same.
    tProcessUse Use() { return keltest::ReadProcessUse(Run("own").Pid()); }
    void Record(const std::string& attack, const tProcessUse& before, const tProcessUse& during,
                const tProcessUse& after) {
        std::cout << "[attack] " << attack << ": before " << Describe(before) << ", during " << Describe(during)
                  << ", after " << Describe(after) << std::endl;
    }

    std::string ipcName;
    std::unique_ptr<tIpcStackConnection> owner;
    int ownSocket = -1;
    int sender = -1;
};

}  // namespace processtest::ownershiptest
