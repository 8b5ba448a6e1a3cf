/*
 * Checks that a host name lookup in the kit goes out as a DNS query and comes back as an address
 * list. A small server thread answers on a UDP socket at port 53, and the test points lwIP's first
 * DNS server entry at it, looks up one known and one unknown name, then clears the entry. The
 * socket has to be bound before the first lookup. While the thread runs, it shares a stop flag and
 * a question counter with the test, both atomic.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/simulation/fusionkit/KitLoopback.h"

extern "C" {
#include "lwip/dns.h"
}

using namespace kittest;

namespace {

// A name server on the kit's loopback answering A questions for one name
// with 10.1.2.3 and every other name with "no such name".
class LoopbackNameServer {
 public:
    LoopbackNameServer() {
        int err = 0;
        fd_ = fnsSocket(FNS_AF_INET, FNS_SOCK_DGRAM, 0, &err);
        sockaddr_in at = KitIpv4(53);
        bound_ = fd_ > 0 && fnsBind(fd_, AsAddress(at), sizeof(at), &err) == 0;
        // Started last, when fd_ and bound_ have their final values, so the thread can read fd_
        // without a lock.
        thread_ = std::thread([this] { Serve(); });
    }
    ~LoopbackNameServer() {
        // The order matters: the flag ends the loop, the join waits for it, and only then is the
        // descriptor closed, so Serve never uses a closed one.
        stop_ = true;
        thread_.join();
        int err = 0;
        fnsClose(fd_, &err);
    }
    bool Bound() const { return bound_; }
    int Questions() const { return questions_; }

 private:
    void Serve() {
        while (!stop_) {
            fns_fd_set reads{};
            // One bit per descriptor in 32-bit words: descriptor 35 is bit 3 of word 1.
            reads.fds_bits[fd_ / 32] |= 1U << (fd_ % 32);
            // The short timeout brings the loop back to stop_ even when no query comes; without it
            // the join in the destructor could wait forever.
            fclTimeval wait{0, 20000};
            int err = 0;
            if (fnsSelect(fd_ + 1, &reads, nullptr, nullptr, &wait, &err) != 1) continue;
            unsigned char query[512];
            sockaddr_in from{};
            int fromLength = sizeof(from);
            const int n = fnsRecvFromTo(fd_, query, sizeof(query), 0, reinterpret_cast<sockaddr*>(&from), &fromLength,
                                        nullptr, nullptr, &err);
            // Drops failed receives and anything shorter than the 12-byte DNS header, which Answer
            // skips and patches without checking.
            if (n < 12) continue;
            ++questions_;
            const std::vector<unsigned char> reply = Answer(query, static_cast<size_t>(n));
            fnsSendTo(fd_, reply.data(), static_cast<int>(reply.size()), 0, reinterpret_cast<sockaddr*>(&from),
                      fromLength, &err);
        }
    }

    // Turns the query into its own reply: header and question are kept, the flags and answer count
    // are overwritten. For "stack.example" the labels move end from 12 to 18 to 26, the question
    // ends at 31, and the answer makes 47 bytes.
    static std::vector<unsigned char> Answer(const unsigned char* query, size_t size) {
        size_t end = 12;
        std::string name;
        while (end < size && query[end] != 0) {
            const size_t label = query[end];
            if (!name.empty()) name += '.';
            // A label length that runs past the datagram is clipped here; end then lies beyond
            // size and stops the loop.
            name.append(reinterpret_cast<const char*>(query + end + 1), std::min(label, size - end - 1));
            end += label + 1;
        }
        end += 5;  // zero byte, type, class
        std::vector<unsigned char> reply(query, query + std::min(end, size));
        const bool known = name == "stack.example";
        reply[2] = 0x81;
        reply[3] = known ? 0x80 : 0x83;  // no error / no such name
        reply[6] = 0;
        reply[7] = known ? 1 : 0;
        if (known) {
            // The name is a compression pointer to offset 12, where the question's name starts;
            // then type A, class IN, 60 seconds to live and four address bytes.
            const unsigned char answer[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 10, 1, 2, 3};
            reply.insert(reply.end(), std::begin(answer), std::end(answer));
        }
        return reply;
    }

    int fd_ = -1;
    bool bound_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> questions_{0};
    std::thread thread_;
};

void SetNameServer(bool on) {
    const int state = os_critical();
    if (on) {
        ip_addr_t server = IPADDR4_INIT_BYTES(127, 0, 0, 1);
        dns_setserver(0, &server);
    } else {
        dns_setserver(0, nullptr);
    }
    os_normal(state);
}

TEST(KitDns, NamesResolveThroughTheStacksNameServerClient) {
    StartKitOnce();
    LoopbackNameServer server;
    ASSERT_TRUE(server.Bound());
    SetNameServer(true);

    fnsAddrInfo hints{};
    hints.ai_family = FNS_AF_INET;
    hints.ai_socktype = FNS_SOCK_STREAM;
    fnsAddrInfo* list = nullptr;
    ASSERT_EQ(fnsGetAddrInfo("stack.example", "80", &hints, &list), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->ai_family, FNS_AF_INET);
    EXPECT_EQ(FamilyOf(list->ai_addr), FNS_AF_INET);
    const auto* in = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
    EXPECT_STREQ(text, "10.1.2.3");
    EXPECT_EQ(ntohs(in->sin_port), 80);
    EXPECT_EQ(list->ai_next, nullptr);
    fnsFreeAddrInfo(list);
    // At least one, not exactly one, since a resolver may repeat a question.
    EXPECT_GE(server.Questions(), 1);

    list = nullptr;
    EXPECT_EQ(fnsGetAddrInfo("missing.example", nullptr, &hints, &list), FNS_EAI_NONAME);
    EXPECT_EQ(list, nullptr);
    SetNameServer(false);
}

}  // namespace
