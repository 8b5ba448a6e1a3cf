// 100 MiB each way between the real stack process and a Linux peer over the
// TAP, through the socket calls and through the high-level TCP helpers; both
// sides hash what they sent or received with SHA-256.
#include <mbedtls/sha256.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "KitStackFixture.h"
#include "kelvrnipstack.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"

namespace kite2e {
namespace {

constexpr uint64_t kTotal = 100ull << 20;
constexpr size_t kChunk = 256 * 1024;
// The pattern repeats every prime number of bytes, so a lost, doubled or
// swapped block changes the hash.
constexpr size_t kPatternBytes = 1000003;

// The peer: "sink" receives to the end; "source" sends `total` bytes of its
// own pattern and waits for the stack's close. Prints the byte count and
// SHA-256 of what it received or sent.
constexpr char kPeerScript[] = R"PY(
import hashlib,random,socket,sys
mode,port,total=sys.argv[1],int(sys.argv[2]),int(sys.argv[3])
l=socket.socket()
l.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)
l.bind(('192.0.2.1',port))
l.listen(1)
print('ready',flush=True)
c,_=l.accept()
h=hashlib.sha256()
n=0
if mode=='sink':
    while True:
        d=c.recv(1<<20)
        if not d: break
        h.update(d)
        n+=len(d)
else:
    base=random.Random(port).randbytes(1000003)
    base=base+base
    while n<total:
        k=min(262144,total-n)
        o=n%1000003
        chunk=base[o:o+k]
        c.sendall(chunk)
        h.update(chunk)
        n+=k
    c.shutdown(socket.SHUT_WR)
    c.recv(1)
print(n,h.hexdigest(),flush=True)
)PY";

std::string HexDigest(mbedtls_sha256_context& context) {
    unsigned char digest[32];
    mbedtls_sha256_finish_ret(&context, digest);
    std::string text;
    char two[3];
    for (unsigned char byte : digest) {
        std::snprintf(two, sizeof two, "%02x", byte);
        text += two;
    }
    return text;
}

struct tBulkCase {
    const char* name;
    bool highLevel;
    bool toLinux;
    uint16_t port;
};

class BulkTransfer : public KitStackE2e {
protected:
    // Connects to the peer's listener through the API the case names.
    int64_t Connect(qvIpStackRef_t stack, const tBulkCase& c) {
        int64_t id = -1;
        if (c.highLevel) {
            EXPECT_EQ(qvsocket_tcp_connect_highlevel(stack, nullptr, 0, kPeerIpv4, c.port, 10000, &id), 0);
            return id;
        }
        id = qvsocket(stack, QV_AF_INET, QV_SOCK_STREAM, QV_IPPROTO_TCP);
        const qvsockaddr to = Ipv4(kPeerIpv4, c.port);
        EXPECT_EQ(qvconnect(id, &to, sizeof to), 0) << qvgetlasterrornum();
        return id;
    }

    // Sends kTotal bytes of the pattern; their hash.
    static std::string Send(int64_t id, bool highLevel) {
        std::mt19937 random(63);
        std::vector<uint8_t> pattern(2 * kPatternBytes);
        for (size_t i = 0; i < kPatternBytes; ++i) pattern[i] = pattern[i + kPatternBytes] = uint8_t(random());
        mbedtls_sha256_context hash;
        mbedtls_sha256_init(&hash);
        mbedtls_sha256_starts_ret(&hash, 0);
        uint64_t sent = 0;
        while (sent < kTotal) {
            const uint8_t* from = pattern.data() + sent % kPatternBytes;
            const int32_t length = int32_t(std::min<uint64_t>(kChunk, kTotal - sent));
            int32_t n = -1;
            if (highLevel) {
                const int32_t code = qvsocket_tcp_send_highlevel(id, from, length, 30000, &n);
                EXPECT_EQ(code, 0) << "after " << sent;
                if (code != 0) n = -1;
            } else {
                n = qvsend(id, from, length, 0);
                EXPECT_GT(n, 0) << "after " << sent << ": " << qvgetlasterrornum();
            }
            if (n <= 0) break;
            mbedtls_sha256_update_ret(&hash, from, size_t(n));
            sent += uint64_t(n);
        }
        const std::string digest = HexDigest(hash);
        mbedtls_sha256_free(&hash);
        return std::to_string(sent) + " " + digest;
    }

    // Receives to the peer's end; the count and hash.
    static std::string Receive(int64_t id, bool highLevel) {
        std::vector<uint8_t> buffer(kChunk);
        mbedtls_sha256_context hash;
        mbedtls_sha256_init(&hash);
        mbedtls_sha256_starts_ret(&hash, 0);
        uint64_t received = 0;
        for (;;) {
            int32_t n = -1;
            if (highLevel) {
                // Mode 4, what has arrived: nothing once the peer has ended.
                const int32_t code = qvsocket_tcp_recv_highlevel(id, buffer.data(), int32_t(buffer.size()), 4, 30000, &n);
                EXPECT_EQ(code, 0) << "after " << received;
                if (code != 0 || n <= 0) break;
            } else {
                n = qvrecv(id, buffer.data(), int32_t(buffer.size()), 0);
                EXPECT_GE(n, 0) << "after " << received << ": " << qvgetlasterrornum();
                if (n <= 0) break;
            }
            mbedtls_sha256_update_ret(&hash, buffer.data(), size_t(n));
            received += uint64_t(n);
        }
        const std::string digest = HexDigest(hash);
        mbedtls_sha256_free(&hash);
        return std::to_string(received) + " " + digest;
    }
};

TEST_F(BulkTransfer, OneHundredMebibytesEachWayArriveIntact) {
    const tBulkCase cases[] = {
        {"sockets to Linux", false, true, 7301},
        {"sockets from Linux", false, false, 7302},
        {"high-level to Linux", true, true, 7303},
        {"high-level from Linux", true, false, 7304},
    };
    const qvIpStackRef_t stack = CreateReadyStack();
    ASSERT_GT(stack, 0);
    for (const tBulkCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = Root() + "/bulk-" + std::to_string(c.port) + ".out";
        const pid_t peer = keltest::StartProgram(
            Peer().In({"/usr/bin/python3", "-c", kPeerScript, c.toLinux ? "sink" : "source", std::to_string(c.port),
                       std::to_string(kTotal)}),
            out);
        ASSERT_TRUE(WaitForLine(out));
        const int64_t id = Connect(stack, c);
        ASSERT_GT(id, 0);
        const std::string here = c.toLinux ? Send(id, c.highLevel) : Receive(id, c.highLevel);
        if (c.highLevel) EXPECT_EQ(qvsocket_tcp_close_highlevel(id, 0), 0);
        else EXPECT_EQ(qvclose(id), 0);
        EXPECT_EQ(keltest::WaitProgram(peer, 120000), 0);
        const std::string there = keltest::readFile(out);
        const size_t line = there.find('\n');
        ASSERT_NE(line, std::string::npos) << there;
        std::string peerResult = there.substr(line + 1);
        while (!peerResult.empty() && peerResult.back() == '\n') peerResult.pop_back();
        EXPECT_EQ(here, peerResult);
        EXPECT_EQ(here.substr(0, here.find(' ')), std::to_string(kTotal));
    }
    EXPECT_EQ(qvIpStackClear(stack), 0);
}

}  // namespace
}  // namespace kite2e
