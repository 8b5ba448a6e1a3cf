// Name resolution and address texts through the kit stack on its own
// resolver: public numbering on the way in and out, resolver codes in
// their public form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ipstack/ip/FusionHelpers.h"
#include "tests/ipstack/ip/KitStack.h"

using namespace nKELVRNIPSTACK_23_8;
using namespace kitstack;

namespace {

// Resolves names and converts address texts through one tIpStackFusion, and checks that families,
// socket types, protocols and error codes appear in the public numbering. Every test gets its own
// stack and status from the fixture, while the kit and its clock thread are started once and
// shared by the whole process.
class Resolver : public ::testing::Test {
protected:
    void SetUp() override { StartKitAndClock(); }
    tIpStackFusion stack;
    kelerr::Status status;
};

TEST_F(Resolver, NumericNamesComeBackInPublicNumbering) {
    qvaddrinfo hints{};
    hints.ai_family = 10;
    hints.ai_socktype = 2;
    hints.ai_protocol = 8;
    std::unique_ptr<tAddrinfoCAdapter> list;
    ASSERT_EQ(stack.getaddrinfo("::1", "53", &hints, list), 0);
    ASSERT_NE(list, nullptr);
    const qvaddrinfo* first = list->Get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->ai_family, 10);
    EXPECT_EQ(first->ai_socktype, 2);
    EXPECT_EQ(first->ai_protocol, 8);
    ASSERT_NE(first->ai_addr, nullptr);
    EXPECT_EQ(first->ai_addr->sa_family, 10);
}

TEST_F(Resolver, FailuresGiveThePublicResolverCode) {
    qvaddrinfo hints{};
    hints.ai_family = 7;  // no public family: the kit gets -1
    std::unique_ptr<tAddrinfoCAdapter> list;
    // The expected value comes from the same conversion helper, so the test fixes which kit error
    // is meant, not its public number.
    EXPECT_EQ(stack.getaddrinfo("127.0.0.1", nullptr, &hints, list), ResolverErrorToStatus(FNS_EAI_FAMILY, false));
    EXPECT_EQ(list, nullptr);
}

TEST_F(Resolver, NameInfoOfALoopbackAddress) {
    qvsockaddr address = Ipv4(80);
    char host[64] = {}, service[16] = {};
    EXPECT_EQ(stack.getnameinfo(&address, 16, host, sizeof host, service, sizeof service,
                                FNS_NI_NUMERICHOST | FNS_NI_NUMERICSERV, status),
              0);
    EXPECT_STREQ(host, "127.0.0.1");
    EXPECT_STREQ(service, "80");
    // The caller's address must still hold the public family; a translation to the kit's numbering
    // done in place would show here.
    EXPECT_EQ(address.sa_family, 2);
    EXPECT_EQ(status.GetCode(), 0);
}

TEST_F(Resolver, AddressTexts) {
    uint32_t address = 0;
    EXPECT_EQ(stack.inet_pton(2, "192.0.2.7", &address, status), 1);
    // The longest dotted IPv4 text has 15 characters, so 16 bytes hold it with its terminator.
    char text[16] = {};
    EXPECT_STREQ(stack.inet_ntop(2, &address, text, sizeof text, status), "192.0.2.7");
    EXPECT_EQ(stack.inet_pton(2, "not an address", &address, status), 0);
    // A malformed text is told by the result 0 alone, while the unknown family below gives -1 and
    // a fatal status.
    EXPECT_EQ(status.GetCode(), 0);
    EXPECT_EQ(stack.inet_ntoa(stack.inet_addr("10.1.2.3")), "10.1.2.3");
    EXPECT_EQ(stack.inet_pton(7, "192.0.2.7", &address, status), -1);
    EXPECT_TRUE(status.IsFatal());
}

}  // namespace
