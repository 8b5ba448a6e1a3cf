// Every option a stack reads back, read with every length from none to one
// byte beyond its value: the product stack and the host stack answer as
// this machine's kernel does, with the same result and length, the first
// bytes of their own value and nothing written beyond them.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "KitStackFixture.h"
#include "ipstack/api/exports/ExportTestSupport.h"
#include "kelvrnipstack.h"

namespace kite2e {
namespace {

struct tOption {
    const char* name;
    int level, option;            // the API's
    int linuxLevel, linuxOption;  // Linux's
    int family, type;             // of the socket read, in Linux's numbers
    int size;                     // of Linux's value
    bool onHostStack = true;      // the host stack offers it
};

// QV_SO_NREAD and QV_SO_NONBLOCK have no Linux option: they answer as
// Linux's socket-level integers (SO_RCVBUF) do.
const tOption kOptions[] = {
    {"SO_RCVBUF", QV_SOL_SOCKET, QV_SO_RCVBUF, SOL_SOCKET, SO_RCVBUF, AF_INET, SOCK_STREAM, 4},
    {"SO_SNDBUF", QV_SOL_SOCKET, QV_SO_SNDBUF, SOL_SOCKET, SO_SNDBUF, AF_INET, SOCK_STREAM, 4},
    {"SO_ERROR", QV_SOL_SOCKET, QV_SO_ERROR, SOL_SOCKET, SO_ERROR, AF_INET, SOCK_STREAM, 4},
    {"SO_LINGER", QV_SOL_SOCKET, QV_SO_LINGER, SOL_SOCKET, SO_LINGER, AF_INET, SOCK_STREAM, 8},
    {"SO_REUSEADDR", QV_SOL_SOCKET, QV_SO_REUSEADDR, SOL_SOCKET, SO_REUSEADDR, AF_INET, SOCK_DGRAM, 4},
    {"QV_SO_NREAD", QV_SOL_SOCKET, QV_SO_NREAD, SOL_SOCKET, SO_RCVBUF, AF_INET, SOCK_DGRAM, 4, false},
    {"QV_SO_NONBLOCK", QV_SOL_SOCKET, QV_SO_NONBLOCK, SOL_SOCKET, SO_RCVBUF, AF_INET, SOCK_STREAM, 4, false},
    {"TCP_NODELAY", QV_IPPROTO_TCP, QV_TCP_NODELAY, IPPROTO_TCP, TCP_NODELAY, AF_INET, SOCK_STREAM, 4},
    {"IP_MULTICAST_TTL", QV_IPPROTO_IP, QV_IP_MULTICAST_TTL, IPPROTO_IP, IP_MULTICAST_TTL, AF_INET, SOCK_DGRAM, 4},
    {"IP_MULTICAST_IF", QV_IPPROTO_IP, QV_IP_MULTICAST_IF, IPPROTO_IP, IP_MULTICAST_IF, AF_INET, SOCK_DGRAM, 4},
    {"IP_ADD_MEMBERSHIP", QV_IPPROTO_IP, QV_IP_ADD_MEMBERSHIP, IPPROTO_IP, IP_ADD_MEMBERSHIP, AF_INET, SOCK_DGRAM,
     sizeof(ip_mreq)},
    {"IP_DROP_MEMBERSHIP", QV_IPPROTO_IP, QV_IP_DROP_MEMBERSHIP, IPPROTO_IP, IP_DROP_MEMBERSHIP, AF_INET, SOCK_DGRAM,
     sizeof(ip_mreq)},
    {"IPV6_V6ONLY", QV_IPPROTO_IPV6, QV_IPV6_V6ONLY, IPPROTO_IPV6, IPV6_V6ONLY, AF_INET6, SOCK_DGRAM, 4},
    {"IPV6_MULTICAST_IF", QV_IPPROTO_IPV6, QV_IPV6_MULTICAST_IF, IPPROTO_IPV6, IPV6_MULTICAST_IF, AF_INET6,
     SOCK_DGRAM, 4},
    {"IPV6_MULTICAST_HOPS", QV_IPPROTO_IPV6, QV_IPV6_MULTICAST_HOPS, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, AF_INET6,
     SOCK_DGRAM, 4},
    {"IPV6_ADD_MEMBERSHIP", QV_IPPROTO_IPV6, QV_IPV6_ADD_MEMBERSHIP, IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, AF_INET6,
     SOCK_DGRAM, sizeof(ipv6_mreq)},
};

// Options the product stack does not offer (README, "What it does not do").
const std::map<std::string, std::string> kNotOnProductStack = {
    {"IPV6_MULTICAST_IF", "lwIP has no IPv6 multicast interface option"},
    {"IPV6_MULTICAST_HOPS", "lwIP has no IPv6 multicast hop-limit option"},
};

constexpr int kBuffer = 40;
constexpr uint8_t kUntouched = 0xA5;

// Reads an option: 0 or an errno-like name.
class tReader {
public:
    virtual ~tReader() = default;
    virtual int64_t Socket(const tOption& option) = 0;
    virtual std::string Get(int64_t s, const tOption& option, void* value, int* length) = 0;
    virtual void Close(int64_t s) = 0;
};

class tLinuxReader : public tReader {
public:
    int64_t Socket(const tOption& option) override { return ::socket(option.family, option.type | SOCK_CLOEXEC, 0); }
    std::string Get(int64_t s, const tOption& option, void* value, int* length) override {
        socklen_t size = socklen_t(*length);
        const int result = ::getsockopt(int(s), option.linuxLevel, option.linuxOption, value, &size);
        *length = int(size);
        return result == 0 ? "0" : errno == EINVAL ? "EINVAL" : errno == ENOPROTOOPT ? "ENOPROTOOPT" : "errno";
    }
    void Close(int64_t s) override { ::close(int(s)); }
};

class tApiReader : public tReader {
public:
    explicit tApiReader(qvIpStackRef_t stack) : m_stack(stack) {}
    int64_t Socket(const tOption& option) override {
        return qvsocket(m_stack, option.family == AF_INET6 ? QV_AF_INET6 : QV_AF_INET,
                        option.type == SOCK_STREAM ? QV_SOCK_STREAM : QV_SOCK_DGRAM,
                        option.type == SOCK_STREAM ? QV_IPPROTO_TCP : QV_IPPROTO_UDP);
    }
    std::string Get(int64_t s, const tOption& option, void* value, int* length) override {
        int32_t size = *length;
        const int32_t result = qvgetsockopt(s, option.level, option.option, value, &size);
        *length = size;
        if (result == 0) return "0";
        const int32_t error = qvgetlasterrornum();
        // The host stack reports host errors outside its table as internal.
        if (error == 13822) return "EINVAL";
        if (error == 13843) return "ENOPROTOOPT";
        return error == kelvrnipstackErrInternal ? "host" : "status " + std::to_string(error);
    }
    void Close(int64_t s) override { qvclose(s); }

private:
    qvIpStackRef_t m_stack;
};

// "LENGTH: RESULT LENGTH-LEFT" for every length 0..size+1, a result 0
// followed by "other bytes" when the bytes differ from the value read
// whole, and "beyond" when the read wrote past the length it left.
std::string ReadAtEveryLength(tReader& reader, const tOption& option) {
    const int64_t s = reader.Socket(option);
    if (s < 0) return "no socket";
    uint8_t whole[kBuffer] = {};
    int wholeLength = option.size;
    reader.Get(s, option, whole, &wholeLength);
    std::string out;
    for (int length = 0; length <= option.size + 1; ++length) {
        uint8_t value[kBuffer];
        std::memset(value, kUntouched, sizeof value);
        int left = length;
        std::string step = std::to_string(length) + ": " + reader.Get(s, option, value, &left);
        if (step.back() == '0') {
            step += " " + std::to_string(left);
            if (left > 0 && left <= kBuffer && std::memcmp(value, whole, size_t(left)) != 0) step += " other bytes";
            for (int i = left < 0 ? 0 : left; i < kBuffer; ++i)
                if (value[i] != kUntouched) {
                    step += " beyond";
                    break;
                }
        }
        out += (out.empty() ? "" : ", ") + step;
    }
    reader.Close(s);
    return out;
}

// Linux's answer as the host stack gives it: errors outside its table read
// as internal (README, "What it does not do").
std::string AsOnHostStack(std::string linux) {
    for (const char* name : {"EINVAL", "ENOPROTOOPT"})
        for (size_t at = linux.find(name); at != std::string::npos; at = linux.find(name))
            linux.replace(at, std::strlen(name), "host");
    return linux;
}

TEST_F(KitStackE2e, OptionsReadWithEveryLengthAnswerAsOnLinux) {
    const qvIpStackRef_t stack = CreateReadyStack();
    ASSERT_GT(stack, 0);
    tLinuxReader linux;
    tApiReader product(stack);
    tApiReader host(exportstest::kHostStack);
    std::map<std::string, std::string> linuxSays;
    for (const tOption& option : kOptions) {
        const std::string expected = ReadAtEveryLength(linux, option);
        linuxSays[option.name] = expected;
        const std::string onProduct = ReadAtEveryLength(product, option);
        if (kNotOnProductStack.count(option.name) == 0) {
            EXPECT_EQ(onProduct, expected) << "product stack: " << option.name;
        } else {
            std::string refused;
            for (int length = 0; length <= option.size + 1; ++length)
                refused += (refused.empty() ? "" : ", ") + std::to_string(length) + ": ENOPROTOOPT";
            EXPECT_EQ(onProduct, refused) << "product stack: " << option.name;
        }
        if (option.onHostStack) {
            EXPECT_EQ(ReadAtEveryLength(host, option), AsOnHostStack(expected)) << "host stack: " << option.name;
        }
    }
    // The table means something: Linux answers as the rows expect.
    EXPECT_EQ(linuxSays["SO_LINGER"], "0: 0 0, 1: 0 1, 2: 0 2, 3: 0 3, 4: 0 4, 5: 0 5, 6: 0 6, 7: 0 7, 8: 0 8, 9: 0 8");
    EXPECT_EQ(linuxSays["SO_RCVBUF"], "0: 0 0, 1: 0 1, 2: 0 2, 3: 0 3, 4: 0 4, 5: 0 4");
    EXPECT_EQ(linuxSays["IP_MULTICAST_TTL"], "0: 0 0, 1: 0 1, 2: 0 1, 3: 0 1, 4: 0 4, 5: 0 4");
    EXPECT_EQ(linuxSays["IP_ADD_MEMBERSHIP"].find("ENOPROTOOPT"), 3u);
    EXPECT_EQ(qvIpStackClear(stack), 0);
}

// Reads no value can answer: a negative length, a length without a buffer
// and a buffer without a length. Linux refuses each (EINVAL, EFAULT); the
// product stack refuses each as an invalid argument. (Linux lets a negative
// length through at the IPv6 level, writing nothing: refused here too.)
TEST_F(KitStackE2e, OptionReadsWithoutRoomAreRefused) {
    const qvIpStackRef_t stack = CreateReadyStack();
    ASSERT_GT(stack, 0);
    tLinuxReader linux;
    tApiReader product(stack);
    struct tCase {
        const char* what;
        int length;
        bool buffer, lengthGiven;
    };
    const tCase kCases[] = {
        {"negative length", -1, true, true},
        {"most negative length", INT32_MIN, true, true},
        {"length without a buffer", 4, false, true},
        {"buffer without a length", 0, true, false},
    };
    for (const tOption& option : kOptions) {
        if (kNotOnProductStack.count(option.name) != 0) continue;
        for (const tCase& c : kCases) {
            uint8_t value[kBuffer];
            int length = c.length;
            const int64_t s = product.Socket(option);
            ASSERT_GE(s, 0);
            const int32_t result =
                qvgetsockopt(s, option.level, option.option, c.buffer ? value : nullptr, c.lengthGiven ? &length : nullptr);
            EXPECT_EQ(result, -1) << option.name << ": " << c.what;
            EXPECT_EQ(qvgetlasterrornum(), -kelvrnipstackErrSocketInvalid) << option.name << ": " << c.what;
            product.Close(s);
            if (c.lengthGiven && option.linuxLevel != IPPROTO_IPV6) {
                const int64_t l = linux.Socket(option);
                length = c.length;
                EXPECT_NE(linux.Get(l, option, c.buffer ? value : nullptr, &length), "0") << option.name << ": " << c.what;
                linux.Close(l);
            }
        }
    }
    EXPECT_EQ(qvIpStackClear(stack), 0);
}

// A multicast TTL set as an integer beyond a byte: Linux refuses it (and
// takes -1 for its default, 1), never keeping the low byte; a socket's
// TTL before any set is that default.
TEST_F(KitStackE2e, MulticastTtlBeyondAByteAnswersAsOnLinux) {
    const qvIpStackRef_t stack = CreateReadyStack();
    ASSERT_GT(stack, 0);
    const tOption ttl = {"IP_MULTICAST_TTL", QV_IPPROTO_IP, QV_IP_MULTICAST_TTL, IPPROTO_IP, IP_MULTICAST_TTL,
                         AF_INET, SOCK_DGRAM, 4};
    tLinuxReader linux;
    tApiReader product(stack);
    // "VALUE: RESULT, READ BACK" for each value set.
    auto setEach = [&ttl](tReader& reader, bool isLinux) {
        std::string out;
        for (const int32_t value : {INT32_MIN, -2, -1, 0, 1, 255, 256, 300, INT32_MAX}) {
            const int64_t s = reader.Socket(ttl);
            const int result = isLinux ? ::setsockopt(int(s), IPPROTO_IP, IP_MULTICAST_TTL, &value, sizeof value)
                                       : qvsetsockopt(s, ttl.level, ttl.option, &value, sizeof value);
            int32_t back = 0;
            int length = sizeof back;
            reader.Get(s, ttl, &back, &length);
            out += std::to_string(value) + ": " + (result == 0 ? "0" : "refused") + ", " + std::to_string(back) + "; ";
            reader.Close(s);
        }
        return out;
    };
    const std::string expected = setEach(linux, true);
    EXPECT_EQ(setEach(product, false), expected);
    EXPECT_NE(expected.find("256: refused, 1;"), std::string::npos) << expected;
    EXPECT_EQ(qvIpStackClear(stack), 0);
}

}  // namespace
}  // namespace kite2e
